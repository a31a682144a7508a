/*
 * Draws a pannable, zoomable map from a centre and a fractional zoom, which only `place` changes.
 * Input handlers, resizes and `setRegion` work out new values and reach `place` directly or
 * through `moveTo`, which may spread the change over an animation. `place` then asks the source
 * for the tiles in view, schedules a repaint and emits `regionChanged`. A tile arriving later only
 * triggers another repaint, in which `paintMap` looks it up. `m_fit` keeps a region to be fitted
 * again on resize until a press, a zoom or `setCenterAndZoom` clears it.
 */
#include "ui/inspector/TileMapView.h"

#include "ui/kit/BrandAnimation.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace ostrel {

namespace {

const QColor kLand(242, 239, 233);
const QColor kGridLine(120, 130, 140, 90);
const QColor kGridText(90, 100, 110);

// A grid label: degrees with as many decimals as the step needs, and the hemisphere.
QString degreesLabel(double value, double step, bool latitude) {
    // A step of 0.05 gives 1.30, rounded up to 2 decimals; a step of 10 gives -1, which max lifts
    // to 0. The 1e-9 keeps rounding noise from turning an exact 1, as for a step of 0.1, into 2.
    const int decimals = std::max(0, int(std::ceil(-std::log10(step) - 1e-9)));
    const double shown = latitude ? value : MapMath::normalizedLongitude(value);
    const QChar hemisphere = latitude ? (shown < 0 ? u'S' : u'N') : (shown < 0 ? u'W' : u'E');
    const double magnitude = std::abs(shown);
    // Adding up steps can leave the line at zero a hair off, such as 1e-15. Its neighbours are a
    // whole step away, so anything under half a step is zero and gets no hemisphere letter.
    if (magnitude < step / 2) return QStringLiteral("0\u00B0");
    return QString::number(magnitude, 'f', decimals) + QStringLiteral("\u00B0 ") + hemisphere;
}

// A text on a pale rounded plate, for the attribution and the offline notice.
void paintPlate(QPainter& p, const QRectF& bounds, const QString& text, Qt::Alignment corner) {
    const QFont font = systemFont(10);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text) + 10, metrics.height() + 4);
    QPointF at;
    at.setX(corner & Qt::AlignRight ? bounds.right() - size.width() - 4 : bounds.left() + 4);
    at.setY(corner & Qt::AlignBottom ? bounds.bottom() - size.height() - 4 : bounds.top() + 4);
    const QRectF plate(at, size);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 210));
    p.drawRoundedRect(plate, 4, 4);
    p.setPen(QColor(60, 60, 60));
    p.drawText(plate, Qt::AlignCenter, text);
}

} // namespace

TileMapView::TileMapView(std::shared_ptr<TileSource> tiles, QString attribution, QWidget* parent)
    : QWidget(parent), m_tiles(std::move(tiles)), m_attribution(std::move(attribution)) {
    setObjectName(QStringLiteral("map"));
    setMouseTracking(false);
    setCursor(Qt::OpenHandCursor);
    setMinimumSize(120, 120);
    if (m_tiles) {
        m_tiles->retryFailed();
        connect(m_tiles.get(), &TileSource::tileArrived, this, [this] { update(); });
        connect(m_tiles.get(), &TileSource::offlineChanged, this, [this] { update(); });
    }
}

MapRegion TileMapView::region() const { return MapMath::regionAt(m_center, m_zoom, QSizeF(size())); }

void TileMapView::setRegion(const MapRegion& region, bool animated) {
    m_fit = MapRegion{MapMath::normalized(region.center), region.latitudeSpan, region.longitudeSpan};
    moveTo(m_fit->center, MapMath::zoomToFit(*m_fit, QSizeF(size())), animated);
}

void TileMapView::setCenterAndZoom(GPSCoordinate center, double zoom) {
    m_fit.reset();
    moveTo(center, zoom, false);
}

bool TileMapView::isMoving() const { return m_move && m_move->state() == QAbstractAnimation::Running; }

bool TileMapView::showsOfflineNotice() const { return !m_tiles || m_tiles->isOffline(); }

