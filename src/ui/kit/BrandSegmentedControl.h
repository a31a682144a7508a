#pragma once

// A choice among a few values: segments in one capsule, the selected one marked by a gradient
// capsule that glides from segment to segment. The selection belongs to the caller: the control
// shows `selection()`, a click on another segment sets it and emits `selectionChanged`, and the
// caller may set it at any time (the mark follows).
//
// The keyboard reaches it with Tab; Left and Right (Up and Down too) choose the segment before or
// after, as in a group of radio buttons. Assistive technology reads it as a group of checkable
// segments, the selected one checked, each pressed as a click presses it.

#include "ui/kit/AccessibleItems.h"
#include "ui/kit/BrandAnimation.h"
#include "ui/kit/PillButton.h"

#include <QVariant>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace ostrel {

class BrandSegmentedControl : public QWidget, public AccessibleItemSource {
    Q_OBJECT
public:
    struct Option {
        QVariant value;
        QString label;
    };

    BrandSegmentedControl(std::vector<Option> options, QVariant selection,
                          BrandButtonSize size = BrandButtonSize::regular, QWidget* parent = nullptr);

    const std::vector<Option>& options() const { return m_options; }
    QVariant selection() const { return m_selection; }
    // Sets the selection; `animated` slides the mark as a click does.
    void setSelection(const QVariant& value, bool animated = false);
    // Position of the selected option, or -1 when the selection matches none.
    int selectedIndex() const;

    // Geometry of segment `index` (its capsule, padding included).
    QRectF segmentRect(int index) const;
    // The label font of segment `index` before any shrinking.
    QFont labelFont(int index) const;
    // Loads the label fonts of controls of `size` (see prepareFont).
    static void prepareFonts(BrandButtonSize size);
    // Draws, out of sight, a control of `options` at `width` with `selection`, as one shown at the
    // application's pixel ratio is drawn: its labels are measured and laid out, and their glyphs
    // made, for controls alike shown later. For work done while the window is idle.
    static void prepareLook(std::vector<Option> options, const QVariant& selection, BrandButtonSize size, int width);
    // Where the mark is drawn now; empty when there is none.
    QRectF markRect() const;
    // Washes (a colour at an opacity) the control may lie on over the scheme's surfaces, as on a
    // tinted row: the unselected titles are toned to read on those too.
    void setUnderlays(QList<std::pair<QColor, qreal>> washes);

    // What a segment's label is drawn with: its font, shrunk if need be, its text, cut if still too
    // long, and that text laid out where it can be kept. Shared by all controls: alike controls (a
    // list's rows) measure and lay out their labels once.
    struct Label;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    int accessibleItemCount() const override { return int(m_options.size()); }
    AccessibleItem accessibleItem(int index) const override;
    void doAccessibleItemAction(int index, const QString& action) override;

signals:
    void selectionChanged(const QVariant& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int segmentAt(const QPointF& pos) const;
    // Selects segment `index` as a user's choice: the mark slides and the change is reported.
    void choose(int index);
    const std::vector<std::shared_ptr<const Label>>& labels(qreal width) const;
    std::shared_ptr<const Label> sharedLabel(const QString& text, const QFont& font, qreal width) const;

    std::vector<Option> m_options;
    QList<std::pair<QColor, qreal>> m_underlays;
    QVariant m_selection;
    BrandButtonSize m_size;
    // The mark's position in segment units; fractional while it slides.
    AnimatedReal m_markPosition{-1.0};
    int m_pressed = -1;
    // Labels are looked up again only when a segment's width, the selection or what the painter
    // takes from the control (its font, direction and resolution) changes: a control in a list is
    // repainted with the list, and measuring and shaping text is most of what painting it costs.
    mutable std::vector<std::shared_ptr<const Label>> m_labels;
    mutable qreal m_labelsWidth = -1;
    mutable int m_labelsSelected = -2;
    mutable QFont m_labelsWidgetFont;
    mutable QString m_labelsWidgetFontKey;
    mutable Qt::LayoutDirection m_labelsDirection = Qt::LeftToRight;
    mutable int m_labelsDpi = 0;
    mutable int m_labelsGeneration = -1;
    // The size hint, for the font it was measured in: a layout asks for it many times per pass.
    mutable std::optional<QFont> m_hintFont;
    mutable QSize m_hint;
};

} // namespace ostrel
