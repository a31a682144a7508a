#include "ui/canvas/CanvasTools.h"

#include "ui/canvas/CanvasViewport.h"
#include "ui/canvas/WorkflowCanvasView.h"
#include "ui/canvas/WorkflowNodeCard.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/ToastCenter.h"
#include "ble/BLEService.h"
#include "ble/Device.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace ostrel {

// ---- Group renaming ------------------------------------------------------------------------------

void GroupLabelField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    emit focusChanged(true);
}

void GroupLabelField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit focusChanged(false);
}

void GroupRenameTool::makeField() {
    m_groupField = new GroupLabelField(m_view.viewport());
    m_groupField->hide();
    m_groupField->setPlaceholderText(groupPlaceholderText);
    drawNothingUnder(m_groupField);
    QObject::connect(m_groupField, &QLineEdit::textEdited, &m_view, [this](const QString& text) { m_draftGroupLabel = text; });
    QObject::connect(m_groupField, &QLineEdit::returnPressed, &m_view, [this] {
        if (m_editingGroupId) commitGroupRename(*m_editingGroupId);
    });
    QObject::connect(m_groupField, &GroupLabelField::focusChanged, &m_view, [this](bool focused) {
        groupLabelFocusChanged(focused, m_editingGroupId.value_or(QUuid()));
    });
}

void GroupRenameTool::placeGroupField() {
    if (!m_editingGroupId) {
        m_groupField->hide();
        return;
    }
    const CanvasFrame& f = m_view.scene().frame();
    const auto it = std::find_if(f.groups().begin(), f.groups().end(),
                                 [&](const CanvasFrame::GroupItem& g) { return g.id == *m_editingGroupId; });
    if (it == f.groups().end() || !it->chip) {
        // The group lost its frame (its members are gone): the edit ends with the field's focus.
        m_groupField->hide();
        return;
    }
    const double z = m_view.effectiveZoom();
    const QRectF content = groupChipContentRect(it->chipRect);
    const QRectF inView(m_view.viewportPointOf(content.topLeft()), content.size() * z);
    QFont font = groupChipFont();
    font.setPixelSize(std::max(1, int(std::lround(10 * z))));
    m_groupField->setFont(font);
    m_groupField->setTextMargins(0, 0, 0, 0);
    m_groupField->setGeometry(inView.toAlignedRect());
    m_groupField->show();
    m_groupField->raise();
}

void GroupRenameTool::beginGroupRename(const QUuid& groupId) {
    if (m_view.isLocked()) return;
    // Another group's name being edited is committed first, so its text is never lost.
    if (m_editingGroupId && *m_editingGroupId != groupId) commitGroupRename(*m_editingGroupId);
    const auto& groups = m_view.m_doc->value().groups;
    const auto it =
        std::find_if(groups.begin(), groups.end(), [&](const WorkflowGroup& g) { return g.id == groupId; });
    if (it == groups.end()) return;
    m_draftGroupLabel = it->label;
    m_editingGroupId = groupId;
    m_groupField->setText(m_draftGroupLabel);
    m_view.scene().resetFrame();
    placeGroupField();
    m_view.viewport()->update();
    // The field exists from this turn on; the caret goes into it on the next one.
    QPointer<WorkflowCanvasView> self(&m_view);
    QTimer::singleShot(0, &m_view, [self, this, groupId] {
        if (!self || m_editingGroupId != groupId) return;
        m_groupField->setFocus(Qt::OtherFocusReason);
    });
}

void GroupRenameTool::commitGroupRename(const QUuid& groupId) {
    if (m_editingGroupId != groupId) return;
    const QString text = m_draftGroupLabel;
    m_editingGroupId.reset();
    // Losing focus below finds no edit in progress, so the name is committed once.
    m_groupField->clearFocus();
    m_groupField->hide();
    m_view.bloc().renameGroup(groupId, text);
    m_view.scene().resetFrame();
    m_view.viewport()->update();
}

void GroupRenameTool::groupLabelFocusChanged(bool focused, const QUuid& groupId) {
    if (!focused && m_editingGroupId == groupId) commitGroupRename(groupId);
}

// ---- The card menu -------------------------------------------------------------------------------

