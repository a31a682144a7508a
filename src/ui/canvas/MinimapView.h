#pragma once

// The overview of the whole canvas that floats in the canvas's bottom-trailing corner: every node
// as a small rounded rectangle in its kind's colour, every edge as a straight line between the
// handles it joins, and the visible part of the canvas as a tinted rectangle. One scale serves
// both axes (the smaller of 220 / width and 140 / height), so the canvas keeps its proportions and
// the map is drawn from the top-left corner. Nothing is drawn for groups, labels, selection or
// run state, and the map takes no clicks: nor does the canvas beneath it.
//
// While the user scrolls, only the visible rectangle moves: the nodes and edges are kept as one
// picture per document version, canvas size, colour scheme and resolution, and each repaint
// blits it and draws the rectangle. The picture of a new document is started on a thread of the
// global pool by the canvas beneath, once the bands of its own frame have their threads (a map
// started before them takes a thread they wait for), and the map's next paint takes it, waiting
// for it if need be; without one (a frame painted in place), the paint makes it. Each map
// keeps only the picture of its latest document, as a member of the process's one budget of kept
// pictures (RenderBudget), which may let it go or forget it from any thread; the border, alike
// on every map, is kept by the render cache. Both are drawn in place when a benchmark turns the
// `minimapPicture` trick off (RenderTricks.h).
//
// A drag hands in a new document on every move, so the picture is made again, beside the
// canvas's bands, on every move.
//
// `MinimapArea` is the corner's content: the map with its minimize button, or, collapsed, the
// button that shows it again.

#include "ui/canvas/CanvasFrame.h"

#include <QAbstractButton>
#include <QImage>
#include <QLineF>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace ostrel {

class MinimapView : public QWidget {
    Q_OBJECT
public:
    static constexpr int mapWidth = 220;
    static constexpr int mapHeight = 140;

    struct NodeMark {
        QRectF rect;
        QColor color; // the kind's tint, before the map's 0.85 opacity
    };
    // What the map shows, in its own points.
    struct Marks {
        std::optional<double> scale; // none for a canvas without area
        std::vector<QLineF> edges;
        std::vector<NodeMark> nodes;
        std::optional<QRectF> viewport; // none when the visible rectangle is empty
    };

    static std::optional<double> scaleFor(QSizeF canvasSize);
    static Marks marks(const WorkflowCanvasGeometry& geometry, const QRectF& viewportRect, QSizeF canvasSize);

    explicit MinimapView(QWidget* parent = nullptr);
    ~MinimapView() override;

    // The document and the size of the canvas it lies on, handed in together: a move that grows
    // the canvas changes both, and the layer is made once for the pair.
    void setDocument(CanvasDocumentDrawingPtr drawing, QSizeF canvasSize);
    void setViewportRect(const QRectF& rect);
    QRectF viewportRect() const { return m_viewport; }
    QSizeF canvasSize() const { return m_canvasSize; }

    QSize sizeHint() const override { return {mapWidth, mapHeight}; }

    // The whole map, background and border included, into `painter` at (0, 0).
    void paintMap(QPainter& painter);
    // Starts the layer of the document as it is now on a thread of `pool` (the global one), when
    // the map is shown and neither the layer nor a layer under way is that one; its next paint
    // takes it. The canvas calls it once the bands of its frame have their threads.
    void startDocumentLayer(QThreadPool* pool = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What decides the document layer's pixels.
    struct LayerKey {
        CanvasDocumentDrawingPtr drawing;
        QSizeF canvas;
        ColorScheme scheme = ColorScheme::light;
        double ratio = 0;
        friend bool operator==(const LayerKey&, const LayerKey&) = default;
    };
    struct LayerJob;
    class KeptLayer;
    // The map's background with the document's edges over it, clipped to the map's shape.
    static void paintBackground(QPainter& painter, const LayerKey& key, const Marks& marks);
    // The map's background with the document's marks over it, as `key` names them, drawn in
    // place.
    static void paintDocument(QPainter& painter, const LayerKey& key);
    // The document layer as `key` names it, drawn in place into a picture of its own.
    static QImage makeDocumentLayer(const LayerKey& key);
    static void paintBorder(QPainter& painter);
    LayerKey layerKey(ColorScheme scheme, double devicePixelRatio) const;
    // The map's background with the document's marks over it, and the border drawn over the
    // viewport mark: each made once per document, size, scheme and resolution. Blitted whole, a
    // repaint makes no fill large enough for the raster engine to hand to its thread pool.
    QImage documentLayer(ColorScheme scheme, double devicePixelRatio);
    static QImage borderLayer(ColorScheme scheme, double devicePixelRatio);
    // Lets the layer under way go: a job that has not begun by then does nothing when it does.
    void dropPendingLayer();

    CanvasDocumentDrawingPtr m_drawing;
    QRectF m_viewport;
    QSizeF m_canvasSize{4000, 3000};
    std::unique_ptr<KeptLayer> m_layer; // none while a benchmark draws the map in place
    std::shared_ptr<LayerJob> m_pendingLayer;
};

// A small button drawn by a function of its own.
class CanvasOverlayButton : public QAbstractButton {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&, const QRectF&, const QPalette&)>;
    CanvasOverlayButton(QSize size, Painter painter, QWidget* parent = nullptr);
    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize m_size;
    Painter m_painter;
};

class MinimapArea : public QWidget {
    Q_OBJECT
public:
    explicit MinimapArea(QWidget* parent = nullptr);

    void setMinimized(bool minimized);
    bool isMinimized() const { return m_minimized; }
    MinimapView* map() const { return m_map; }
    // "Minimize minimap" over the map's top-trailing corner.
    QAbstractButton* minimizeButton() const { return m_minimize; }
    // "Show minimap", in the map's place while it is collapsed.
    QAbstractButton* showButton() const { return m_show; }

    QSize sizeHint() const override;

signals:
    void minimizeRequested(bool minimized);

protected:
    // The map has no interaction of its own, and the canvas beneath is hidden: a click on it
    // reaches no card or edge under it.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void layoutChildren();

    bool m_minimized = false;
    MinimapView* m_map;
    CanvasOverlayButton* m_minimize;
    CanvasOverlayButton* m_show;
};

} // namespace ostrel
