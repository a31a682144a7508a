/*
 * Shows one row per outside-reaching node, or an empty page when there are none. Changes of the
 * document, the file and the store all lead to refresh, which rebuilds the rows when the node
 * summaries or the presence of a file key changed and then brings the choice controls in line with
 * the store. User actions run the other way: write and remove change the store and the document
 * through the bloc, and the rows follow from what is then observed. What is displayed is read from
 * the mirrors, while actions read the bloc's current values.
 */
#include "ui/editor/permissions/WorkflowPermissionPanel.h"

#include "ui/editor/permissions/GatedNodeSummary.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/ScreenWidgets.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// The option values are the enum's integers, because the control hands the picked value back as a
// number and the row's handler casts it to WorkflowNodePermission. Deleting is not among them,
// since it is no storable decision; the row's trash button does that.
std::vector<BrandSegmentedControl::Option> storedChoiceOptions() {
    return {{int(WorkflowNodePermission::approve), QStringLiteral("Approve")},
            {int(WorkflowNodePermission::skip), QStringLiteral("Skip")}};
}

// Returns a pointer into the document's own node list, so it holds only while that document lives
// and its nodes are left unchanged. Null when no node has the id.
const WorkflowNode* findNode(const WorkflowDocument& document, const QUuid& id) {
    for (const WorkflowNode& node : document.nodes) {
        if (node.id == id) return &node;
    }
    return nullptr;
}

} // namespace

WorkflowPermissionPanel::WorkflowPermissionPanel(std::shared_ptr<WorkflowBloc> bloc, DocumentMirror& doc,
                                                 FileMirror& currentFile, bool locked, WorkflowPermissionStore* store,
                                                 QWidget* parent)
    : QWidget(parent), m_bloc(std::move(bloc)), m_doc(&doc), m_currentFile(&currentFile),
      m_store(store ? store : &WorkflowPermissionStore::shared()), m_locked(locked) {
    setObjectName(QStringLiteral("permissionPanel"));
    m_perms = new RxObservedValue<WorkflowPermissionStore::State>(WorkflowPermissionStore::State(),
                                                                  m_store->relay.asObservable(), this);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_empty = new EmptyStateView(QStringLiteral("checkmark.shield"), QStringLiteral("No permission-gated steps"),
                                 QStringLiteral("This workflow doesn't use any nodes that reach outside the app (HTTP "
                                                "requests, etc.)."),
                                 this);
    m_stack->addWidget(m_empty);

    // All three sources share one slot, since a row's choice depends on the node, the file key and
    // the stored decision together. The widgets that refresh touches must exist before this point.
    connect(m_perms, &RxObservedValueBase::changed, this, &WorkflowPermissionPanel::refresh);
    connect(&doc, &RxObservedValueBase::changed, this, &WorkflowPermissionPanel::refresh);
    connect(&currentFile, &RxObservedValueBase::changed, this, &WorkflowPermissionPanel::refresh);
    refresh();
}

// The flag is kept even while the empty page is up, so a list built later starts out locked.
void WorkflowPermissionPanel::setLocked(bool locked) {
    if (locked == m_locked) return;
    m_locked = locked;
    applyLock();
}

// Does nothing without a list, that is, while no node is gated. Every rebuild makes a new list
// that starts enabled and undimmed, so rebuild has to call this again.
void WorkflowPermissionPanel::applyLock() {
    if (!m_list) return;
    m_list->setEnabled(!m_locked);
    // The rows are dimmed, not the scroll area: an opacity effect on a scroll area does not fade
    // what its viewport shows, so it sits on the content.
    QWidget* content = m_list->widget();
    if (!content) return;
    // The content owns its effect, so a later lock change finds the same one and only moves its
    // opacity, between 0.55 and 1.0.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(content->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(content);
        content->setGraphicsEffect(effect);
    }
    effect->setOpacity(m_locked ? lockedOpacity : 1.0);
}

// Expects an index of zero or more; one past the last row gives a null id, and the two lookups
// below give a null pointer likewise.
QUuid WorkflowPermissionPanel::rowNode(int index) const { return index < m_rows.size() ? m_rows[index].id : QUuid(); }

BrandSegmentedControl* WorkflowPermissionPanel::choiceControl(int index) const {
    return index < m_rows.size() ? m_rows[index].choice.data() : nullptr;
}

QAbstractButton* WorkflowPermissionPanel::deleteButton(int index) const {
    return index < m_rows.size() ? m_rows[index].remove.data() : nullptr;
}

// Falls back to approve in three cases: a mirror is gone, the node is no longer in the document,
// or the store has no decision for it. The store is given the whole node, not just its id, because
// a decision counts only while it matches the node's reach.
WorkflowNodePermission WorkflowPermissionPanel::shownDecision(const QUuid& id) const {
    if (!m_doc || !m_currentFile) return WorkflowNodePermission::approve;
    const WorkflowNode* node = findNode(m_doc->value(), id);
    if (!node) return WorkflowNodePermission::approve;
    return m_store->decision(WorkflowPermissionStore::fileKey(m_currentFile->value()), *node)
        .value_or(WorkflowNodePermission::approve);
}

