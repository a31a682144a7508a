#pragma once

// Whether text from outside the program (a device's name, an error, a file's name) is shown as its
// characters where Qt takes a string that looks like markup for markup. What a label shows is read
// as assistive technology reads it off the label; what a tooltip shows, as Qt lays it out.
//
// For GUI test programs only (it needs Qt Widgets).

#include <QAccessible>
#include <QLabel>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

namespace ostrel::test {

// The characters `label` presents.
inline QString presentedText(QLabel& label) {
    QAccessibleInterface* presented = QAccessible::queryAccessibleInterface(&label);
    return presented ? presented->text(QAccessible::Name) : QString();
}

// The characters a tooltip of `tip` presents.
inline QString presentedToolTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// The labels shown in `window` whose text holds `outside`: how many, and one line for each that
// presents other characters than its text.
struct LabelsShowing {
    int count = 0;
    QStringList mistaken;
};

inline LabelsShowing labelsShowing(QWidget& window, const QString& outside) {
    LabelsShowing found;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || !label->text().contains(outside)) continue;
        ++found.count;
        const QString presented = presentedText(*label);
        if (presented != label->text())
            found.mistaken << QStringLiteral("\"%1\" shows as \"%2\"").arg(label->text(), presented);
    }
    return found;
}

} // namespace ostrel::test
