/*
 * Holds which card has the keyboard's focus, turns keys into moves of it and rings that card. A
 * key runs from keyPress through moveTo, which sets the focus, scrolls the card into view and
 * selects it in the bloc. A selection change from there or elsewhere comes back through follow,
 * which moves the focus only if it lies outside the selection. m_focused is written by setFocused
 * alone and may name a card the current drawing lacks, so readers go through focusedNode.
 * placeRing derives the ring afresh from the present state and can be called at any time.
 */
#include "ui/canvas/CanvasKeyboard.h"

#include "ui/canvas/CanvasFrame.h"
#include "ui/canvas/CanvasPlacement.h"
#include "ui/canvas/CanvasScene.h"
#include "ui/kit/FocusRingOverlay.h"
#include "workflow/model/WorkflowBloc.h"

#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {

// Cards whose tops lie closer than this (canvas points) read as one row.
constexpr double rowTolerance = 40;
// The ring lies this far outside the card (view points), clear of the selected card's border.
constexpr int ringOutset = 4;

} // namespace

CanvasKeyboard::CanvasKeyboard(WorkflowBloc& bloc, CanvasScene& scene, const CanvasPlacement& placement, Links links)
    : m_bloc(bloc), m_scene(scene), m_placement(placement), m_links(std::move(links)),
      m_selection(std::make_unique<RxObservedValue<QSet<QUuid>>>(bloc.selectedNodeIds)) {
    connect(m_selection.get(), &RxObservedValueBase::changed, this, [this] {
        // follow comes first so that the ring goes to the new card. The second call is needed
        // because setFocused places the ring only when the card changes.
        follow();
        placeRing();
    });
    m_ring = new FocusRingOverlay(&m_placement.viewport(), 0);
    m_ring->setObjectName(QStringLiteral("canvasFocusRing"));
}

CanvasKeyboard::~CanvasKeyboard() = default;

// ---- Cards ---------------------------------------------------------------------------------------

QRectF CanvasKeyboard::cardRect(const QUuid& id) const {
    const WorkflowCanvasGeometry& geometry = m_scene.drawing()->geometry();
    const qsizetype index = geometry.lookup().indexOf(id);
    // Guards against an unknown id and against an index beyond the frames. The null rectangle
    // returned here is what nearest tests for.
    if (index < 0 || size_t(index) >= geometry.nodeFrames().size()) return {};
    return geometry.nodeFrames()[size_t(index)];
}

QList<QUuid> CanvasKeyboard::readingOrder() const {
    // Asked for every item a screen reader walks: kept for the drawing it was made from.
    const CanvasDocumentDrawingPtr& drawing = m_scene.drawing();
    // Comparing pointers is enough because m_orderDrawing shares ownership of the old drawing:
    // while it is held, no new drawing can take its address.
    if (drawing == m_orderDrawing) return m_order;
    const WorkflowCanvasGeometry& geometry = drawing->geometry();
    const QList<WorkflowNode>& nodes = geometry.document().nodes;
    struct Card {
        QUuid id;
        QRectF frame;
        double rowTop = 0;
    };
    std::vector<Card> cards;
    for (qsizetype i = 0; i < nodes.size() && size_t(i) < geometry.nodeFrames().size(); ++i)
        cards.push_back({nodes[i].id, geometry.nodeFrames()[size_t(i)]});
    std::stable_sort(cards.begin(), cards.end(), [](const Card& a, const Card& b) { return a.frame.top() < b.frame.top(); });
    // A row begins with its topmost card and takes every card whose top is near it.
    double rowTop = -std::numeric_limits<double>::infinity();
    for (Card& card : cards) {
        // Measured from the row's first card, not the previous one, so a staircase of cards cannot
        // grow into one endless row. Tops 0, 30, 45 and 90 give rows at 0 (with 30), 45 and 90. A
        // difference of exactly 40 still joins, and the infinite start makes the first card open a
        // row.
        if (card.frame.top() - rowTop > rowTolerance) rowTop = card.frame.top();
        card.rowTop = rowTop;
    }
    // Cards of one row share the same rowTop, so their small height differences no longer matter.
    // The stable sort leaves cards with equal left edges in order of their tops.
    std::stable_sort(cards.begin(), cards.end(), [](const Card& a, const Card& b) {
        return a.rowTop != b.rowTop ? a.rowTop < b.rowTop : a.frame.left() < b.frame.left();
    });
    QList<QUuid> order;
    for (const Card& card : cards) order << card.id;
    m_orderDrawing = drawing;
    m_order = order;
    return order;
}

