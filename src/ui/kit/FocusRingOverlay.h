#pragma once

// The focus ring (see FocusRing) laid over a control that cannot show the keyboard's focus itself
// (a flat tool button, a scroll area's view, a control made of child widgets): its owner places it
// on the focused control's geometry, shows and hides it, or lets `follow` do so. It takes no clicks.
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

    // A ring over the whole of `control`, shown while the kit's rule rings it, that follows its
    // size. It lives as long as the control.
    static FocusRingOverlay* follow(QWidget* control, qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
};

} // namespace ostrel
