#pragma once

// Step kinds dragged from the palette and dropped on the canvas: a drag that carries a step kind's
// raw name as text, offering a copy, lights the canvas up while it is over it (the scene draws
// that) and, dropped, adds a card of that kind centred where it fell. A locked canvas takes none.
// One of the canvas's tools (CanvasTools.h); lives as long as its view.

#include "ui/canvas/CanvasToolContext.h"
#include "workflow/model/WorkflowStepKind.h"

#include <QPointF>
#include <Qt>

#include <optional>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace ostrel {

class DropTargetTool {
public:
    explicit DropTargetTool(const CanvasToolContext& canvas) : m_canvas(canvas) {}

    bool isDropTargeted() const { return m_dropTargeted; }
    void setDropTargeted(bool targeted);
    void dragEnter(QDragEnterEvent* event);
    void dragMove(QDragMoveEvent* event);
    void dragLeave(QDragLeaveEvent* event);
    void drop(QDropEvent* event);
    // Adds a card of `kind` centred at `canvasPoint`, as a drop there does; false while locked.
    bool addStep(WorkflowStepKind kind, QPointF canvasPoint);

private:
    // The kind a drop would add, if the canvas takes it.
    std::optional<WorkflowStepKind> droppableKind(const QMimeData* mime, Qt::DropActions actions) const;

    CanvasToolContext m_canvas;
    bool m_dropTargeted = false;
};

} // namespace ostrel
