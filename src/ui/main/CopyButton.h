#pragma once

// The device screens' copy control: puts its text on the clipboard as plain text and confirms
// with a toast that names what was copied.

#include "ui/kit/SymbolImage.h"

#include <QString>

namespace ostrel {

class CopyButton : public SymbolButton {
    Q_OBJECT
public:
    CopyButton(const QString& text, const QString& toast, const QString& help, QWidget* parent = nullptr);

    QString copiedText() const { return m_text; }
    QString toast() const { return m_toast; }
    void setCopiedText(const QString& text) { m_text = text; }
    void setToast(const QString& toast) { m_toast = toast; }

    QSize sizeHint() const override { return {18, 18}; }

    // Clipboard first, then the toast.
    void copy();

private:
    QString m_text;
    QString m_toast;
};

} // namespace ostrel
