#pragma once

// A ring in the highlight colour laid over a control that cannot show the keyboard's focus itself
// (a flat tool button, a scroll area's view): its owner places it on the focused control's
// geometry, shows and hides it. It takes no clicks.
//
// Main thread only.

#include <QWidget>

namespace ostrel {

class FocusRingOverlay final : public QWidget {
public:
    // `radius` rounds the ring's corners; 0 draws a square ring.
    FocusRingOverlay(QWidget* parent, qreal radius);
    // For a ring whose control changes its corners (a card drawn at another zoom).
    void setRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
};

} // namespace ostrel
