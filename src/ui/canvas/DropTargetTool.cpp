/*
 * Turns a drag carrying a step kind's name into a new node on the canvas. Enter, move and drop ask
 * droppableKind() the same question, so what is accepted on the way is judged alike at the end.
 * The highlight flag follows the answer, and addStep() makes the change through the bloc.
 */
#include "ui/canvas/DropTargetTool.h"

#include "ui/canvas/CanvasPlacement.h"
#include "ui/canvas/CanvasScene.h"
#include "ui/canvas/CanvasViewport.h"
#include "workflow/model/WorkflowBloc.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace ostrel {

std::optional<WorkflowStepKind> DropTargetTool::droppableKind(const QMimeData* mime, Qt::DropActions actions) const {
    // Only a copy is taken, so a mover never deletes text that added nothing.
    if (m_canvas.scene.isLocked() || !mime || !(actions & Qt::CopyAction) || !mime->hasText()) return std::nullopt;
    return fromRaw<WorkflowStepKind>(mime->text());
}

void DropTargetTool::setDropTargeted(bool targeted) {
    // Move events come in streams; only a change of state repaints.
    if (targeted == m_dropTargeted) return;
    m_dropTargeted = targeted;
    m_canvas.placement.viewport().update();
}

void DropTargetTool::dragEnter(QDragEnterEvent* event) {
    if (droppableKind(event->mimeData(), event->possibleActions())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        setDropTargeted(true);
    } else {
        event->ignore();
    }
}

void DropTargetTool::dragMove(QDragMoveEvent* event) {
    // Asked again on each move, as the lock or the offered actions can change during a drag.
    const bool takes = droppableKind(event->mimeData(), event->possibleActions()).has_value();
    if (takes) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    setDropTargeted(takes);
}

void DropTargetTool::dragLeave(QDragLeaveEvent* event) {
    setDropTargeted(false);
    event->accept();
}

void DropTargetTool::drop(QDropEvent* event) {
    // Cleared first, so a refused drop leaves no highlight either.
    setDropTargeted(false);
    const auto kind = droppableKind(event->mimeData(), event->possibleActions());
    if (!kind) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    addStep(*kind, m_canvas.placement.canvasPointAt(event->position()));
}

bool DropTargetTool::addStep(WorkflowStepKind kind, QPointF canvasPoint) {
    // Checked here too, since callers can add a step without a drag.
    if (m_canvas.scene.isLocked()) return false;
    m_canvas.bloc.addNode(kind, droppedCardOrigin(kind, canvasPoint));
    return true;
}

} // namespace ostrel
