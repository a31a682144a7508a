#pragma once

// Where the application's window opens. It comes back with the size, place and maximised state it
// was left with; the first time, it fills its screen's usable area (maximised, over a window of
// the default size in the middle of that area). Either way it lies inside the screen's available
// area (without the desktop's panels), frame and all, and never smaller than its minimum size: on
// a screen too small for that it is not maximised, and keeps its top left corner in sight.
//
// Kept in the settings file under `settingKey` as {"x", "y", "width", "height", "maximized"}: the
// window's own area (without the frame) when not maximised. A value that cannot be read is
// passed over: the window then opens as the first time.

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace ostrel {

struct WindowPlacement {
    static inline const QString settingKey = QStringLiteral("OstrelMac.window.v1");

    QRect normal;
    bool maximized = false;

    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;

    static std::optional<WindowPlacement> load();
    void store() const;

    // The placement `window` has now.
    static WindowPlacement of(const QWidget& window);

    // `wanted`, a window's own area, shrunk where it must be and then moved so that with `frame`
    // round it it lies inside `available`; never smaller than `minimum` (a window whose minimum
    // does not fit is put at the area's top left corner).
    static QRect fitInside(QRect wanted, const QRect& available, const QMargins& frame, const QSize& minimum);

    // Gives `window`, not yet shown, the remembered placement or the first one (`defaultSize`).
    static void apply(QWidget& window, const QSize& defaultSize);
    // Once `window` is shown and its frame is known: moves it inside its screen's available area
    // when the frame reaches past it. Nothing for a maximised or full-screen window.
    static void keepInside(QWidget& window);
};

} // namespace ostrel