// Scores each card that lies ahead by the distance between centres and takes the lowest; none
// ahead gives nullopt. Moving right, a level card 300 ahead and 20 lower scores 300 + 2 × 20 =
// 340, and beats one 50 ahead and 200 lower that is not level, at 1000000 + 50 + 400.
std::optional<QUuid> CanvasKeyboard::nearest(const QUuid& from, Direction direction) const {
    const QRectF origin = cardRect(from);
    if (origin.isNull()) return std::nullopt;
    const bool horizontal = direction == Direction::left || direction == Direction::right;
    const double sign = (direction == Direction::right || direction == Direction::down) ? 1 : -1;
    std::optional<QUuid> best;
    double bestScore = std::numeric_limits<double>::infinity();
    for (const QUuid& id : readingOrder()) {
        if (id == from) continue;
        const QRectF r = cardRect(id);
        const QPointF d = r.center() - origin.center();
        const double along = sign * (horizontal ? d.x() : d.y());
        const double across = std::abs(horizontal ? d.y() : d.x());
        // Drops cards behind the focused one and those whose centre is practically in line with it
        // across the move.
        if (along <= 0.5) continue;
        // Cards level with the focused one (their extents overlap across the move) come first;
        // among the rest, the distance across the move counts twice.
        const bool level = horizontal ? (r.bottom() > origin.top() && r.top() < origin.bottom())
                                      : (r.right() > origin.left() && r.left() < origin.right());
        const double score = (level ? 0 : 1e6) + along + 2 * across;
        // Strictly less, so of two equal scores the card earlier in reading order wins.
        if (score < bestScore) {
            bestScore = score;
            best = id;
        }
    }
    return best;
}

// ---- Focus ---------------------------------------------------------------------------------------

std::optional<QUuid> CanvasKeyboard::focusedNode() const {
    // A card missing from the drawing reads as no focus, but m_focused is not cleared here, so the
    // focus returns if the card does.
    if (m_focused && m_scene.drawing()->geometry().lookup().contains(*m_focused)) return m_focused;
    return std::nullopt;
}

bool CanvasKeyboard::hasFocus() const { return m_placement.widget().hasFocus(); }

void CanvasKeyboard::setFocused(std::optional<QUuid> id) {
    // Stops repeated signals when the focus is set to the card it is already on.
    if (id == m_focused) return;
    m_focused = id;
    placeRing();
    emit focusedNodeChanged();
}

void CanvasKeyboard::follow() {
    const QSet<QUuid> selected = m_bloc.selectedNodeIds.value();
    std::optional<QUuid> focused = focusedNode();
    // With nothing selected, or with the focus inside the selection, the focus stays. Otherwise it
    // goes to the primary selected card, or failing that to the first selected one in reading
    // order. If focus is on A and B and C become selected with C primary, it goes to C.
    if (!selected.isEmpty() && !(focused && selected.contains(*focused))) {
        const std::optional<QUuid> primary = m_bloc.selectedNodeId.value();
        focused.reset();
        if (primary && selected.contains(*primary)) {
            // Not checked against the drawing: a card selected before it is drawn is remembered,
            // and focusedNode reports it once the drawing has it.
            focused = primary;
        } else {
            for (const QUuid& id : readingOrder())
                if (selected.contains(id)) {
                    focused = id;
                    break;
                }
        }
    }
    setFocused(focused);
}

void CanvasKeyboard::focusIn(Qt::FocusReason reason) {
    // Catches up with the selection first, so the first card is taken only when no selected or
    // earlier card can have the focus.
    follow();
    if (!focusedNode()) {
        const QList<QUuid> order = readingOrder();
        if (!order.isEmpty()) {
            // Coming in by Tab selects the card the focus lands on, as a click on it would.
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) moveTo(order.first(), false);
            else setFocused(order.first());
        }
    }
    if (const auto id = focusedNode(); id && m_links.reveal) m_links.reveal(cardRect(*id));
    placeRing();
    // Sent on each entry, even with the card unchanged, so a listener can hear it twice when
    // setFocused has already sent it.
    emit focusedNodeChanged();
}

// m_focused is kept, so coming back finds the same card.
void CanvasKeyboard::focusOut() { placeRing(); }

void CanvasKeyboard::focusCard(const QUuid& id) {
    if (!m_scene.drawing()->geometry().lookup().contains(id)) return;
    setFocused(id);
    if (m_links.reveal) m_links.reveal(cardRect(id));
}

