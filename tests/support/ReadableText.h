#pragma once

// Finds text that a window draws in (nearly) the colour behind it: white typed text on a white
// field, a near-white name on a white tab. The window is rendered as it stands; for every shown
// label, line edit and push button with text, the colour most often drawn in its rectangle is
// taken as its background and compared with the colour its palette gives the text.
//
// For GUI test programs only (it needs Qt Widgets).

#include <QAbstractButton>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <cmath>

namespace ostrel::test {

// `top` drawn over `bottom`.
inline QColor composited(const QColor& top, const QColor& bottom) {
    const float a = top.alphaF();
    auto mix = [a](float t, float b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

// How far apart two colours stand in 0...255 RGB space.
inline double colourDistance(const QColor& a, const QColor& b) {
    const double dr = a.red() - b.red(), dg = a.green() - b.green(), db = a.blue() - b.blue();
    return std::sqrt(dr * dr + dg * dg + db * db);
}

// The colour drawn most often inside `rect` of `image`.
inline QColor dominantColour(const QImage& image, const QRect& rect) {
    QHash<QRgb, int> counts;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// Closer than this (in 0...255 RGB space) and a text cannot be told from its background. The
// brand's palest text pair, brandWarning on white, stands about 150 apart; the faults this looks
// for stand under 35.
inline constexpr double kUnreadableDistance = 48;

// Calls `visit(widget, text, foreground, background)` for every shown label, line edit (its text
// or its placeholder) and push button with text, the window rendered as it stands: the background
// is the colour drawn most often in the widget's rectangle, the foreground its palette's text
// colour laid over that background. With `enabledOnly`, disabled widgets are passed over.
template <typename Visit>
void forEachShownText(QWidget& window, Visit visit, bool enabledOnly = false) {
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal scale = window.devicePixelRatioF();
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // A dialog of the window is drawn apart from it: look at it on its own.
        if (w->window() != window.window()) continue;
        if (!w->isVisibleTo(&window) || w->visibleRegion().isEmpty()) continue;
        if (enabledOnly && !w->isEnabled()) continue;
        QString text;
        QPalette::ColorRole role = w->foregroundRole();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            text = edit->text();
            role = QPalette::Text;
            if (text.isEmpty()) {
                text = edit->placeholderText();
                role = QPalette::PlaceholderText;
            }
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            text = button->text();
            role = QPalette::ButtonText;
        }
        if (text.trimmed().isEmpty()) continue;
        const QRect area(w->mapTo(&window, QPoint(0, 0)) * scale, w->size() * scale);
        const QColor background = dominantColour(image, area);
        visit(w, text, composited(w->palette().color(role), background), background);
    }
}

// One line per unreadable text: what it is, its text, and the two colours.
inline QStringList unreadableTexts(QWidget& window) {
    QStringList found;
    forEachShownText(window, [&](QWidget* w, const QString& text, const QColor& foreground, const QColor& background) {
        if (colourDistance(foreground, background) < kUnreadableDistance)
            found << QStringLiteral("%1 \"%2\": text %3 on %4")
                         .arg(QString::fromLatin1(w->metaObject()->className()), text.left(40),
                              foreground.name(), background.name());
    });
    return found;
}

} // namespace ostrel::test
