#pragma once

// A one-line label for texts that may be long (device names in rows, tabs and headers): it asks
// for the width of its whole text but takes less when its layout has no more, and then ends its
// text with "…" instead of cutting it at the edge. The whole text stays in the tooltip while it
// is shortened.

#include <QLabel>

namespace ostrel {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    // `mode`: where the text gives way; at its end for names, in its middle for addresses and
    // UUIDs, whose both ends tell them apart.
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    // The whole text; what shows is that text, shortened to the width the label has.
    QString fullText() const { return m_fullText; }
    void setFullText(const QString& text);
    bool isElided() const { return text() != m_fullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();

    QString m_fullText;
    Qt::TextElideMode m_mode;
};

} // namespace ostrel
