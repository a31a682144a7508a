#pragma once

// A still picture of a workflow document, or of any rectangle of it: the grid, group frames with
// their label chips, edges with arrow heads and branch labels, and a simplified card per node
// (kind, title, settings summary, detail chips, latest result, comment badge), with the nodes
// that are active at that moment outlined in yellow with a glow. It shows no editor state at all:
// selection, zoom, lock and hover never change a pixel. Where things lie is the model's
// WorkflowCanvasGeometry, so the picture agrees with the live canvas to the point.
//
// Two callers render it off screen at scale 2: the PNG export (the whole document with the latest
// results) and the replay video (one picture per frame, the run as it stood then).
//
//     QImage image = WorkflowCanvasSnapshot::makeImage(bounds.size());
//     QPainter painter(&image);
//     snapshot.paint(painter);
//
// Threads: painting touches no QWidget, QPixmap or QIcon and may run on any thread while a
// QGuiApplication exists (fonts need one). Symbols and grid tiles come from the kit's locked
// tables, so two threads may paint at once and get the same pixels as the GUI thread.
//
// `WorkflowCanvasSnapshotPainter` holds what follows from the document alone (geometry, card
// texts), for a caller that paints many pictures of one document, such as the replay encoder.
// Keeping it only saves time: it keeps each edge's outline and each card's picture, and a kept
// painter and a new one paint the same pixels. One painter may paint on several threads at once
// (what it keeps of card pictures is shared under a lock), as the replay encoder's frame
// workers do.
//
// A picture of a whole large document (the PNG export) is painted by paintImage(): in bands of
// rows on several threads at once, into memory the kernel maps in large pages, with the same
// pixels as one painter over the whole image.

#include "ui/canvas/CanvasFrame.h"
#include "ui/kit/BrandPalette.h"
#include "workflow/executor/WorkflowRunRecords.h"
#include "workflow/model/WorkflowCanvasGeometry.h"
#include "workflow/model/WorkflowDocument.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QString>
#include <QUuid>

#include <mutex>
#include <optional>
#include <vector>

namespace ostrel {

using WorkflowNodeResults = QHash<QUuid, WorkflowNodeResult>;

// The line a card shows for the node's latest result: "← " and the read value in the node's
// format, "→ " and a text, "⚠ " and an error message, or "→ " and a write's progress ("512 B /
// 2.0 KB · 25%", then " · 1.0 KB/s" while it has a rate). None without a result or for ok.
std::optional<QString> snapshotResultText(const WorkflowNode& node, const WorkflowNodeResults& results);

// Where a snapshot card puts its rows, in the card's own points (its top-left corner at 0, 0):
// the icon tile beside the title over the kind's name, then the settings summary (unless empty or
// just the kind's name again), one line per detail chip, and the result line. Other rows below
// the card's fixed height are laid out all the same and cut off by the card's edge; the result
// line is never cut: the rows above it give way, the last first, until it fits, so that a
// picture of a run shows every failure its live canvas shows.
struct SnapshotCardLine {
    enum class Role { title, kindName, summary, chip, result };
    Role role = Role::title;
    QString text; // as drawn: cut to the row's width
    QRectF box;   // one line high; the text sits on its baseline
    bool failed = false; // a result line for an error
};

struct SnapshotCardLayout {
    QRectF card;
    QPointF iconTile; // top-left corner of the 32 × 32 tile
    QList<SnapshotCardLine> lines;
    // The comment badge's circle, when the node has a comment or comment images.
    std::optional<QRectF> commentBadge;
    // Where a result line would start, below the other rows.
    double resultTop = 0;
    // The bottom of the header, below which the summary and the chips follow.
    double headerBottom = 0;

    static SnapshotCardLayout of(const WorkflowNode& node);
    // The layout with the node's result line, if it has one.
    static SnapshotCardLayout of(const WorkflowNode& node, const WorkflowNodeResults& results);
    // Adds the result line below the other rows, taking the place of those it needs room from.
    void addResultLine(const QString& text, bool failed);
};

class WorkflowCanvasSnapshotPainter {
public:
    WorkflowCanvasSnapshotPainter(WorkflowDocument document, ColorScheme scheme);

    // Paints the part of the canvas inside `bounds` (canvas points) with the bounds' top-left
    // corner at the painter's origin, `bounds.size()` points large and opaque. Items wholly
    // outside `bounds` may be left out.
    void paint(QPainter& painter, const QRectF& bounds, const WorkflowNodeResults& results,
               const QSet<QUuid>& activeNodeIds) const;

    // Paints `image` (made by WorkflowCanvasSnapshot::makeImage; its device pixel ratio is the
    // scale) as paint() would with one QPainter over it, pixel for pixel; a large picture is
    // painted in bands of rows on several threads, each band drawing only what reaches it.
    void paintImage(QImage& image, const QRectF& bounds, const WorkflowNodeResults& results,
                    const QSet<QUuid>& activeNodeIds) const;

    const WorkflowCanvasGeometry& geometry() const { return m_drawing.geometry(); }

private:
    // paint(), drawing only the items that reach `visible` (canvas points, within `bounds`).
    void paintPart(QPainter& painter, const QRectF& bounds, const QRectF& visible, const WorkflowNodeResults& results,
                   const QSet<QUuid>& activeNodeIds) const;
    // The layers of a part, bottom to top, in canvas coordinates.
    void paintGroups(QPainter& painter, const QRectF& visible) const;
    void paintEdges(QPainter& painter, const QRectF& bounds, const QRectF& visible) const;
    void paintCards(QPainter& painter, const QRectF& visible, const WorkflowNodeResults& results,
                    const QSet<QUuid>& activeNodeIds) const;
    void paintCard(QPainter& painter, qsizetype index, const WorkflowNodeResults& results, bool active) const;
    // The card with its border, glow and badge, 12 points beyond its frame on every side, at
    // `scale` device pixels per point.
    QImage cardPicture(qsizetype index, const WorkflowNodeResults& results, bool active, double scale) const;

    CanvasDocumentDrawing m_drawing; // the live canvas's paths and chips of the same document
    ColorScheme m_scheme;
    std::vector<SnapshotCardLayout> m_cards; // one per node, in document order, without results
    std::vector<QPainterPath> m_groupOutlines; // each group's dashed frame as an area to fill
    mutable std::mutex m_cardLock;
    mutable QHash<QByteArray, QImage> m_cardPictures;
    mutable qint64 m_cardBytes = 0;
};

struct WorkflowCanvasSnapshot {
    // The scale both callers render at.
    static constexpr double renderScale = 2;

    WorkflowDocument document;
    QRectF bounds;
    WorkflowNodeResults nodeResults;
    QSet<QUuid> activeNodeIds;
    ColorScheme colorScheme = ColorScheme::light;

    // As WorkflowCanvasSnapshotPainter::paint.
    void paint(QPainter& painter) const;

    // Pixels of a picture `size` points large at `scale`: each side times the scale, rounded up.
    static QSize pixelSize(QSizeF size, double scale = renderScale);
    // A picture to paint into: that many pixels at device pixel ratio `scale`, not yet filled.
    // Null when the size is empty or too large for one image. A large one lies in memory that
    // the kernel is asked to map in large pages: a picture of hundreds of megabytes otherwise
    // spends most of its time in faulting in pages of 4 KiB.
    static QImage makeImage(QSizeF size, double scale = renderScale);
    // The whole picture at `scale`; null when makeImage gives none.
    QImage render(double scale = renderScale) const;
};

} // namespace ostrel