void WorkflowPermissionPanel::refresh() {
    if (!m_doc || !m_currentFile) return;
    const QList<WorkflowPermissionInfo::GatedNode> gated = WorkflowPermissionInfo::gatedNodes(m_doc->value().nodes);
    const bool hasKey = WorkflowPermissionStore::fileKey(m_currentFile->value()).has_value();
    // A change that leaves the summaries equal keeps the row widgets. Saving an unsaved workflow
    // turns hasKey from false to true and rebuilds to drop the save hint, while going from one
    // saved file to another with equal summaries only re-reads the choices below. The m_built flag
    // forces the first build, when an empty list without a key would equal the fields' starting
    // values.
    if (!m_built || gated != m_shown || hasKey != m_shownHasKey) rebuild(gated, hasKey);
    for (const Row& row : std::as_const(m_rows)) {
        const int shown = int(shownDecision(row.id));
        if (row.choice && row.choice->selection().toInt() != shown) row.choice->setSelection(shown);
    }
}

void WorkflowPermissionPanel::rebuild(const QList<WorkflowPermissionInfo::GatedNode>& gated, bool hasKey) {
    m_built = true;
    m_shown = gated;
    m_shownHasKey = hasKey;
    // The rows and the hint point into the list about to be discarded, so they are dropped before
    // it.
    m_rows.clear();
    m_saveHint = nullptr;
    if (m_list) {
        // The old list leaves the stack now but is destroyed later, because this can run inside a
        // signal from one of its own controls, such as a click on the trash button that changes
        // the document. Deleting at once would destroy the sender while it is still emitting.
        m_stack->removeWidget(m_list);
        m_list->deleteLater();
        m_list = nullptr;
    }
    if (gated.isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }

    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("permissionPanel.list"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The content takes the list's width, so long texts wrap, which matters because there is no
    // horizontal scroll bar.
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(m_list);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    QLabel* introLabel = makeLabel(intro, systemFont(11), brandMuted(), content);
    introLabel->setTextFormat(Qt::PlainText);
    introLabel->setWordWrap(true);
    column->addWidget(introLabel);

    if (!hasKey) {
        auto* hint = new QWidget(content);
        hint->setObjectName(QStringLiteral("permissionPanel.saveHint"));
        auto* line = new QHBoxLayout(hint);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        line->addWidget(new SymbolView(QStringLiteral("info.circle"), 11, QFont::Normal, brandMuted(), hint), 0,
                        Qt::AlignTop);
        QLabel* text = makeLabel(saveHint, systemFont(11), brandMuted(), hint);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        column->addWidget(hint);
        m_saveHint = hint;
    }

    for (const WorkflowPermissionInfo::GatedNode& node : gated) {
        // Copied so that the handlers below capture an id of their own and not a reference into
        // the list being walked.
        const QUuid id = node.id;
        auto* row = new ShapeBackground(content);
        row->setObjectName(QStringLiteral("permissionPanel.row"));
        row->setShape(6, [](const QWidget&) { return withOpacity(brandMuted(), 0.08); });
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(8, 8, 8, 8);
        rowColumn->setSpacing(6);
        rowColumn->addWidget(new GatedNodeSummary(node, row));
        auto* controls = new QHBoxLayout();
        controls->setSpacing(8);
        auto* choice = new BrandSegmentedControl(storedChoiceOptions(), int(shownDecision(id)), BrandButtonSize::small,
                                                 row);
        choice->setMaximumWidth(choiceMaximumWidth);
        connect(choice, &BrandSegmentedControl::selectionChanged, this,
                [this, id](const QVariant& value) { write(id, WorkflowNodePermission(value.toInt())); });
        controls->addWidget(choice, 1, Qt::AlignVCenter);
        controls->addStretch(0);
        auto* trash = new SymbolButton(QStringLiteral("trash"), 13, QFont::Normal, row);
        trash->setObjectName(QStringLiteral("permissionPanel.delete"));
        trash->setColor(systemRed());
        trash->setToolTip(QStringLiteral("Delete this node from the workflow"));
        trash->setAccessibleName(QStringLiteral("Delete"));
        trash->setCursor(Qt::PointingHandCursor);
        connect(trash, &QAbstractButton::clicked, this, [this, id] { remove(id); });
        controls->addWidget(trash, 0, Qt::AlignVCenter);
        rowColumn->addLayout(controls);
        column->addWidget(row);
        // Rows are appended in the order of the gated nodes, which is the index the row accessors
        // use.
        m_rows.append({id, choice, trash});
    }
    column->addStretch(1);
    m_list->setWidget(content);
    m_stack->addWidget(m_list);
    m_stack->setCurrentWidget(m_list);
    // Comes after setWidget, because the dimming is applied to the widget the scroll area holds.
    applyLock();
}

void WorkflowPermissionPanel::write(const QUuid& id, WorkflowNodePermission decision) {
    if (m_locked) return;
    // The decision binds to the node as the bloc holds it now, under the file it has now.
    const WorkflowDocument document = m_bloc->document.value();
    if (const WorkflowNode* node = findNode(document, id))
        m_store->setDecision(decision, WorkflowPermissionStore::fileKey(m_bloc->currentFileURL.value()), *node);
    // Read back at once: without a file nothing was stored and the store stays silent, so the
    // control would otherwise keep showing a choice that is not kept.
    refresh();
}

// Clearing the decision needs just the file key and the id, so it works after the node has left
// the document.
void WorkflowPermissionPanel::remove(const QUuid& id) {
    if (m_locked) return;
    m_bloc->deleteNodes({id});
    m_store->clearDecision(WorkflowPermissionStore::fileKey(m_bloc->currentFileURL.value()), id);
}

} // namespace ostrel
