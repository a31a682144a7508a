#pragma once

// Symbols are named as the screens name them ("checkmark.circle.fill", "xmark", ...). One table
// maps each name to an SVG of the bundled icon set (resources/icons/symbols); a symbol is drawn as
// a mask tinted with any brush at paint time, and its line weight follows the requested font
// weight. A name missing from the table draws a neutral fallback and never fails.

#include <QAbstractButton>
#include <QBrush>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace ostrel {

class SymbolImage {
public:
    // The resource file of a symbol name, or an empty text when the table has no such name.
    static QString resourceFor(const QString& symbolName);
    static bool isKnown(const QString& symbolName) { return !resourceFor(symbolName).isEmpty(); }
    static QStringList knownNames();

    // Side of the square a symbol takes when set in a font of `fontSize` pixels.
    static qreal sideFor(qreal fontSize) { return fontSize * 1.2; }

    // Draws the symbol into `rect` (kept square, centred), filled with `brush`.
    static void paint(QPainter& painter, const QRectF& rect, const QString& symbolName, const QBrush& brush,
                      QFont::Weight weight = QFont::Normal);
    // A tinted image of the symbol, `side` logical pixels square at `devicePixelRatio`.
    static QPixmap pixmap(const QString& symbolName, qreal side, const QColor& color,
                          QFont::Weight weight = QFont::Normal, qreal devicePixelRatio = 1.0);
};

// A widget that shows one symbol at a font size and weight, in a colour or any brush.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& symbolName, qreal fontSize, QFont::Weight weight, const QBrush& brush,
               QWidget* parent = nullptr);

    QString symbolName() const { return m_name; }
    void setSymbolName(const QString& name);
    void setBrush(const QBrush& brush);
    QBrush brush() const { return m_brush; }
    // Fixes the widget's frame; the symbol stays centred at its own size.
    void setFrame(QSize size);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    qreal m_fontSize;
    QFont::Weight m_weight;
    QBrush m_brush;
};

} // namespace ostrel

namespace ostrel {

// A borderless button whose face is one symbol at a font size and weight; the whole frame clicks.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbolName, qreal fontSize, QFont::Weight weight, QWidget* parent = nullptr);
    QString symbolName() const { return m_name; }
    void setSymbolName(const QString& name);
    // Colour of the face; invalid: the palette's text colour.
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    qreal m_fontSize;
    QFont::Weight m_weight;
    QColor m_color;
};

} // namespace ostrel
