#pragma once

// Every text a window shows, found by what its widgets paint rather than by what they are: each
// shown widget is painted once more, on its own, onto a device that keeps nothing but the texts
// drawn on it (where, in which pen, at which opacity, in which font). So a label, a button's
// title, a field's placeholder, a delegate's line and a badge painted by hand are all found the
// same way. Each text's background is then read from the window as it stands on screen: the
// colour drawn most often inside the text's box. The text's colour is its pen (every stop of a
// gradient pen) at the painter's opacity, laid over that background.
//
// With OSTREL_DUMP_TEXTS set, every text found is written to the log with its colours.
//
// For GUI test programs that link the UI kit.

#include "ReadableText.h"

#include "ui/kit/BrandPalette.h"

#include <QGradient>
#include <QGraphicsEffect>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

#include <algorithm>
#include <memory>

namespace ostrel::test {

// One text as painted, in the coordinates of the window's grab.
struct PaintedText {
    QWidget* widget = nullptr;
    QString text;
    QRectF box;
    QRect shown; // what of the painting widget shows, in the same coordinates
    QList<QColor> pens; // the pen's colour, or each stop of a gradient pen, at the painter's opacity
    qreal pixelSize = 0;
    bool bold = false;
};

namespace painted_text_detail {

class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & QPaintEngine::DirtyTransform) m_transform = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        if (item.width() <= 0) return;
        QPainter* p = painter();
        PaintedText t;
        t.text = item.text();
        const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        t.box = m_transform.mapRect(box);
        const qreal opacity = p ? p->opacity() : 1.0;
        const QPen pen = p ? p->pen() : QPen();
        const QGradient* gradient = pen.brush().gradient();
        if (gradient) {
            for (const QGradientStop& stop : gradient->stops()) t.pens << withOpacity(stop.second, opacity);
        } else {
            t.pens << withOpacity(pen.color(), opacity);
        }
        const QFont font = item.font();
        t.pixelSize = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
        t.bold = font.weight() >= QFont::Bold;
        texts << t;
    }
    Type type() const override { return QPaintEngine::User; }

    QList<PaintedText> texts;

private:
    QTransform m_transform;
};

class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : m_size(size) {}
    ~RecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return &m_engine; }
    QList<PaintedText>& texts() { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    mutable RecordingEngine m_engine;
};

} // namespace painted_text_detail

// The texts `widget` paints itself (not its children), in its own coordinates.
inline QList<PaintedText> textsPaintedBy(QWidget& widget) {
    painted_text_detail::RecordingDevice device(widget.size().expandedTo(QSize(1, 1)));
    // A widget drawn through an effect (a drop shadow) paints its texts into the effect's pixmap,
    // out of the recording's sight: it is recorded without the effect.
    QGraphicsEffect* effect = widget.graphicsEffect();
    const bool effectOn = effect && effect->isEnabled();
    if (effectOn) effect->setEnabled(false);
    widget.render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    if (effectOn) effect->setEnabled(true);
    QList<PaintedText> texts = device.texts();
    for (PaintedText& t : texts) t.widget = &widget;
    return texts;
}

// Every text that `window` shows, painted by any of its shown widgets, in the coordinates of its
// grab; with `enabledOnly`, texts of disabled widgets (which need not read) are passed over.
// `image` receives the grab the texts are read against.
inline QList<PaintedText> shownTexts(QWidget& window, QImage* image = nullptr, bool enabledOnly = true) {
    // A first paint settles what views lay out as they paint (rows measured as they come into
    // view); the texts and the picture they are read against are then taken with no event between.
    window.grab();
    QList<PaintedText> found;
    QList<QWidget*> widgets{&window};
    widgets += window.findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (w != &window && w->window() != window.window()) continue; // a dialog: looked at on its own
        if (w != &window && (!w->isVisibleTo(&window))) continue;
        if (enabledOnly && !w->isEnabled()) continue;
        const QRegion visible = w->visibleRegion();
        if (visible.isEmpty()) continue;
        const QPoint origin = w->mapTo(&window, QPoint(0, 0));
        QList<PaintedText> own = textsPaintedBy(*w);
        // A text painted again over itself, a point or two off, is its shadow and then the text:
        // only the one on top is read.
        for (qsizetype i = 0; i + 1 < own.size(); ++i)
            for (qsizetype j = i + 1; j < own.size(); ++j)
                if (own[j].text == own[i].text && (own[j].box.center() - own[i].box.center()).manhattanLength() <= 3) {
                    own.removeAt(i--);
                    break;
                }
        for (PaintedText t : own) {
            if (t.text.trimmed().isEmpty() && !t.text.isEmpty()) continue;
            // What of the box shows: inside the widget and not covered by another.
            const QRect inside = (visible & t.box.toAlignedRect()).boundingRect();
            // A line scrolled mostly out of its view is not read until it is scrolled in.
            if (inside.width() < 2 || inside.height() < t.box.height() * 0.6) continue;
            t.box = QRectF(inside.translated(origin));
            t.shown = visible.boundingRect().translated(origin);
            found << t;
        }
    }
    if (image) *image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    return found;
}

