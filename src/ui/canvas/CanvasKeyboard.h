#pragma once

// The canvas in the keyboard's hands. Tab reaches the canvas (a click still takes no focus) and
// puts the focus on a card: the selected one, or, with none selected, the first card in reading
// order (rows top to bottom, each left to right), which Tab then selects as a click on it would.
// Within the canvas, as in the platform's lists:
// - the arrow keys move to the nearest card in their direction and select it alone; with Shift
//   they add it to the selection (as a Shift-click adds a card); Home and End go to the first and
//   the last card in reading order;
// - Space and Return select the focused card alone, as a click on it does;
// - the menu key (or Shift+F10) opens the focused card's context menu, as a right click does.
// Tab and Shift+Tab leave the canvas. Delete, copy, paste and the window's other commands are
// the editor's and act on the selection the keys made. A locked canvas lets the focus move over
// its cards but selects nothing, as it refuses clicks on cards.
//
// The focused card follows the selection when something else changes it (a click, a paste, an
// undo). The card with the focus is ringed in the highlight colour once the keys have moved the
// focus in the window (the platform's rule for focus frames); a canvas without cards rings its
// view. The ring lies under the canvas's floating controls.
//
// Main thread only; lives as long as its view.

#include "state/RxObservedValue.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace ostrel {

class CanvasPlacement;
class CanvasDocumentDrawing;
class CanvasScene;
class FocusRingOverlay;
class WorkflowBloc;

class CanvasKeyboard : public QObject {
    Q_OBJECT
public:
    struct Links {
        // Scrolls the view so that a card's rectangle (canvas points) is in view.
        std::function<void(const QRectF&)> reveal;
        // Opens node `id`'s context menu at a point of the viewport.
        std::function<void(const QUuid& id, QPoint viewportPoint)> openMenu;
    };

    CanvasKeyboard(WorkflowBloc& bloc, CanvasScene& scene, const CanvasPlacement& placement, Links links);
    ~CanvasKeyboard() override;

    // The card the keyboard's focus is on (none while the canvas has no card to focus); meant
    // while the canvas has the focus, kept while it has not.
    std::optional<QUuid> focusedNode() const;
    // The document's nodes in reading order.
    QList<QUuid> readingOrder() const;
    // A card's rectangle in canvas points; empty for a node that is not there.
    QRectF cardRect(const QUuid& id) const;

    // The view's key press: true when the keys used it.
    bool keyPress(QKeyEvent* event);
    void focusIn(Qt::FocusReason reason);
    void focusOut();
    // Puts the focus on card `id` (no selection change), scrolled into view.
    void focusCard(const QUuid& id);
    // What a click on card `id` does: selects it alone (not while locked); the focus goes with it.
    void activate(const QUuid& id);
    // Places or hides the ring after the view moved, zoomed, resized or drew a new document.
    void placeRing();
    bool isRingShown() const;

signals:
    // The card with the focus is another one (or none).
    void focusedNodeChanged();

private:
    enum class Direction { left, right, up, down };
    std::optional<QUuid> nearest(const QUuid& from, Direction direction) const;
    // Moves the focus to `id` and selects it (alone, or added with `extend`), not while locked.
    void moveTo(const QUuid& id, bool extend);
    void setFocused(std::optional<QUuid> id);
    // The focused card after a change of selection or document.
    void follow();
    bool hasFocus() const;

    WorkflowBloc& m_bloc;
    CanvasScene& m_scene;
    const CanvasPlacement& m_placement;
    Links m_links;
    std::optional<QUuid> m_focused;
    mutable std::shared_ptr<const CanvasDocumentDrawing> m_orderDrawing;
    mutable QList<QUuid> m_order;
    std::unique_ptr<RxObservedValue<QSet<QUuid>>> m_selection;
    QPointer<FocusRingOverlay> m_ring;
};

} // namespace ostrel
