#pragma once

// Draws the toast centre's current toast in a capsule at the top centre of the widget it covers.
// The overlay follows its parent's size, stays above its siblings, and never takes a click,
// scroll or hover: whatever lies under it stays usable, also under a showing toast. A replacing
// toast slides in while the old one slides out. Each toast is told to the screen reader as it
// appears (see ScreenReaderNotice).

#include "ui/kit/ToastCenter.h"

#include "rx/Disposable.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace ostrel {

class AnimatedReal;

class ToastOverlay : public QWidget {
    Q_OBJECT
public:
    // Covers `parent` entirely.
    ToastOverlay(std::shared_ptr<ToastCenter> center, QWidget* parent);
    ~ToastOverlay() override;

    // The toast drawn as present (not the ones leaving), if any.
    std::optional<ToastCenter::Toast> shownToast() const;
    // The capsule of the present toast, in overlay coordinates; empty when none.
    QRectF capsuleRect() const;
    // Number of capsules being drawn (two while one replaces another).
    int drawnCount() const { return int(m_items.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Item {
        ToastCenter::Toast toast;
        AnimatedReal* progress;
        bool leaving = false;
    };
    void follow(const std::optional<ToastCenter::Toast>& toast);
    QRectF capsuleFor(const ToastCenter::Toast& toast, QRectF* textRect = nullptr) const;
    void prune();

    std::shared_ptr<ToastCenter> m_center;
    rx::DisposeBag m_bag;
    std::vector<Item> m_items;
    bool m_following = false;
};

} // namespace ostrel
