#pragma once

// Small building blocks that several device screens share: styled labels, the spinning progress
// indicator, a device kind tile and a plain painted shape behind content.

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h" // textBackgroundColor, which the screens take from the kit
#include "ui/kit/RecentHeights.h"

#include <QColor>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QKeyEvent;
class QTimer;

namespace ostrel {

class ElidedLabel;

// A label of plain text in the given font and colour (an invalid colour keeps the palette's text
// colour).
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color = QColor(), QWidget* parent = nullptr);
// A label whose text the user selects with the mouse and copies, for a value that may change every
// frame (a device notifying). A selectable QLabel lays its text out as a document at each change
// and is laid out again whenever its window is; this one is a plain label until the pointer comes
// over it, and stays selectable while a selection stands.
class ValueLabel : public QLabel {
    Q_OBJECT
public:
    explicit ValueLabel(QWidget* parent = nullptr);

    // The opaque surface the label lies on, which it then fills itself: a new value is drawn alone
    // instead of with every widget behind it.
    void setSurface(const SchemeColor& surface);

    // Wrapped text is measured once for a text, font and width: the layouts around a value that
    // changes each frame ask for its height several times over, at several widths.
    int heightForWidth(int width) const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SchemeColor m_surface;
    // What the kept heights were measured for.
    mutable QString m_measured;
    mutable QFont m_measuredFont;
    mutable RecentHeights m_heights;
};
ValueLabel* makeValueLabel(const QFont& font, const QColor& color = QColor(), QWidget* parent = nullptr);

// The place of a label whose text follows a live value, in the layout the label would lie in. A
// label lays out again, at every new text, all the layouts it lies in up to the window; the slot
// tells its layout only when the label's sizes have changed, so a new value of the same size is
// just drawn. The label fills the slot; give the slot the label's place (stretch, alignment).
class LiveValueSlot : public QWidget {
    Q_OBJECT
public:
    // Takes `label`, with its word wrap and size policy as they will stay, as its only child.
    explicit LiveValueSlot(QLabel* label, QWidget* parent = nullptr);

    QSize sizeHint() const override { return m_label->sizeHint(); }
    QSize minimumSizeHint() const override { return m_label->minimumSizeHint(); }
    bool hasHeightForWidth() const override { return m_label->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return m_label->heightForWidth(width); }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Sizes {
        QSize hint;
        QSize minimum;
        int height; // for the slot's width
        friend bool operator==(const Sizes&, const Sizes&) = default;
    };
    Sizes measure() const;
    // Whether the label's new text takes the room its last measured one took, known without
    // measuring it: in a fixed-pitch font, a text of as many characters, a letter or digit where
    // the other has one and the same ASCII character everywhere else, is laid out alike (a
    // number or hex bytes that keep their length).
    bool keepsMeasuredShape() const;

    QLabel* m_label;
    Sizes m_told;
    QString m_measuredText;
    QFont m_pitchFont;
    bool m_fixedPitch = false;
    // A text's sizes at other widths than the slot's were not told: the layout hears of them at
    // the next change of width.
    bool m_untold = false;
};
// The same for a name that may be too long for its place: shortened with "…" (`setFullText`).
ElidedLabel* makeElidedLabel(const QFont& font, const QColor& color = QColor(), QWidget* parent = nullptr);
void setLabelColor(QLabel* label, const QColor& color);
// A push button's text colour, toned to read on the face the style paints for it in the scheme in
// force (and again at each change of scheme); everything else of the button follows the scheme.
void setButtonTextColor(QAbstractButton* button, const QColor& color);
// What a key does in a list the keyboard works: Down, Up, Home and End move to another row (in
// range), Space, Return and Enter work the current one as a click does; anything else, or a key
// with a modifier other than the keypad's, is the list's usual key.
struct ListKey {
    std::optional<int> moveTo;
    bool activates = false;
};
ListKey listKey(const QKeyEvent& event, int current, int count);
// Tells assistive technology that item `index` of `control`'s painted items (AccessibleItems) now
// has the keyboard's focus.
void announceFocusedItem(QWidget* control, int index);
// A horizontal or vertical hairline.
QWidget* makeDivider(Qt::Orientation orientation, QWidget* parent = nullptr);

// The platform's indeterminate circular progress indicator.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int side, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    int m_angle = 0;
    QTimer* m_timer;
};

// A rounded tile in a kind's colour (at 0.14 opacity) with the kind's symbol on it.
class KindTile : public QWidget {
    Q_OBJECT
public:
    KindTile(int side, qreal symbolSize, QWidget* parent = nullptr);
    void setKind(const QString& symbol, const QColor& color);
    // The tile's corners (10 by default) and the opacity of its fill (0.14), for screens that
    // draw the tile a little differently; `weight` is the symbol's (medium by default).
    void setShape(qreal cornerRadius, qreal fillOpacity, QFont::Weight weight = QFont::Medium);
    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_symbolSize;
    QString m_symbol;
    QColor m_color;
    qreal m_cornerRadius = 10;
    qreal m_fillOpacity = 0.14;
    QFont::Weight m_weight = QFont::Medium;
};

// A widget that paints a shape behind its children: fill, outline and corner radius; a capsule
// when the radius is negative. The fill is asked for on every paint, so adaptive colours follow
// the appearance.
class ShapeBackground : public QWidget {
    Q_OBJECT
public:
    using ColorSource = std::function<QColor(const QWidget&)>;
    explicit ShapeBackground(QWidget* parent = nullptr) : QWidget(parent) {}
    void setShape(qreal radius, ColorSource fill, QColor stroke = QColor(), qreal strokeWidth = 0);
    QColor fillColor() const { return m_fill ? m_fill(*this) : QColor(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius = 0;
    ColorSource m_fill;
    QColor m_stroke;
    qreal m_strokeWidth = 0;
};

} // namespace ostrel
