#pragma once

// The map picker's map: tiles from a `TileSource` drawn in Web Mercator at a fractional zoom
// around a centre coordinate. Dragging pans, the wheel zooms about the pointer, a double click
// zooms in one level about the point clicked; moves the picker makes (`setRegion` animated) run
// 0.3 s, easing in and out, or at once while the kit's animations are off.
//
// Under the tiles lies a latitude/longitude grid with its degrees written on it; where no tile is
// at hand (still loading, offline, refused) the grid shows through, and while the source is
// offline (or there is none) a line on the map says so. The source's attribution is drawn in the
// bottom trailing corner. The map draws no pin: the picker lays its own over the centre.
//
// GUI thread only.

#include "ui/inspector/MapMath.h"
#include "ui/inspector/TileSource.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>
#include <optional>

namespace ostrel {

class TileMapView : public QWidget {
    Q_OBJECT
public:
    static constexpr int moveDurationMs = 300;
    static inline const QString offlineNotice =
        QStringLiteral("Map tiles unavailable \u2014 showing a latitude/longitude grid");

    // `tiles` may be null: the map then shows its grid and the offline notice.
    TileMapView(std::shared_ptr<TileSource> tiles, QString attribution, QWidget* parent = nullptr);

    GPSCoordinate center() const { return m_center; }
    double zoom() const { return m_zoom; }
    // What the map shows now: its centre and its spans at the current size.
    MapRegion region() const;
    // Shows `region` (its spans fitted into the view, and fitted again when the view's size
    // changes until the user moves the map), at once or with the 0.3 s move.
    void setRegion(const MapRegion& region, bool animated = false);
    // Moves to a centre and zoom, at once.
    void setCenterAndZoom(GPSCoordinate center, double zoom);
    bool isMoving() const;

    bool showsOfflineNotice() const;
    QString attribution() const { return m_attribution; }
    // Paints the map into `painter` over `rect`'s size (the view's own paint, and benchmarks).
    void paintMap(QPainter& painter);

signals:
    void regionChanged(const MapRegion& region);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void place(GPSCoordinate center, double zoom);
    void moveTo(GPSCoordinate center, double zoom, bool animated);
    // Keeps the map point under `anchor` (view pixels) where it is while zooming to `zoom`.
    void zoomAbout(QPointF anchor, double zoom, bool animated);
    void stopMoving();
    void requestTiles();
    void paintGrid(QPainter& painter, const QRectF& rect);

    std::shared_ptr<TileSource> m_tiles;
    QString m_attribution;
    GPSCoordinate m_center;
    double m_zoom = 12;
    std::optional<MapRegion> m_fit; // the region to fit until the user moves the map
    std::optional<QPointF> m_dragFrom;
    QPointer<QVariantAnimation> m_move;
};

} // namespace ostrel
