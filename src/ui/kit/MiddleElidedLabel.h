#pragma once

// A selectable label for long texts without spaces (file paths): the text wraps at any character
// over at most `maxLines` lines and, when it needs more, loses characters from its middle, where
// an ellipsis stands instead, so that both its beginning and its end stay readable.
// `QFontMetrics::elidedText` does this for one line only. The label asks for no width of its own:
// it takes the width its layout gives it and lays the text out again when that changes.

#include <QLabel>

class QFontMetricsF;

namespace ostrel {

class MiddleElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(int maxLines, QWidget* parent = nullptr);

    // The whole text; what shows is its laid-out, possibly shortened form.
    QString fullText() const { return m_fullText; }
    void setFullText(const QString& text);
    int maxLines() const { return m_maxLines; }

    // The lines `text` shows as in `width` points of `font`: every character kept when it fits in
    // `maxLines` lines, else the longest head and tail around "…" that fit.
    static QStringList layoutLines(const QString& text, const QFont& font, qreal width, int maxLines);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();

    QString m_fullText;
    int m_maxLines;
};

} // namespace ostrel
