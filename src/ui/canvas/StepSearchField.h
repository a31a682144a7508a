#pragma once

// The search field of the step palette and of the node guide: a magnifying glass, a borderless
// text field with a placeholder and, while the text is not empty (blanks count), a clear button,
// on a rounded fill with a hairline. The two screens differ only in padding, corner and fill.

#include "ui/kit/BrandPalette.h"

#include <QLineEdit>
#include <QMargins>
#include <QWidget>

#include <functional>

namespace ostrel {

class SymbolButton;

class StepSearchField : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QMargins padding;
        double cornerRadius = 6;
        // The fill for the widget's scheme.
        std::function<QColor(const QWidget&)> fill;
        double textSize = 12;
    };

    static inline const char* placeholder = "Search nodes\u2026";

    explicit StepSearchField(Look look, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_field; }
    SymbolButton* clearButton() const { return m_clear; }
    QString text() const { return m_field->text(); }
    void setText(const QString& text) { m_field->setText(text); }

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Look m_look;
    QLineEdit* m_field;
    SymbolButton* m_clear;
};

} // namespace ostrel