QMenu* CardMenuTool::makeNodeMenu(const QUuid& id, QWidget* parent) {
    WorkflowBloc& bloc = m_view.bloc();
    const QSet<QUuid> selected = bloc.selectedNodeIds.value();
    const QSet<QUuid> s = selected.contains(id) ? selected : QSet<QUuid>{id};
    const auto& groups = bloc.document.value().groups;
    const bool touched = std::any_of(groups.begin(), groups.end(),
                                     [&](const WorkflowGroup& g) { return g.nodeIds.intersects(s); });
    const bool locked = m_view.isLocked();
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("nodeMenu"));
    // The tool lives as long as its view.
    QPointer<WorkflowCanvasView> self(&m_view);
    QAction* group = menu->addAction(QStringLiteral("Group Selection"), &m_view, [self, this, id] {
        if (!self) return;
        selectForMenuAction(id);
        self->bloc().groupSelection();
    });
    group->setEnabled(!locked && s.size() >= 2 && !touched);
    QAction* ungroup = menu->addAction(QStringLiteral("Ungroup"), &m_view, [self, this, id] {
        if (!self) return;
        selectForMenuAction(id);
        self->bloc().ungroupSelection();
    });
    ungroup->setEnabled(!locked && touched);
    menu->addSeparator();
    QAction* duplicate = menu->addAction(QStringLiteral("Duplicate"), &m_view, [self, this, id] {
        if (self) duplicateFromMenu(id);
    });
    duplicate->setEnabled(!locked);
    QAction* remove = menu->addAction(QStringLiteral("Delete"), &m_view, [self, this, id] {
        if (!self) return;
        selectForMenuAction(id);
        self->bloc().deleteSelection();
    });
    remove->setEnabled(!locked);
    remove->setObjectName(QStringLiteral("destructive"));
    return menu;
}

