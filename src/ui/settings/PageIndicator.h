#pragma once

// The welcome carousel's page indicator: one white capsule per screen, 8 apart; the current
// screen's capsule is 22 × 8 and opaque, the others 8 × 8 at 0.4 opacity. A change of the current
// screen moves the wide capsule along an ease-in-out curve over 0.2 seconds.

#include "ui/kit/BrandAnimation.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace ostrel {

class PageIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal currentWidth = 22;
    static constexpr qreal otherWidth = 8;
    static constexpr qreal capsuleHeight = 8;
    static constexpr qreal spacing = 8;
    static constexpr int animationMs = 200;

    PageIndicator(int count, int current, QWidget* parent = nullptr);

    int count() const { return int(m_emphasis.size()); }
    int current() const { return m_current; }
    void setCurrent(int index);

    // What capsule `index` shows now (between the two looks while the change runs).
    QRectF capsuleRect(int index) const;
    qreal capsuleOpacity(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_current;
    // 1 for the current screen's capsule, 0 for the others; animated in between.
    std::vector<std::unique_ptr<AnimatedReal>> m_emphasis;
};

} // namespace ostrel
