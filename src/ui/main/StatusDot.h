#pragma once

// The scanner status line's dot, in the colour of the scanner's state. While scanning, a ring
// grows from it to twice its size, fading in as it grows, over and over, easing out over 1.2
// seconds; when the scan stops, the ring shrinks back into the dot and fades.
//
// The ring runs for as long as a scan does, so it costs only what its look needs: rather than
// ticking at every frame, it sleeps until its drawn size next moves by a quarter of a device pixel
// (a dozen redraws a cycle), only the dot's own rect is redrawn, and each look of the dot, once
// painted over the status line, is shown again from the pixels it left (the render cache), since
// the raster engine hands an antialiased ring of this size to its thread pool and waits for it.
// Out of sight, the ring sleeps. With the kit's animations off, the ring shows grown and still.

#include <QColor>
#include <QWidget>
#include <QTimer>

#include <functional>
#include <optional>

namespace ostrel {

class StatusDot : public QWidget {
public:
    // Milliseconds on a steady clock.
    using Clock = std::function<qint64()>;

    explicit StatusDot(QWidget* parent = nullptr);

    void set(const QColor& color, bool searching);
    QColor color() const { return m_color; }
    // The clock the ring's growth follows; for tests, before a scan starts.
    void setClock(Clock clock);

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    // Quarter device pixels over the ring's growth, from the dot's radius to twice it.
    qreal steps() const;
    // How far the ring has grown now (0: the dot's size, unseen; 1: twice it).
    qreal growth() const;
    // The growth step drawn now.
    int drawnStep() const;
    qint64 cycleElapsed() const;
    // Wakes when the drawn growth next rounds to another step, or when the next cycle starts.
    void scheduleGrowth();

    Clock m_clock;
    QColor m_color;
    bool m_searching = false;
    std::optional<qint64> m_cycleStart; // while the ring grows
    std::optional<qint64> m_fadeStart;  // while it goes back into the dot
    qreal m_fadeFrom = 0;
    QTimer m_pulse;
    int m_drawnStep = 0;
};

} // namespace ostrel
