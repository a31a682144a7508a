#include "ui/main/CopyButton.h"

#include "ui/kit/BrandPalette.h"
#include "ui/kit/ToastCenter.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace ostrel {

CopyButton::CopyButton(const QString& text, const QString& toast, const QString& help, QWidget* parent)
    : SymbolButton(QStringLiteral("doc.on.doc"), 10, QFont::Medium, parent), m_text(text), m_toast(toast) {
    setColor(brandMuted());
    setToolTip(help);
    // An icon alone: named by its help.
    setAccessibleName(help);
    setFixedSize(18, 18);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, &CopyButton::copy);
}

void CopyButton::copy() {
    // A fresh mime object replaces every earlier representation, not just the text one.
    auto* mime = new QMimeData;
    mime->setText(m_text);
    QApplication::clipboard()->setMimeData(mime);
    ToastCenter::shared()->show(m_toast, QStringLiteral("doc.on.clipboard.fill"));
}

} // namespace ostrel
