/*
 * Handles what happens on a card or group chip beyond dragging: a group's name is edited in a line
 * edit laid over its chip, a card gets a context menu, its fields open popovers, and its button
 * and badge show tool tips. The tools share m_canvas: placement converts between canvas and
 * viewport points, the scene supplies the frame and the lock, and edits go to the bloc. The rename
 * keeps its state in m_editingGroupId and m_draftGroupLabel, and makeField has to run before the
 * methods that place or fill the field. One popover at most is tracked, together with the node and
 * control it belongs to.
 */
#include "ui/canvas/CanvasTools.h"

#include "ui/canvas/CanvasPlacement.h"
#include "ui/canvas/WorkflowNodeCard.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/ToastCenter.h"
#include "ble/BLEService.h"
#include "ble/Device.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace ostrel {

// ---- Group renaming ------------------------------------------------------------------------------

void GroupLabelField::focusInEvent(QFocusEvent* event) {
    // The line edit handles the event first, so listeners of focusChanged, which may commit and
    // hide the field, run after it is done.
    QLineEdit::focusInEvent(event);
    emit focusChanged(true);
}

void GroupLabelField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit focusChanged(false);
}

void GroupRenameTool::makeField() {
    // One field serves every group in turn. As a child of the viewport it is placed in viewport
    // coordinates and deleted with it.
    m_groupField = new GroupLabelField(&m_canvas.placement.viewport());
    m_groupField->hide();
    m_groupField->setPlaceholderText(groupPlaceholderText);
    drawNothingUnder(m_groupField);
    // textEdited reports typing but not setText, so beginGroupRename has to set the draft itself.
    QObject::connect(m_groupField, &QLineEdit::textEdited, &m_canvas.placement.widget(), [this](const QString& text) { m_draftGroupLabel = text; });
    QObject::connect(m_groupField, &QLineEdit::returnPressed, &m_canvas.placement.widget(), [this] {
        if (m_editingGroupId) commitGroupRename(*m_editingGroupId);
    });
    // With no edit in progress a null id is passed on. It matches nothing, because an empty
    // m_editingGroupId equals no id, so nothing is committed.
    QObject::connect(m_groupField, &GroupLabelField::focusChanged, &m_canvas.placement.widget(), [this](bool focused) {
        groupLabelFocusChanged(focused, m_editingGroupId.value_or(QUuid()));
    });
}

// Fits the field to the chip as the current frame and zoom have it. The geometry is computed once
// per call, so it has to be called again when either changes.
void GroupRenameTool::placeGroupField() {
    if (!m_editingGroupId) {
        m_groupField->hide();
        return;
    }
    const CanvasFrame& f = m_canvas.scene.frame();
    const auto it = std::find_if(f.groups().begin(), f.groups().end(),
                                 [&](const CanvasFrame::GroupItem& g) { return g.id == *m_editingGroupId; });
    if (it == f.groups().end() || !it->chip) {
        // The group lost its frame (its members are gone): the edit ends with the field's focus.
        m_groupField->hide();
        return;
    }
    const double z = m_canvas.placement.effectiveZoom();
    const QRectF content = groupChipContentRect(it->chipRect);
    // The corner is mapped to the viewport and the size scaled by the zoom; toAlignedRect below
    // then rounds outwards, so no edge of the content is cut off.
    const QRectF inView(m_canvas.placement.viewportPointOf(content.topLeft()), content.size() * z);
    QFont font = groupChipFont();
    // The text scales with the chip: at zoom 1.5 it is 15 pixels high. A zoom of 0.04 would round
    // to 0, which Qt refuses as a pixel size, hence the minimum of 1.
    font.setPixelSize(std::max(1, int(std::lround(10 * z))));
    m_groupField->setFont(font);
    m_groupField->setTextMargins(0, 0, 0, 0);
    m_groupField->setGeometry(inView.toAlignedRect());
    m_groupField->show();
    m_groupField->raise();
}

