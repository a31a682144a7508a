#pragma once

// A browser-style tab strip: one tab per element of a list the caller owns, the selected tab in
// its own fill, an optional close button on every tab, and optional content before the first and
// after the last tab. The strip keeps no list or selection of its own: the caller passes element
// ids and the selected id through `setItems`, and answers the two requests the strip makes
// (select this element, close this element) by applying them and calling `setItems` again.
// Tabs are matched by id across updates, so a tab keeps its hover state while others come and go.
// A label whose size changes (a new title) resizes its tab, and the strip places its tabs again.
//
// Keyboard and assistive technology: every tab is a Tab stop that Space or Return selects, ringed
// while the keys have put the focus on it. The strip reads as a page-tab list, each tab as a page
// tab named by its label, selected when it is, with the actions a pointer has on it (select, and
// close where it has a close button). A strip given `tabKeys` also answers the desktop's keys
// for tabs anywhere in its parent: Ctrl+Tab and Ctrl+Page Down select the next tab, Ctrl+Shift+Tab
// and Ctrl+Page Up the one before (round from the last to the first, a stand-alone leading tab
// among them), Ctrl+W closes the selected tab.

#include "ui/kit/BrandAnimation.h"
#include "ui/kit/BrandPalette.h"

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QAccessibleInterface;

namespace ostrel {

// The tab outline: a rectangle with rounded top corners (radius clamped to half the smaller side)
// and square bottom corners, closed along the bottom edge.
QPainterPath chromeTabShapePath(const QRectF& rect, qreal cornerRadius);

// Resolved each time a tab draws, so the strip follows a change of colour scheme.
struct ChromeTabColors {
    SchemeColor activeFill;
    SchemeColor inactiveFill;
    SchemeColor hoverFill;
};

// One tab. Also a building block of its own (a stand-alone tab before a strip's tabs).
class ChromeTabItem : public QWidget {
    Q_OBJECT
public:
    // `onClose` empty: no close button. The tab takes `label` as its child; the label receives no
    // clicks or hover of its own.
    ChromeTabItem(bool isSelected, ChromeTabColors colors, qreal cornerRadius, std::function<void()> onSelect,
                  std::function<void()> onClose, QWidget* label, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }
    // The fill drawn now in the tab's scheme (blended while the hover fade runs).
    QColor currentFill() const;
    qreal outlineOpacity() const { return m_selected ? 0.45 : 0.25; }
    // Null when the tab has no close button.
    QAbstractButton* closeButton() const { return m_close; }
    QWidget* label() const { return m_label; }

    // The strip's update of an existing tab.
    void setSelected(bool selected);
    void setColors(ChromeTabColors colors, qreal cornerRadius);
    void setActions(std::function<void()> onSelect, std::function<void()> onClose);
    void setLabel(QWidget* label);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The narrowest the tab gives way to in a crowded strip: its label shortened (a label that
    // elides shows an ellipsis), its close button whole.
    int narrowestWidth() const;

    // What a click on the tab and on its close button do (nothing where the tab has none).
    void activate();
    void requestClose();
    bool canClose() const { return bool(m_onClose); }
    // The tab's name as assistive technology reads it: the label's accessible name, else the
    // texts of the labels in it.
    QString title() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void placeChildren();
    void ensureCloseButton();
    void showFocusRing(bool shown);

    bool m_selected;
    ChromeTabColors m_colors;
    qreal m_cornerRadius;
    std::function<void()> m_onSelect;
    std::function<void()> m_onClose;
    QPointer<QWidget> m_label;
    QAbstractButton* m_close = nullptr;
    QWidget* m_focusRing = nullptr;
    bool m_hovered = false;
    bool m_pressed = false;
    AnimatedReal m_hover{0.0};
};

class ChromeTabBar : public QWidget {
    Q_OBJECT
public:
    struct Config {
        std::function<void(const QVariant& id)> onSelect;
        // Empty: no tab has a close button.
        std::function<void(const QVariant& id)> onClose;
        ChromeTabColors colors;
        SchemeColor stripFill;
        qreal cornerRadius = 8;
        // Builds the content of one tab for an element id and whether it is selected.
        std::function<QWidget*(const QVariant& id, bool selected)> label;
        // Content before the first and after the last tab; either may be null.
        QWidget* leading = nullptr;
        QWidget* trailing = nullptr;
        // Whether the strip's parent answers the keys that switch and close tabs.
        bool tabKeys = false;
    };

    explicit ChromeTabBar(Config config, QWidget* parent = nullptr);

    // The element ids in display order and the selected id (none: no tab selected).
    void setItems(const QVariantList& ids, const std::optional<QVariant>& selectedID);

    // The tab of `id`, or null.
    ChromeTabItem* tabFor(const QVariant& id) const;
    QList<ChromeTabItem*> tabs() const;
    // The strip's fill in its current scheme.
    QColor stripFill() const { return m_config.stripFill.resolve(palette()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // While the tabs do not fit the strip even at their narrowest, it shows the run of whole tabs
    // that holds the selected one, and the two scroll buttons move the run by one tab (as the
    // wheel does over the strip). Null while every tab shows.
    QAbstractButton* scrollBackButton() const { return m_back; }
    QAbstractButton* scrollForwardButton() const { return m_forward; }
    // The index of the first tab shown.
    int firstShownTab() const { return m_first; }

    // Selects the tab `step` places after the selected one (before it when negative), round the
    // ends; a leading stand-alone tab counts as the first. Closes the selected tab where it can be.
    void selectNeighbour(int step);
    void closeSelected();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void relayout();
    int rowHeight() const;
    void scrollBy(int tabs);
    void showScrollButtons(bool shown);

    Config m_config;
    std::vector<std::pair<QVariant, ChromeTabItem*>> m_tabs;
    // Tabs fitted to the width: the first shown, and whether the selected tab must be brought
    // into the run at the next placing (a new selection, not a scroll by the user).
    int m_first = 0;
    bool m_revealSelected = true;
    QAbstractButton* m_back = nullptr;
    QAbstractButton* m_forward = nullptr;
};

} // namespace ostrel