// The least contrast the text needs: large text (18.66 px bold, 24 px regular) 3:1, else 4.5:1.
inline double contrastNeeded(const PaintedText& t) {
    const bool large = t.pixelSize >= 24 - 0.01 || (t.bold && t.pixelSize >= 18.66 - 0.01);
    return large ? 3.0 : kMinimumTextContrast;
}

// The text's contrast against what lies under it in `image`: its colour (each pen, the worst of
// them, laid over the background) against the colour met most often on the rim of its box, one
// pixel outside it where glyphs hardly reach (kept inside what of the widget shows).
inline double measuredContrast(const PaintedText& t, const QImage& image, QColor* foreground = nullptr,
                               QColor* background = nullptr) {
    const qreal scale = image.devicePixelRatioF();
    const auto scaled = [scale](const QRectF& r) {
        return QRect(QPointF(r.topLeft() * scale).toPoint(), QSizeF(r.size() * scale).toSize());
    };
    const QRect box = scaled(t.box)
                          .adjusted(-1, -1, 1, 1)
                          .intersected(t.shown.isEmpty() ? image.rect() : scaled(QRectF(t.shown)))
                          .intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int x = box.left(); x <= box.right(); ++x) {
        ++counts[image.pixel(x, box.top())];
        ++counts[image.pixel(x, box.bottom())];
    }
    for (int y = box.top() + 1; y < box.bottom(); ++y) {
        ++counts[image.pixel(box.left(), y)];
        ++counts[image.pixel(box.right(), y)];
    }
    QRgb most = 0;
    int seen = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > seen) {
            seen = it.value();
            most = it.key();
        }
    const QColor under = seen < 0 ? dominantColour(image, box) : QColor::fromRgb(most);
    double worst = 21;
    for (const QColor& pen : t.pens) {
        const QColor shown = composited(pen, under);
        const double ratio = contrastRatio(shown, under);
        if (ratio < worst) {
            worst = ratio;
            if (foreground) *foreground = shown;
        }
    }
    if (background) *background = under;
    return worst;
}

// One line per shown text of `window` that reads under the contrast it needs: its widget, the
// text, both colours and the ratio.
inline QStringList faintPaintedTexts(QWidget& window) {
    QImage image;
    const QList<PaintedText> texts = shownTexts(window, &image);
    QStringList found;
    for (const PaintedText& t : texts) {
        QColor fg, bg;
        const double ratio = measuredContrast(t, image, &fg, &bg);
        if (qEnvironmentVariableIsSet("OSTREL_DUMP_TEXTS"))
            qInfo("%s %s [%g,%g %gx%g] %s on %s %.2f", t.widget->metaObject()->className(), qPrintable(t.text),
                  t.box.x(), t.box.y(), t.box.width(), t.box.height(), qPrintable(fg.name()), qPrintable(bg.name()), ratio);
        if (ratio < contrastNeeded(t) - 0.01) {
            const QString name = t.widget->objectName().isEmpty() ? QString() : QStringLiteral("#") + t.widget->objectName();
            found << QStringLiteral("%1%2 \"%3\": %4 on %5, %6:1 (needs %7)")
                         .arg(QString::fromLatin1(t.widget->metaObject()->className()), name,
                              t.text.isEmpty() ? QStringLiteral("(glyphs)") : t.text.left(40), fg.name(), bg.name(),
                              QString::number(ratio, 'f', 2), QString::number(contrastNeeded(t), 'f', 1));
        }
    }
    found.removeDuplicates();
    return found;
}

} // namespace ostrel::test
