#pragma once

// A multi-line plain-text editor for entries where quotes, dashes and spelling must stay exactly
// as typed: plain text only (pasted styling is dropped), a monospaced face, undo, no background
// of its own. The text belongs to the owner: `textEdited` reports every change the user makes,
// and `setText` brings the owner's text in only when it differs, keeping the insertion point as
// near its old place as the new text allows. Tab and Shift+Tab move the focus on, never into the text.

#include <QPlainTextEdit>

namespace ostrel {

class PlainTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PlainTextEditor(const QString& text = QString(), QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    void setText(const QString& text);

signals:
    void textEdited(const QString& text);

private:
    bool m_applying = false;
};

} // namespace ostrel
