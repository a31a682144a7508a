#pragma once

// The miniature of a saved workflow at the top of its card: every node as a small rounded
// rectangle in its kind's colour, every edge as a straight line between card centres, scaled to
// fit inside a 12-point inset and centred. No labels, handles, groups or run state.
//
// `ThumbnailLayout` is the geometry, free of any drawing; `paintWorkflowThumbnail` draws it.
// `WorkflowThumbnailCache` keeps finished pictures per file and size (bounded by bytes), so a
// grid that scrolls back over cards paints each once; a cached picture has the same pixels as a
// fresh paint.

#include "workflow/model/WorkflowDocument.h"
#include "workflow/model/WorkflowStepKind.h"
#include "workspace/WorkflowFile.h"

#include <QCache>
#include <QColor>
#include <QLineF>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <memory>

class QPainter;

namespace ostrel {

// The thumbnail's own colour for a step kind.
QColor thumbnailColor(WorkflowStepKind kind);

// The nodes' cards with a margin of 16 on every side. `nodes` must not be empty.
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
    static ThumbnailLayout make(const WorkflowDocument& document, QSizeF size);
};

// Draws the picture, or the "Empty workflow" placeholder, into `rect`; nothing behind it.
void paintWorkflowThumbnail(QPainter& painter, const WorkflowDocument& document, const QRectF& rect);

class WorkflowThumbnailCache {
public:
    // `maxBytes`: what the kept pictures may take together.
    explicit WorkflowThumbnailCache(qsizetype maxBytes = 48 * 1024 * 1024);

    // The picture of `file` at `size` (logical points) and `devicePixelRatio`, painted on first
    // request; the file's path, date and graph size tell versions apart.
    QPixmap pixmap(const WorkflowFile& file, QSize size, qreal devicePixelRatio);
    qsizetype count() const { return m_cache.count(); }

    static std::shared_ptr<WorkflowThumbnailCache> shared();

private:
    QCache<QString, QPixmap> m_cache;
};

// The thumbnail area of a workflow card; draws through the cache it is given (none: freshly).
class WorkflowThumbnail : public QWidget {
    Q_OBJECT
public:
    WorkflowThumbnail(WorkflowFile file, std::shared_ptr<WorkflowThumbnailCache> cache, QWidget* parent = nullptr);
    const WorkflowFile& file() const { return m_file; }
    void setFile(WorkflowFile file);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkflowFile m_file;
    std::shared_ptr<WorkflowThumbnailCache> m_cache;
};

} // namespace ostrel
