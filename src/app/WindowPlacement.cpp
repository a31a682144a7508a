/*
 * Saves a window's area and maximised state to the settings and brings them back on a screen that
 * may have changed since. `apply` runs before the window is shown and fits it without a frame, as
 * the frame's size is not known yet. `keepInside` runs once it is shown and repeats the fit with
 * the real frame. Both go through `fitInside`, which does the arithmetic without touching a
 * window.
 */
#include "app/WindowPlacement.h"

#include "storage/SettingsFile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariantMap>
#include <QWidget>

#include <algorithm>

namespace ostrel {

namespace {

// The centre decides for a window lying across two screens. With no saved area, or a centre on no
// present screen, the primary screen is used; the result is null when there is none.
QScreen* screenFor(const QRect& area) {
    QScreen* screen = area.isValid() ? QGuiApplication::screenAt(area.center()) : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

std::optional<WindowPlacement> WindowPlacement::load() {
    const std::optional<QVariant> stored = readSetting(settingKey);
    if (!stored || stored->typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = stored->toMap();
    const auto number = [&](const char* key) -> std::optional<int> {
        bool ok = false;
        const double v = map.value(QLatin1String(key)).toDouble(&ok);
        // Written as a negated range so that NaN is refused too. The bound also keeps the
        // conversion to `int` from overflowing.
        if (!ok || !(v > -1e6 && v < 1e6)) return std::nullopt;
        return int(v);
    };
    const auto x = number("x"), y = number("y"), w = number("width"), h = number("height");
    // Checked after truncation: a stored width of 0.5 has become 0 and is refused. One bad number
    // discards the whole placement.
    if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
    return WindowPlacement{QRect(*x, *y, *w, *h), map.value(QStringLiteral("maximized")).toBool()};
}

void WindowPlacement::store() const {
    (void)storeSetting(settingKey, QVariantMap{{QStringLiteral("x"), normal.x()},
                                               {QStringLiteral("y"), normal.y()},
                                               {QStringLiteral("width"), normal.width()},
                                               {QStringLiteral("height"), normal.height()},
                                               {QStringLiteral("maximized"), maximized}});
}

WindowPlacement WindowPlacement::of(const QWidget& window) {
    const bool maximized = window.isMaximized();
    // While maximised or full screen, `geometry()` would give the enlarged area, and the size to
    // return to would be lost.
    const QRect normal = maximized || window.isFullScreen() ? window.normalGeometry() : window.geometry();
    return {normal, maximized};
}

QRect WindowPlacement::fitInside(QRect wanted, const QRect& available, const QMargins& frame, const QSize& minimum) {
    if (!available.isValid()) return wanted;
    const QRect room = available.marginsRemoved(frame);
    // The minimum is applied last and wins: with a room 800 wide and a minimum of 1000, a width of
    // 1200 becomes 800, then 1000.
    wanted.setWidth(std::max(std::min(wanted.width(), room.width()), minimum.width()));
    wanted.setHeight(std::max(std::min(wanted.height(), room.height()), minimum.height()));
    // Pushed back from the right and bottom edges first, so that a window larger than the room
    // keeps its top left corner (and its title bar) in sight.
    wanted.moveLeft(std::max(std::min(wanted.left(), room.right() - wanted.width() + 1), room.left()));
    // `bottom()` is the last row inside, hence the + 1: a room from 0 to 1079 and a height of 600
    // allow a top of at most 480.
    wanted.moveTop(std::max(std::min(wanted.top(), room.bottom() - wanted.height() + 1), room.top()));
    return wanted;
}

void WindowPlacement::apply(QWidget& window, const QSize& defaultSize) {
    const std::optional<WindowPlacement> saved = load();
    QScreen* screen = screenFor(saved ? saved->normal : QRect());
    const QRect available = screen ? screen->availableGeometry() : QRect();
    QRect wanted = saved ? saved->normal : QRect(QPoint(), defaultSize);
    if (!saved && available.isValid()) wanted.moveCenter(available.center());
    // The frame is not known before the window is shown; keepInside finishes the fit then.
    window.setGeometry(fitInside(wanted, available, QMargins(), window.minimumSize()));
    // Maximised only where the area can hold the window's minimum size: a window manager would
    // otherwise make it smaller than its content can be laid out in.
    const QSize minimum = window.minimumSize();
    const bool roomy = available.width() >= minimum.width() && available.height() >= minimum.height();
    // The geometry set above stays as the size the window returns to when it is no longer
    // maximised.
    if ((!saved || saved->maximized) && roomy) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void WindowPlacement::keepInside(QWidget& window) {
    if (window.isMaximized() || window.isFullScreen() || !window.screen()) return;
    const QRect own = window.geometry();
    const QRect outer = window.frameGeometry();
    // The frame's thickness on each side: content starting at y 30 in a frame starting at 0 gives
    // a top margin of 30.
    const QMargins frame(own.left() - outer.left(), own.top() - outer.top(), outer.right() - own.right(),
                         outer.bottom() - own.bottom());
    const QRect fitted = fitInside(own, window.screen()->availableGeometry(), frame, window.minimumSize());
    // A window that already fits is left alone, without a needless move or resize.
    if (fitted != own) window.setGeometry(fitted);
}

} // namespace ostrel