void CanvasKeyboard::activate(const QUuid& id) {
    if (!m_scene.drawing()->geometry().lookup().contains(id)) return;
    moveTo(id, false);
}

void CanvasKeyboard::moveTo(const QUuid& id, bool extend) {
    // The focus moves before the selection does, so when follow runs for that selection it finds
    // the focus already inside and leaves it. On a locked canvas the focus and the scrolling still
    // happen.
    setFocused(id);
    if (m_links.reveal) m_links.reveal(cardRect(id));
    if (m_scene.isLocked()) return;
    if (!extend) m_bloc.selectNode(id);
    else if (!m_bloc.selectedNodeIds.value().contains(id)) m_bloc.toggleNodeSelection(id);
}

bool CanvasKeyboard::keyPress(QKeyEvent* event) {
    // Keys of the number pad carry this modifier, and so do the arrow keys on macOS; left in, it
    // would make them look like an unknown combination.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool shift = mods == Qt::ShiftModifier;
    // Only bare keys and Shift alone are handled. Ctrl+Shift, for one, equals neither and goes
    // back to the view unused.
    if (mods != Qt::NoModifier && !shift) return false;
    const QList<QUuid> order = readingOrder();
    // Also guards first() and last() below, which need a non-empty list.
    if (order.isEmpty()) return false;
    const std::optional<QUuid> focused = focusedNode();

    std::optional<QUuid> target;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (!focused) {
            target = order.first();
            break;
        }
        const Direction d = event->key() == Qt::Key_Left    ? Direction::left
                            : event->key() == Qt::Key_Right ? Direction::right
                            : event->key() == Qt::Key_Up    ? Direction::up
                                                            : Direction::down;
        target = nearest(*focused, d);
        if (!target) {
            // At the edge: the focus stays, and the key is spent rather than scrolling the view.
            placeRing();
            return true;
        }
        break;
    }
    case Qt::Key_Home: target = order.first(); break;
    case Qt::Key_End: target = order.last(); break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (shift) return false;
        if (!focused) return false;
        m_placement.widget().window()->setAttribute(Qt::WA_KeyboardFocusChange);
        activate(*focused);
        return true;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        // F10 counts only with Shift and the menu key only without it: the two sides differ for
        // plain F10 and for Shift with the menu key, and both are refused.
        if ((event->key() == Qt::Key_F10) != shift || !focused) return false;
        if (m_links.openMenu) {
            const QRectF r = cardRect(*focused);
            m_links.openMenu(*focused, m_placement.viewportPointOf(r.center()).toPoint());
        }
        return true;
    default: return false;
    }
    // The keys moved the focus: the ring shows from now on, as it does for Tab.
    m_placement.widget().window()->setAttribute(Qt::WA_KeyboardFocusChange);
    moveTo(*target, shift);
    // Needed when the target already had the focus, as for Home on the first card: setFocused then
    // returns early, yet the ring may have to appear.
    placeRing();
    return true;
}

// ---- The ring ------------------------------------------------------------------------------------

bool CanvasKeyboard::isRingShown() const { return m_ring && m_ring->isVisible(); }

void CanvasKeyboard::placeRing() {
    // m_ring is a QPointer and turns null if the overlay is destroyed elsewhere.
    if (!m_ring) return;
    QWidget& view = m_placement.widget();
    if (!hasFocus() || !view.window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        m_ring->hide();
        return;
    }
    QWidget& viewport = m_placement.viewport();
    QRect ring;
    qreal radius = 0;
    if (const auto id = focusedNode()) {
        const QRectF card = cardRect(*id);
        const double zoom = m_placement.effectiveZoom();
        // The card in view points: 200 × 80 at zoom 0.5 is shown as 100 × 40, and the outset of 4
        // on each side makes the ring 108 × 48 when the card sits on whole points.
        const QRectF shown(m_placement.viewportPointOf(card.topLeft()), card.size() * zoom);
        ring = shown.toAlignedRect().adjusted(-ringOutset, -ringOutset, ringOutset, ringOutset);
        // The card's radius scales with the zoom but the outset does not, so the ring's corners
        // stay parallel to the card's.
        radius = CanvasFrame::cardCornerRadius * zoom + ringOutset;
    } else {
        ring = viewport.rect();
    }
    // Shape and place are set before the ring is shown, so it does not appear at its old position.
    m_ring->setRadius(radius);
    m_ring->setGeometry(ring);
    m_ring->show();
    // Under the floating controls, over the drawing.
    m_ring->lower();
}

} // namespace ostrel