void CardMenuTool::openNodeMenu(const QUuid& id, QPoint globalPos) {
    QMenu* menu = makeNodeMenu(id, &m_view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

void CardMenuTool::selectForMenuAction(const QUuid& id) {
    if (!m_view.bloc().selectedNodeIds.value().contains(id)) m_view.bloc().selectNode(id);
}

void CardMenuTool::duplicateFromMenu(const QUuid& id) {
    selectForMenuAction(id);
    m_view.bloc().copySelection();
    const WorkflowPasteOutcome outcome = m_view.bloc().pasteFromPasteboard();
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
    const QPointF canvas = m_view.canvasPointAt(event->pos());
    const CanvasFrame& f = m_view.scene().frame();
    // The menu belongs to the card's rounded shape; a handle's circle beyond it has none.
    const CanvasFrame::Hit hit = f.hitTest(canvas);
    if (hit.kind == CanvasFrame::HitKind::node ||
        (hit.kind == CanvasFrame::HitKind::handle && f.nodes()[size_t(hit.item)].frame.contains(canvas))) {
        event->accept();
        openNodeMenu(hit.id, event->globalPos());
        return;
    }
    event->ignore();
}

// ---- Card controls and popovers ------------------------------------------------------------------

QRect CardPopoverTool::globalRectOf(const QUuid& nodeId, NodeCardControl control) {
    const CanvasFrame::NodeItem* item = m_view.scene().nodeItemById(nodeId);
    if (!item) return {};
    const WorkflowNode& node = m_view.scene().frame().drawing().document().nodes[item->index];
    const WorkflowNodeCardLayout l = WorkflowNodeCardLayout::of(node, item->state.result, item->state.running);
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
    const QRectF inView(m_view.viewportPointOf(canvasRect.topLeft()), m_view.viewportPointOf(canvasRect.bottomRight()));
    return QRect(m_view.viewport()->mapToGlobal(inView.topLeft().toPoint()), inView.size().toSize());
}

void CardPopoverTool::closePopover() {
    if (m_popover) m_popover->close();
}

void CardPopoverTool::togglePopover(const QUuid& nodeId, NodeCardControl control,
                                    const std::function<QWidget*()>& content, NodeCardPopover::Placement placement) {
    const bool wasOpenHere = m_popover && m_popoverNode == nodeId && m_popoverControl == control;
    closePopover();
    if (wasOpenHere) return;
    QWidget* widget = content();
    if (!widget) return;
    auto* popover = new NodeCardPopover(widget, globalRectOf(nodeId, control), placement, &m_view);
    m_popover = popover;
    m_popoverNode = nodeId;
    m_popoverControl = control;
    QPointer<WorkflowCanvasView> self(&m_view);
    QObject::connect(popover, &NodeCardPopover::closed, &m_view, [self, this, popover] {
        if (self && m_popover == popover) {
            m_popover = nullptr;
            m_popoverNode = QUuid();
            m_popoverControl = NodeCardControl::none;
        }
    });
    popover->present();
}

void CardPopoverTool::deviceFieldClicked(const QUuid& id) {
    if (m_view.isLocked() || !m_pickers) return;
    const WorkflowNode* node = m_view.scene().nodeById(id);
    if (!node) return;
    const QString selectedMac = node->config->deviceMac;
    QPointer<WorkflowCanvasView> self(&m_view);
    togglePopover(
        id, NodeCardControl::deviceField,
        [&] {
            return m_pickers->makeDevicePicker(selectedMac, [self, this, id](const Device& device) {
                if (!self) return;
                WorkflowNodeCard::deviceSelected(self->bloc(), id, device.mac(), device.name());
                closePopover();
            });
        },
        NodeCardPopover::Placement::below);
}

void CardPopoverTool::characteristicFieldClicked(const QUuid& id) {
    if (m_view.isLocked() || !m_pickers) return;
    const WorkflowNode* node = m_view.scene().nodeById(id);
    if (!node) return;
    // Loaded on every click, opening or closing; the catalogue skips what it has or is loading.
    if (const auto mac = WorkflowNodeCard::upstreamDeviceMac(m_view.bloc(), id)) m_pickers->loadCatalog(*mac);
    const QString selectedUuid = node->config->characteristicUuid;
    QPointer<WorkflowCanvasView> self(&m_view);
    togglePopover(
        id, NodeCardControl::characteristicField,
        [&] {
            return m_pickers->makeCharacteristicPicker(
                WorkflowNodeCard::upstreamDeviceMac(m_view.bloc(), id), selectedUuid,
                [self, this, id](const BLECharacteristic& characteristic) {
                    if (!self) return;
                    WorkflowNodeCard::characteristicSelected(self->bloc(), id, characteristic.uuid());
                    closePopover();
                });
        },
        NodeCardPopover::Placement::below);
}

void CardPopoverTool::commentButtonClicked(const QUuid& id) {
    // Works on a locked canvas too: reading a comment edits nothing.
    const WorkflowNode* node = m_view.scene().nodeById(id);
    if (!node || !WorkflowNodeCard::hasComment(*node->config)) return;
    const WorkflowStepConfig config = *node->config;
    const auto bundle = m_view.bloc().currentFileURL.value();
    togglePopover(
        id, NodeCardControl::commentButton, [&] { return new NodeCommentView(config, bundle); },
        NodeCardPopover::Placement::trailing);
}

bool CardPopoverTool::showHelp(QHelpEvent* event) {
    const QPointF canvas = m_view.canvasPointAt(event->pos());
    const CanvasFrame::Hit hit = m_view.scene().frame().hitTest(canvas);
    QString text;
    if (hit.kind == CanvasFrame::HitKind::node) {
        const auto& item = m_view.scene().frame().nodes()[size_t(hit.item)];
        const WorkflowNode& node = m_view.scene().frame().drawing().document().nodes[item.index];
        const auto l = WorkflowNodeCardLayout::of(node, item.state.result, item.state.running);
        const QPointF local = canvas - item.frame.topLeft();
        if (l.commentButton && l.commentButton->contains(local)) text = WorkflowNodeCard::commentHelp;
        else if (l.triggerBadge && l.triggerBadge->contains(local)) text = WorkflowNodeCard::asyncTriggerHelp;
    }
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), text, m_view.viewport());
    return true;
}

// ---- Drops ---------------------------------------------------------------------------------------

std::optional<WorkflowStepKind> DropTargetTool::droppableKind(const QMimeData* mime, Qt::DropActions actions) const {
    // Only a copy is taken, so a mover never deletes text that added nothing.
    if (m_view.isLocked() || !mime || !(actions & Qt::CopyAction) || !mime->hasText()) return std::nullopt;
    return fromRaw<WorkflowStepKind>(mime->text());
}

void DropTargetTool::setDropTargeted(bool targeted) {
    if (targeted == m_dropTargeted) return;
    m_dropTargeted = targeted;
    m_view.viewport()->update();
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
    setDropTargeted(false);
    const auto kind = droppableKind(event->mimeData(), event->possibleActions());
    if (!kind) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    m_view.bloc().addNode(*kind, droppedCardOrigin(*kind, m_view.canvasPointAt(event->position())));
}

} // namespace ostrel