// The members are set first because `requestTiles` and `region` read them. This also runs on
// animation steps and drag events, so `regionChanged` reports positions on the way, not only the
// last one.
void TileMapView::place(GPSCoordinate center, double zoom) {
    m_center = MapMath::normalized(center);
    m_zoom = MapMath::clampZoom(zoom);
    requestTiles();
    update();
    emit regionChanged(region());
}

// Stopping a move before its end does not emit `finished`, so the map stays where the last step
// put it instead of jumping to the target.
void TileMapView::stopMoving() {
    if (m_move) {
        m_move->stop();
        m_move->deleteLater();
        m_move = nullptr;
    }
}

void TileMapView::moveTo(GPSCoordinate center, double zoom, bool animated) {
    stopMoving();
    const GPSCoordinate to = MapMath::normalized(center);
    const double toZoom = MapMath::clampZoom(zoom);
    if (!animated || !BrandAnimation::enabled()) {
        place(to, toZoom);
        return;
    }
    const GPSCoordinate from = m_center;
    const double fromZoom = m_zoom;
    // The short way round, also across the antimeridian.
    double east = to.longitude - from.longitude;
    // From 170 to -170 the plain difference is -340; adding 360 makes it 20, so the move runs from
    // 170 up to 190, and `place` normalizes each step.
    if (east > 180) east -= 360;
    if (east < -180) east += 360;
    auto* move = new QVariantAnimation(this);
    move->setStartValue(0.0);
    move->setEndValue(1.0);
    move->setDuration(moveDurationMs);
    move->setEasingCurve(QEasingCurve::InOutQuad);
    connect(move, &QVariantAnimation::valueChanged, this, [this, from, to, east, fromZoom, toZoom](const QVariant& v) {
        const double t = v.toDouble();
        place({from.latitude + (to.latitude - from.latitude) * t, from.longitude + east * t},
              fromZoom + (toZoom - fromZoom) * t);
    });
    connect(move, &QVariantAnimation::finished, this, [this, to, toZoom] { place(to, toZoom); });
    m_move = move;
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

void TileMapView::zoomAbout(QPointF anchor, double zoom, bool animated) {
    const double target = MapMath::clampZoom(zoom);
    const QPointF offset = anchor - QPointF(width() / 2.0, height() / 2.0);
    // Takes the coordinate under the anchor at the old zoom, then the centre that keeps it at the
    // same offset at the new one. With the anchor 100 pixels right of the middle and one level in,
    // that point lies 200 new pixels from the old centre, so the centre moves 100 new pixels
    // towards it.
    const GPSCoordinate under = MapMath::unproject(MapMath::project(m_center, m_zoom) + offset, m_zoom);
    const GPSCoordinate center = MapMath::unproject(MapMath::project(under, target) - offset, target);
    moveTo(center, target, animated);
}

void TileMapView::requestTiles() {
    if (!m_tiles || width() <= 0 || height() <= 0) return;
    QList<TileKey> keys;
    for (const PlacedTile& tile : MapMath::tilesCovering(m_center, m_zoom, QSizeF(size()))) keys.append(tile.key);
    m_tiles->setWanted(keys);
}

// MARK: painting

void TileMapView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintMap(p);
}

void TileMapView::paintMap(QPainter& p) {
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    p.fillRect(bounds, kLand);
    paintGrid(p, bounds);
    if (m_tiles) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const PlacedTile& placed : MapMath::tilesCovering(m_center, m_zoom, bounds.size())) {
            if (const QImage* image = m_tiles->tile(placed.key)) {
                // Whole pixels, edge to edge, so neighbouring tiles leave no seam.
                const QRect target(QPoint(int(std::lround(placed.target.left())), int(std::lround(placed.target.top()))),
                                   QPoint(int(std::lround(placed.target.right())) - 1,
                                          int(std::lround(placed.target.bottom())) - 1));
                // QRect's corner points are inclusive, hence the -1 above: a tile whose right edge
                // is at 256.4 ends on pixel 255, and a neighbour starting at 256.4 begins on pixel
                // 256.
                p.drawImage(target, *image);
            }
        }
    }
    if (showsOfflineNotice()) paintPlate(p, bounds, offlineNotice, Qt::AlignLeft | Qt::AlignBottom);
    if (!m_attribution.isEmpty()) paintPlate(p, bounds, m_attribution, Qt::AlignRight | Qt::AlignBottom);
}

