#pragma once

// The miniature of a saved workflow at the top of its card: every node as a small rounded
// rectangle in its kind's colour, every edge as a straight line between card centres, scaled to
// fit inside a 12-point inset and centred. No labels, handles, groups or run state.
//
// `ThumbnailLayout` is the geometry, free of any drawing; `paintWorkflowThumbnail` draws it.
// `WorkflowThumbnailCache` keeps finished pictures per file and size, so a grid that scrolls
// back over cards paints each once. It can paint pictures ahead on its own worker threads while
// their cards are still below or above the visible part; a picture painted ahead, kept or painted
// when first shown has the same pixels as a fresh paint.

#include "workflow/model/WorkflowDocument.h"
#include "workflow/model/WorkflowStepKind.h"
#include "workspace/WorkflowFile.h"

#include <QCache>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <memory>

class QPainter;
class QThreadPool;

namespace ostrel {

// The thumbnail's own colour for a step kind.
QColor thumbnailColor(WorkflowStepKind kind);

// The nodes' cards with a margin of 16 on every side. `nodes` must not be empty.
QRectF thumbnailBounds(const QList<WorkflowOutline::Node>& nodes);
QRectF thumbnailBounds(const QList<WorkflowNode>& nodes);

struct ThumbnailLayout {
    static constexpr qreal inset = 12;

    struct Node {
        QRectF rect;
        QColor color;
    };

    qreal scale = 1;
    QPointF offset;
    QList<QLineF> edges; // document order; edges with a missing end are left out
    QList<Node> nodes;   // document order: later ones draw over earlier ones

    // The layout of `document` in a thumbnail of `size`; empty for a document without nodes.
    static ThumbnailLayout make(const WorkflowOutline& document, QSizeF size);
};

// Draws the picture, or the "Empty workflow" placeholder, into `rect`; nothing behind it.
void paintWorkflowThumbnail(QPainter& painter, const WorkflowOutline& document, const QRectF& rect);

// The pictures of the workspace's thumbnails, kept per file, size and pixel ratio.
//
// GUI thread only, apart from its own painters. Pictures of documents with nodes may be asked
// for ahead (`prepare`); they are painted on the cache's worker threads, which touch nothing but
// a copy of the document and the picture they paint (handed back through an atomic state, no
// locks). `image` always returns a finished picture: one kept, one painted ahead, one whose
// painting was still queued (taken back and painted at once), or, while a worker paints it, the
// worker's picture once it is done. An empty document's placeholder uses the symbol and font
// machinery of the GUI thread and is always painted there.
//
// The kept pictures are bounded by bytes: by the sum of the budgets its grids ask for (each the
// pictures its visible part and a margin need), or by the bound given at construction while none
// has asked. Pictures being painted ahead are not counted; there are never more of them than
// cards waiting to be shown.
class WorkflowThumbnailCache {
public:
    enum class Painting { whenShown, ahead };

    // `maxBytes`: what the kept pictures may take together while no budget is set.
    explicit WorkflowThumbnailCache(qsizetype maxBytes = 8 * 1024 * 1024, Painting painting = Painting::whenShown);
    // Takes back the queued paintings and waits for those under way.
    ~WorkflowThumbnailCache();
    WorkflowThumbnailCache(const WorkflowThumbnailCache&) = delete;
    WorkflowThumbnailCache& operator=(const WorkflowThumbnailCache&) = delete;

    // The picture of `file` at `size` (logical points) and `devicePixelRatio`; the file's path,
    // date and graph size tell versions apart.
    QImage image(const WorkflowFile& file, QSize size, qreal devicePixelRatio);
    // Starts painting that picture on a worker unless it is kept, under way, empty, or the cache
    // paints only when shown.
    void prepare(const WorkflowFile& file, QSize size, qreal devicePixelRatio);
    // The picture under `key` is no longer wanted ahead: a queued painting of it is dropped.
    void forget(const QString& key);
    static QString keyFor(const WorkflowFile& file, QSize size, qreal devicePixelRatio);
    // Blocks until every painting asked for ahead has finished or been dropped.
    void waitForPainters();

    // What a grid's visible part and margin need; `owner` names the grid, a budget of 0 drops it.
    void setBudget(const void* owner, qsizetype bytes);
    qsizetype maxBytes() const { return m_cache.maxCost(); }
    static qsizetype bytesFor(QSize size, qreal devicePixelRatio);

    qsizetype count() const { return m_cache.count(); }
    // Pictures painted so far, here or on a worker, and those of them painted on a worker.
    qsizetype paintCount() const { return m_painted; }
    qsizetype paintedAheadCount() const { return m_paintedAhead; }

    // The application's cache, painting ahead.
    static std::shared_ptr<WorkflowThumbnailCache> shared();

private:
    struct Job;
    void keep(const QString& key, const QImage& picture);
    // Moves the pictures finished on the workers into the cache.
    void adoptFinished();

    qsizetype m_defaultMaxBytes;
    QCache<QString, QImage> m_cache;
    QHash<const void*, qsizetype> m_budgets;
    QHash<QString, std::shared_ptr<Job>> m_pending;
    std::unique_ptr<QThreadPool> m_painters;
    qsizetype m_painted = 0;
    qsizetype m_paintedAhead = 0;
};

// The thumbnail area of a workflow card; draws through the cache it is given (none: freshly).
class WorkflowThumbnail : public QWidget {
    Q_OBJECT
public:
    WorkflowThumbnail(WorkflowFile file, std::shared_ptr<WorkflowThumbnailCache> cache, QWidget* parent = nullptr);
    const WorkflowFile& file() const { return m_file; }
    ~WorkflowThumbnail() override;
    void setFile(WorkflowFile file);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Asks the cache for the picture at the current file and size ahead of the first paint.
    void prepare();
    void forgetPrepared();

    WorkflowFile m_file;
    std::shared_ptr<WorkflowThumbnailCache> m_cache;
    // The picture asked for ahead, so a change of file or size or the card's end can drop it.
    QString m_preparedKey;
};

} // namespace ostrel