void GroupRenameTool::beginGroupRename(const QUuid& groupId) {
    if (m_canvas.scene.isLocked()) return;
    // Another group's name being edited is committed first, so its text is never lost.
    if (m_editingGroupId && *m_editingGroupId != groupId) commitGroupRename(*m_editingGroupId);
    // Looked up after the commit above, which edits the document, so the label read below is the
    // current one.
    const auto& groups = m_canvas.scene.document().groups;
    const auto it =
        std::find_if(groups.begin(), groups.end(), [&](const WorkflowGroup& g) { return g.id == groupId; });
    if (it == groups.end()) return;
    m_draftGroupLabel = it->label;
    m_editingGroupId = groupId;
    m_groupField->setText(m_draftGroupLabel);
    // placeGroupField takes the chip's rectangle from scene.frame(), so the frame is reset before
    // it runs.
    m_canvas.scene.resetFrame();
    placeGroupField();
    m_canvas.placement.viewport().update();
    // The field exists from this turn on; the caret goes into it on the next one.
    QPointer<QWidget> self(&m_canvas.placement.widget());
    // By the next turn the edit may have been committed or have moved to another group; the id
    // check keeps the focus from going to a field that no longer belongs to this edit.
    QTimer::singleShot(0, &m_canvas.placement.widget(), [self, this, groupId] {
        if (!self || m_editingGroupId != groupId) return;
        m_groupField->setFocus(Qt::OtherFocusReason);
    });
}

// Return, loss of focus and the start of another rename all end here. Whichever comes first clears
// the id, so a later call for the same edit returns at once.
void GroupRenameTool::commitGroupRename(const QUuid& groupId) {
    if (m_editingGroupId != groupId) return;
    const QString text = m_draftGroupLabel;
    m_editingGroupId.reset();
    // Losing focus below finds no edit in progress, so the name is committed once.
    m_groupField->clearFocus();
    m_groupField->hide();
    m_canvas.bloc.renameGroup(groupId, text);
    m_canvas.scene.resetFrame();
    m_canvas.placement.viewport().update();
}

// Gaining focus needs no action; losing it commits, so clicking elsewhere keeps the typed name.
void GroupRenameTool::groupLabelFocusChanged(bool focused, const QUuid& groupId) {
    if (!focused && m_editingGroupId == groupId) commitGroupRename(groupId);
}

// ---- The card menu -------------------------------------------------------------------------------

QMenu* CardMenuTool::makeNodeMenu(const QUuid& id, QWidget* parent) {
    WorkflowBloc& bloc = m_canvas.bloc;
    const QSet<QUuid> selected = bloc.selectedNodeIds.value();
    // The cards the actions will work on, found without touching the selection while the menu is
    // merely open. With A and B selected, a menu on A covers both, while one on C covers C alone.
    // selectForMenuAction follows the same rule when an action is chosen.
    const QSet<QUuid> s = selected.contains(id) ? selected : QSet<QUuid>{id};
    const auto& groups = bloc.document.value().groups;
    // True when at least one of these cards is already in a group: that allows Ungroup and rules
    // out grouping.
    const bool touched = std::any_of(groups.begin(), groups.end(),
                                     [&](const WorkflowGroup& g) { return g.nodeIds.intersects(s); });
    const bool locked = m_canvas.scene.isLocked();
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("nodeMenu"));
    // The tool lives as long as its view.
    QPointer<QWidget> self(&m_canvas.placement.widget());
    QAction* group = menu->addAction(QStringLiteral("Group Selection"), &m_canvas.placement.widget(), [self, this, id] {
        if (!self) return;
        selectForMenuAction(id);
        m_canvas.bloc.groupSelection();
    });
    // Worked out once, as the menu is built; a menu kept open does not follow later changes of the
    // lock or the selection.
    group->setEnabled(!locked && s.size() >= 2 && !touched);
    QAction* ungroup = menu->addAction(QStringLiteral("Ungroup"), &m_canvas.placement.widget(), [self, this, id] {
        if (!self) return;
        selectForMenuAction(id);
        m_canvas.bloc.ungroupSelection();
    });
    ungroup->setEnabled(!locked && touched);
    menu->addSeparator();
    QAction* duplicate = menu->addAction(QStringLiteral("Duplicate"), &m_canvas.placement.widget(), [self, this, id] {
        if (self) duplicateFromMenu(id);
    });
    duplicate->setEnabled(!locked);
    QAction* remove = menu->addAction(QStringLiteral("Delete"), &m_canvas.placement.widget(), [self, this, id] {
        if (!self) return;
        selectForMenuAction(id);
        m_canvas.bloc.deleteSelection();
    });
    remove->setEnabled(!locked);
    remove->setObjectName(QStringLiteral("destructive"));
    return menu;
}