void TileMapView::paintGrid(QPainter& p, const QRectF& rect) {
    const QPointF c = MapMath::project(m_center, m_zoom);
    const QPointF origin(c.x() - rect.width() / 2, c.y() - rect.height() / 2); // view's top-left, world pixels
    const double world = MapMath::worldSize(m_zoom);
    const MapRegion shown = region();
    const double step = MapMath::gridStep(std::max(shown.latitudeSpan, shown.longitudeSpan));
    p.setFont(systemFont(9));
    const QFontMetricsF metrics(p.font());

    // Meridians, in unwrapped degrees so that a view across the antimeridian keeps counting.
    const double west = (origin.x()) / world * 360.0 - 180.0;
    const double east = (origin.x() + rect.width()) / world * 360.0 - 180.0;
    for (double lon = std::floor(west / step) * step; lon <= east; lon += step) {
        const double x = (lon + 180.0) / 360.0 * world - origin.x();
        p.setPen(QPen(kGridLine, 1));
        p.drawLine(QPointF(x, 0), QPointF(x, rect.height()));
        p.setPen(kGridText);
        p.drawText(QPointF(x + 3, metrics.ascent() + 3), degreesLabel(lon, step, false));
    }
    const double north = MapMath::unproject({c.x(), origin.y()}, m_zoom).latitude;
    const double south = MapMath::unproject({c.x(), origin.y() + rect.height()}, m_zoom).latitude;
    for (double lat = std::floor(south / step) * step; lat <= north; lat += step) {
        // Web Mercator ends short of the poles, so lines beyond its limit are left out. Parallels
        // are not evenly spaced in pixels as meridians are, so each goes through `project`.
        if (std::abs(lat) > MapMath::maxLatitude) continue;
        const double y = MapMath::project({lat, 0}, m_zoom).y() - origin.y();
        p.setPen(QPen(kGridLine, 1));
        p.drawLine(QPointF(0, y), QPointF(rect.width(), y));
        p.setPen(kGridText);
        p.drawText(QPointF(3, y - 3), degreesLabel(lat, step, true));
    }
}

// MARK: input

void TileMapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A region still to be fitted gets a new zoom for the new size. Otherwise centre and zoom
    // stay, but `place` must still run to request tiles for the changed area.
    if (m_fit && !isMoving()) place(m_fit->center, MapMath::zoomToFit(*m_fit, QSizeF(size())));
    else place(m_center, m_zoom);
}

void TileMapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    stopMoving();
    m_fit.reset();
    m_dragFrom = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void TileMapView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragFrom) return QWidget::mouseMoveEvent(event);
    // Measured from the previous event, as the centre has already followed the earlier part of the
    // drag. Subtracting it moves the centre 10 pixels left for a drag 10 pixels right.
    const QPointF delta = event->position() - *m_dragFrom;
    m_dragFrom = event->position();
    place(MapMath::unproject(MapMath::project(m_center, m_zoom) - delta, m_zoom), m_zoom);
}

void TileMapView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    m_dragFrom.reset();
    setCursor(Qt::OpenHandCursor);
}

void TileMapView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    m_fit.reset();
    // Goes to the next whole level, so 12.4 and 12 both become 13. The 1e-9 makes a zoom of
    // 12.9999999999 count as 13 and go on to 14.
    zoomAbout(event->position(), std::floor(m_zoom + 1e-9) + 1, true);
}

void TileMapView::wheelEvent(QWheelEvent* event) {
    // A common wheel notch reports 120 units, giving one step and half a zoom level; a finer 30
    // gives an eighth.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    stopMoving();
    m_fit.reset();
    zoomAbout(event->position(), m_zoom + steps * 0.5, false);
    event->accept();
}

} // namespace ostrel
