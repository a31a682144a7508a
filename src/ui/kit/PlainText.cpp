#include "ui/kit/PlainText.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

namespace ostrel {

QString plainToolTip(const QString& text) {
    // Ordinary text keeps the tooltip's own plain look; only what would be read as markup is escaped.
    if (!Qt::mightBeRichText(text)) return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

void showPlainTexts(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    // The informative text has no format of its own to set; its label is the box's.
    if (auto* info = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        info->setTextFormat(Qt::PlainText);
}

} // namespace ostrel