void CardMenuTool::openNodeMenu(const QUuid& id, QPoint globalPos) {
    QMenu* menu = makeNodeMenu(id, &m_canvas.placement.widget());
    // popup returns at once and leaves the menu open, so nobody here is left to delete it; it
    // deletes itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

// A card that is part of the selection leaves it as it is, so the action reaches all the selected
// cards.
void CardMenuTool::selectForMenuAction(const QUuid& id) {
    if (!m_canvas.bloc.selectedNodeIds.value().contains(id)) m_canvas.bloc.selectNode(id);
}

// Duplicating is a copy followed by a paste, so it goes through the pasteboard. The two outcomes
// that add nothing tell the user why; a successful paste needs no message.
void CardMenuTool::duplicateFromMenu(const QUuid& id) {
    selectForMenuAction(id);
    m_canvas.bloc.copySelection();
    const WorkflowPasteOutcome outcome = m_canvas.bloc.pasteFromPasteboard();
    switch (outcome.kind) {
    case WorkflowPasteOutcome::Kind::nothingToPaste:
        ToastCenter::shared()->show(QStringLiteral("Nothing to duplicate."), QStringLiteral("doc.on.clipboard"));
        break;
    case WorkflowPasteOutcome::Kind::onlyStartNodes:
        ToastCenter::shared()->show(
            QStringLiteral("Start nodes can't be duplicated — each workflow has exactly one."),
            QStringLiteral("exclamationmark.triangle.fill"));
        break;
    case WorkflowPasteOutcome::Kind::pasted: break;
    }
}

void CardMenuTool::contextMenu(QContextMenuEvent* event) {
    const QPointF canvas = m_canvas.placement.canvasPointAt(event->pos());
    const CanvasFrame& f = m_canvas.scene.frame();
    // The menu belongs to the card's rounded shape; a handle's circle beyond it has none.
    const CanvasFrame::Hit hit = f.hitTest(canvas);
    // A handle may overlap its card. Where the handle is hit inside the card's frame the menu
    // still opens; on the part that sticks out it does not.
    if (hit.kind == CanvasFrame::HitKind::node ||
        (hit.kind == CanvasFrame::HitKind::handle && f.nodes()[size_t(hit.item)].frame.contains(canvas))) {
        event->accept();
        openNodeMenu(hit.id, event->globalPos());
        return;
    }
    // An ignored event goes on to the parent widget, which may offer a menu of its own.
    event->ignore();
}

// ---- Card controls and popovers ------------------------------------------------------------------

QRect CardPopoverTool::globalRectOf(const QUuid& nodeId, NodeCardControl control) {
    const CanvasFrame::NodeItem* item = m_canvas.scene.nodeItemById(nodeId);
    if (!item) return {};
    // The index counts within the document the frame was drawn from, so the node is taken from
    // there and not from the bloc's document.
    const WorkflowNode& node = m_canvas.scene.frame().drawing().document().nodes[item->index];
    // The result and running state are the frame's own, so that the layout matches the card on
    // screen.
    const WorkflowNodeCardLayout l = WorkflowNodeCardLayout::of(node, item->state.result, item->state.running);
    // Stays empty for a control this card does not have; the result is then a rectangle of no size
    // at the card's top-left corner.
    QRectF local;
    switch (control) {
    case NodeCardControl::deviceField:
        if (l.deviceField) local = l.deviceField->rect;
        break;
    case NodeCardControl::characteristicField:
        if (l.characteristicField) local = l.characteristicField->rect;
        break;
    case NodeCardControl::commentButton:
        if (l.commentButton) local = *l.commentButton;
        break;
    case NodeCardControl::none: break;
    }
    const QRectF canvasRect = local.translated(item->frame.topLeft());
    // Mapping both corners carries the zoom into the size: a field 180 wide covers 270 pixels at
    // zoom 1.5.
    const QRectF inView(m_canvas.placement.viewportPointOf(canvasRect.topLeft()), m_canvas.placement.viewportPointOf(canvasRect.bottomRight()));
    return QRect(m_canvas.placement.viewport().mapToGlobal(inView.topLeft().toPoint()), inView.size().toSize());
}

void CardPopoverTool::closePopover() {
    if (m_popover) m_popover->close();
}

void CardPopoverTool::togglePopover(const QUuid& nodeId, NodeCardControl control,
                                    const std::function<QWidget*()>& content, NodeCardPopover::Placement placement) {
    // Read before closing, because the closed handler below clears the node and control. A second
    // click on the same control thus only closes its popover, while a click on another control
    // closes the old one and opens the new.
    const bool wasOpenHere = m_popover && m_popoverNode == nodeId && m_popoverControl == control;
    closePopover();
    if (wasOpenHere) return;
    // The content is built only when a popover is going to open; a null widget means there is
    // nothing to show.
    QWidget* widget = content();
    if (!widget) return;
    auto* popover = new NodeCardPopover(widget, globalRectOf(nodeId, control), placement, &m_canvas.placement.widget());
    m_popover = popover;
    m_popoverNode = nodeId;
    m_popoverControl = control;
    QPointer<QWidget> self(&m_canvas.placement.widget());
    QObject::connect(popover, &NodeCardPopover::closed, &m_canvas.placement.widget(), [self, this, popover] {
        // A closed signal that arrives late from an earlier popover must not wipe the state of the
        // one that replaced it.
        if (self && m_popover == popover) {
            m_popover = nullptr;
            m_popoverNode = QUuid();
            m_popoverControl = NodeCardControl::none;
        }
    });
    // Shown last, once the state and the closed handler are in place.
    popover->present();
}

void CardPopoverTool::deviceFieldClicked(const QUuid& id) {
    if (m_canvas.scene.isLocked() || !m_pickers) return;
    const WorkflowNode* node = m_canvas.scene.nodeById(id);
    if (!node) return;
    // A copy, so the picker does not depend on the node pointer after togglePopover has closed an
    // earlier popover.
    const QString selectedMac = node->config->deviceMac;
    QPointer<QWidget> self(&m_canvas.placement.widget());
    togglePopover(
        id, NodeCardControl::deviceField,
        [&] {
            // The outer lambda may capture by reference because togglePopover calls it before
            // returning. The inner one runs on a later choice, so it holds the id by value and
            // checks that the view still exists.
            return m_pickers->makeDevicePicker(selectedMac, [self, this, id](const Device& device) {
                if (!self) return;
                // The device is read and stored before the popover that holds the picker is
                // closed.
                WorkflowNodeCard::deviceSelected(m_canvas.bloc, id, device.mac(), device.name());
                closePopover();
            });
        },
        NodeCardPopover::Placement::below);
}

void CardPopoverTool::characteristicFieldClicked(const QUuid& id) {
    if (m_canvas.scene.isLocked() || !m_pickers) return;
    const WorkflowNode* node = m_canvas.scene.nodeById(id);
    if (!node) return;
    // Loaded on every click, opening or closing; the catalogue skips what it has or is loading.
    if (const auto mac = WorkflowNodeCard::upstreamDeviceMac(m_canvas.bloc, id)) m_pickers->loadCatalog(*mac);
    const QString selectedUuid = node->config->characteristicUuid;
    QPointer<QWidget> self(&m_canvas.placement.widget());
    togglePopover(
        id, NodeCardControl::characteristicField,
        [&] {
            return m_pickers->makeCharacteristicPicker(
                WorkflowNodeCard::upstreamDeviceMac(m_canvas.bloc, id), selectedUuid,
                [self, this, id](const BLECharacteristic& characteristic) {
                    if (!self) return;
                    WorkflowNodeCard::characteristicSelected(m_canvas.bloc, id, characteristic.uuid());
                    closePopover();
                });
        },
        NodeCardPopover::Placement::below);
}

void CardPopoverTool::commentButtonClicked(const QUuid& id) {
    // Works on a locked canvas too: reading a comment edits nothing.
    const WorkflowNode* node = m_canvas.scene.nodeById(id);
    if (!node || !WorkflowNodeCard::hasComment(*node->config)) return;
    // Copied for the same reason as the device picker's address: the view is built after an
    // earlier popover has been closed.
    const WorkflowStepConfig config = *node->config;
    const auto bundle = m_canvas.bloc.currentFileURL.value();
    togglePopover(
        id, NodeCardControl::commentButton, [&] { return new NodeCommentView(config, bundle); },
        NodeCardPopover::Placement::trailing);
}

bool CardPopoverTool::showHelp(QHelpEvent* event) {
    const QPointF canvas = m_canvas.placement.canvasPointAt(event->pos());
    const CanvasFrame::Hit hit = m_canvas.scene.frame().hitTest(canvas);
    QString text;
    if (hit.kind == CanvasFrame::HitKind::node) {
        const auto& item = m_canvas.scene.frame().nodes()[size_t(hit.item)];
        const WorkflowNode& node = m_canvas.scene.frame().drawing().document().nodes[item.index];
        const auto l = WorkflowNodeCardLayout::of(node, item.state.result, item.state.running);
        // Layout rectangles are relative to the card: with the card at (100, 50), a pointer at
        // (280, 60) becomes (180, 10).
        const QPointF local = canvas - item.frame.topLeft();
        if (l.commentButton && l.commentButton->contains(local)) text = WorkflowNodeCard::commentHelp;
        else if (l.triggerBadge && l.triggerBadge->contains(local)) text = WorkflowNodeCard::asyncTriggerHelp;
    }
    // Away from the button and the badge, a tip still showing is hidden and the event is left for
    // others; false tells the caller that no help was given.
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), text, &m_canvas.placement.viewport());
    return true;
}

} // namespace ostrel
