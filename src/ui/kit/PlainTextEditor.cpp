#include "ui/kit/PlainTextEditor.h"

#include "ui/kit/BrandFonts.h"

#include <QTextCursor>

namespace ostrel {

PlainTextEditor::PlainTextEditor(const QString& text, QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setFont(systemFont(13, QFont::Normal, SystemFontDesign::monospaced));
    setUndoRedoEnabled(true);
    // Tab moves on to the next control, as in every other field of a form: a tab character would
    // be invisible in the saved text and trap keyboard users in the box.
    setTabChangesFocus(true);
    // The owner's background shows through.
    viewport()->setAutoFillBackground(false);
    setBackgroundVisible(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    m_applying = true;
    setPlainText(text);
    m_applying = false;
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_applying) emit textEdited(toPlainText());
    });
}

void PlainTextEditor::setText(const QString& text) {
    if (toPlainText() == text) return;
    const int start = textCursor().selectionStart();
    m_applying = true;
    setPlainText(text);
    m_applying = false;
    QTextCursor cursor(document());
    cursor.setPosition(qMin(start, int(text.size())));
    setTextCursor(cursor);
}

} // namespace ostrel
