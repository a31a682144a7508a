#pragma once

// A change of content that dissolves instead of jumping: a picture of what an area showed before
// the change is laid over it and fades out, so for the length of the fade the old content blends
// into the new one underneath. The cover ignores the mouse and deletes itself when the fade ends.
// With the kit's animations off no cover is made and the change is immediate.

#include "ui/kit/BrandAnimation.h"

#include <QPixmap>
#include <QWidget>

namespace ostrel {

class CrossFadeCover : public QWidget {
    Q_OBJECT
public:
    // Covers `area` of `host` with `before` and fades it out over `durationMs` along an
    // ease-in-out curve. Returns the cover, or null when nothing is to be faded (animations off,
    // no picture, no time).
    static CrossFadeCover* start(QWidget* host, const QRect& area, const QPixmap& before, int durationMs);

    // Opacity of the old picture now: 1 when the fade starts, 0 when it ends.
    qreal opacity() const { return m_opacity.value(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CrossFadeCover(QWidget* host, const QPixmap& before);

    QPixmap m_before;
    AnimatedReal m_opacity{1.0};
};

} // namespace ostrel
