/*
 * Shows the settings of the selected node and writes edits back through the bloc. Changes of
 * document, selection, location permission or GPS testing all end in reload(), which compares a
 * key of the form's structure with the last one: a different key rebuilds the column, the same key
 * only refreshes the values, so a field being typed in survives its own write. Pickers and sheets
 * are opened one at a time and remember the node they were opened for. Their callbacks hold a
 * guarded pointer, since they may outlive the panel. Runs on the main thread.
 */
#include "ui/inspector/WorkflowInspectorView.h"

#include "ui/canvas/CanvasPainting.h"
#include "ui/canvas/NodeCardPopover.h"
#include "ui/canvas/WorkflowNodeCard.h"
#include "ui/inspector/WorkflowCharPicker.h"
#include "ui/inspector/WorkflowDevicePicker.h"
#include "ui/inspector/InspectorNumberEdit.h"
#include "ui/inspector/InspectorRowView.h"
#include "ui/inspector/WorkflowStepForm.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/ClearScrollArea.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/ScreenWidgets.h"

#include <QApplication>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ostrel {

namespace {

constexpr int kColumnSpacing = 14;

void setWidgetTextColor(QWidget* widget, const QColor& color) {
    // Toned for the scheme in force, so that captions read on the panel in both schemes.
    setSchemeTextColor(widget, color, {QPalette::WindowText});
}

// A divider with 2 points of room above and below.
QWidget* paddedDivider(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(makeDivider(Qt::Horizontal, box));
    return box;
}

// The node as the bloc holds it now, copied out (its settings shared, not copied): a node
// found in a copy of the document would go with that copy.
std::optional<WorkflowNode> liveNode(const WorkflowBloc& bloc, const QUuid& id) {
    return bloc.document.read([&id](const WorkflowDocument& document) -> std::optional<WorkflowNode> {
        for (const WorkflowNode& node : document.nodes)
            if (node.id == id) return node;
        // The node can be deleted while a form or picker still refers to it. Callers then go on
        // with an empty selection rather than fail.
        return std::nullopt;
    });
}

// The panel's background: the control background at half opacity.
class InspectorBackground final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colour is taken from the palette at each paint, so a change of palette needs no stored
    // colour to be updated.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        fillRectInBands(p, rect(), withOpacity(palette().color(QPalette::Window), 0.5));
    }
};

} // namespace

const QList<LocationPrimerReason>& WorkflowInspectorView::primerReasons() {
    return LocationPermissionPrimerView::standardReasons();
}

// Either mirror may be null. The constructor builds the fixed frame once (header, empty state,
// scroll area with an empty column); everything that depends on a node is made later by rebuild().
WorkflowInspectorView::WorkflowInspectorView(std::shared_ptr<WorkflowBloc> bloc, DocumentMirror* doc,
                                             SelectionMirror* selectedNode, WorkflowInspectorServices services,
                                             QWidget* parent)
    : QWidget(parent), m_bloc(std::move(bloc)), m_services(std::move(services)) {
    setObjectName(QStringLiteral("inspector"));
    // A mirror made here is a child of the panel and goes with it. One passed in stays the
    // caller's and may be watched by others, so the panel only ever disconnects itself from it.
    m_doc = doc ? doc : new DocumentMirror(m_bloc->document, this);
    m_selected = selectedNode ? selectedNode : new SelectionMirror(m_bloc->selectedNodeId, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new InspectorBackground(this);
    outer->addWidget(background);
    auto* stack = new QVBoxLayout(background);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Header: caption, spacer, Delete.
    auto* header = new QWidget(background);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 12, 14, 12);
    m_headerCaption = new QLabel(QStringLiteral("Inspector"), header);
    m_headerCaption->setObjectName(QStringLiteral("inspector.caption"));
    QFont captionFont = systemFont(11, QFont::DemiBold);
    captionFont.setCapitalization(QFont::AllUppercase);
    m_headerCaption->setFont(captionFont);
    setWidgetTextColor(m_headerCaption, brandMuted());
    headerRow->addWidget(m_headerCaption);
    headerRow->addStretch(1);
    auto* deleteButton = new SymbolButton(QStringLiteral("trash"), 13, QFont::Normal, header);
    deleteButton->setObjectName(QStringLiteral("inspector.delete"));
    deleteButton->setProperty("symbol", QStringLiteral("trash"));
    deleteButton->setToolTip(QStringLiteral("Delete"));
    deleteButton->setAccessibleName(deleteButton->toolTip());
    // Reached with Tab like every control of the panel; Space deletes.
    deleteButton->setFocusPolicy(Qt::TabFocus);
    deleteButton->setColor(brandDanger());
    deleteButton->setCursor(Qt::PointingHandCursor);
    // The lock is tested here as well as through the button's enabled state, so the deletion
    // depends on m_locked itself.
    connect(deleteButton, &QAbstractButton::clicked, this, [this] {
        if (!m_locked) m_bloc->deleteSelection();
    });
    m_deleteButton = deleteButton;
    headerRow->addWidget(deleteButton);
    // The header keeps its height whether or not the button shows.
    header->setMinimumHeight(header->sizeHint().height());
    stack->addWidget(header);
    stack->addWidget(makeDivider(Qt::Horizontal, background));

    // Body: the empty state or the node's column in a scroll area.
    m_body = new QStackedWidget(background);
    // The first page added to the stack is the one it shows, so the panel starts out empty until
    // reload() picks a page.
    m_emptyState = new EmptyStateView(
        QStringLiteral("slider.horizontal.3"), QStringLiteral("Nothing selected"),
        QStringLiteral("Pick a node on the canvas to edit its configuration, or drag from the palette to add one."),
        m_body);
    m_emptyState->setObjectName(QStringLiteral("inspector.empty"));
    m_body->addWidget(m_emptyState);
    m_scroll = makeVerticalScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("inspector.scroll"));
    // Tab goes from field to field, the column scrolling to each (also when the focus comes in
    // from outside the column); the column itself is no stop.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The signal reports focus changes in the whole application, hence the test that the widget
    // lies inside the column. The margins 0 and 12 keep 12 pixels free above and below the focused
    // field where the scroll range allows.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && m_scroll->widget() && m_scroll->widget()->isAncestorOf(now)) m_scroll->ensureWidgetVisible(now, 0, 12);
    });
    // Created without a parent because setWidget() below takes ownership. The column itself lasts
    // as long as the scroll area; a rebuild only empties and refills its layout.
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("inspector.column"));
    m_column->setAutoFillBackground(false);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(14, 14, 14, 14);
    m_columnLayout->setSpacing(kColumnSpacing);
    m_scroll->setWidget(m_column);
    m_body->addWidget(m_scroll);
    stack->addWidget(m_body, 1);

    // Document and selection share one handler, so it makes no difference which of them changes
    // first when a node is added and selected or deleted.
    connect(m_doc, &RxObservedValueBase::changed, this, &WorkflowInspectorView::reload);
    connect(m_selected, &RxObservedValueBase::changed, this, &WorkflowInspectorView::reload);
    if (m_services.location) {
        // A status already queued for the main thread could arrive when the panel is gone; the
        // guarded pointer turns that into a no-op, in addition to the subscription being disposed
        // in the destructor.
        QPointer<WorkflowInspectorView> self(this);
        m_locationSubscription = m_services.location->authorizationStatus.asObservable().observeOnMain().subscribe(
            [self](LocationAuthorizationStatus) {
                if (self) self->reload();
            });
    }
    // Shows whatever is selected at this moment; without it the panel would stay on the empty page
    // until the next change.
    reload();
}

// The order matters: first the source of location updates is cut off, then sheet and picker are
// closed while the members their handlers use still exist, and only then are the fields dealt
// with.
WorkflowInspectorView::~WorkflowInspectorView() {
    if (m_locationSubscription) m_locationSubscription->dispose();
    closeSheet();
    closePicker();
    // The fields go after this panel's members, in QWidget's destructor, and a number field that
    // loses its focus there would write what is typed; the document change would come back to a
    // panel half gone. Input in progress ends here unwritten, and no change of the document or
    // the selection reaches the panel any more (the mirrors may be the editor's and outlive it).
    for (QLineEdit* field : findChildren<QLineEdit*>())
        if (auto* number = dynamic_cast<InspectorNumberEdit*>(field)) number->dropEditing();
    if (m_doc) disconnect(m_doc, nullptr, this, nullptr);
    if (m_selected) disconnect(m_selected, nullptr, this, nullptr);
}

// MARK: lock

void WorkflowInspectorView::setLocked(bool locked) {
    // Returning early avoids replacing the dimming effect when nothing has changed.
    if (locked == m_locked) return;
    m_locked = locked;
    applyLock();
}

// Can be called repeatedly in the same state: rebuild() ends with it, so a form built while the
// panel is locked comes up disabled and dimmed.
void WorkflowInspectorView::applyLock() {
    m_deleteButton->setEnabled(!m_locked);
    // The column is disabled, not the scroll area, so a locked form can still be scrolled.
    m_column->setEnabled(!m_locked);
    if (m_locked) {
        // A new effect each time is no leak, because the widget owns its effect and deletes the
        // previous one when another, or null, is set.
        auto* dim = new QGraphicsOpacityEffect(m_column);
        dim->setOpacity(lockedOpacity);
        m_column->setGraphicsEffect(dim);
    } else {
        m_column->setGraphicsEffect(nullptr);
    }
}

// The flag is part of the structure key, so this reload() rebuilds the form when a node is shown,
// rather than only refreshing its values.
void WorkflowInspectorView::setGpsTesting(bool testing) {
    if (testing == m_gpsTesting) return;
    m_gpsTesting = testing;
    reload();
}

// MARK: showing the node

const QList<InspectorRow>& WorkflowInspectorView::formRows(WorkflowStepKind kind) {
    // Keeps the rows of one kind, so that reloading on every keystroke doesn't build them again.
    // The comment rows are appended and counted: with 7 form rows and 2 comment rows the list has
    // 9 entries, and those from index 7 on are comments. The returned reference shows other rows
    // after a call with another kind.
    if (m_formKind != kind) {
        m_formKind = kind;
        m_formRows = stepFormRows(kind);
        const QList<InspectorRow> comment = commentSectionRows();
        m_commentRowCount = comment.size();
        m_formRows.append(comment);
    }
    return m_formRows;
}

// Collects what decides which widgets the column needs, and leaves out the values they show.
// Anything new that adds, removes or replaces widgets must go into this key; otherwise reload()
// takes the refresh path and the column stays as it was.
WorkflowInspectorView::StructureKey WorkflowInspectorView::structureOf(const WorkflowNode& node) {
    StructureKey key;
    key.nodeId = node.id;
    key.kind = node.config->kind;
    // One flag for each row, in form order. Switching an If step from `variable` to `isConnected`
    // turns the first five flags from true, true, true, true, false into true, false, false,
    // false, true, and that difference causes the rebuild.
    for (const InspectorRow& row : formRows(node.config->kind)) key.rowsShown.append(row.isVisible(*node.config));
    // Recorded for every kind of step, so a change of permission rebuilds whichever form is shown.
    // Without a location service the field keeps its default and never makes a difference.
    if (m_services.location) key.location = m_services.location->authorizationStatus.value();
    key.gpsTesting = m_gpsTesting;
    // Only the number is compared: adding or removing an image rebuilds the form, while exchanging
    // one for another leaves it to the rows' refresh.
    key.imageCount = node.config->commentImages.size();
    return key;
}

// The single way into showing a node. It finds the selected node in the mirrored document and then
// empties, rebuilds or refreshes the column.
void WorkflowInspectorView::reload() {
    const std::optional<QUuid> selected = m_selected ? m_selected->value() : std::nullopt;
    m_deleteButton->setVisible(selected.has_value());
    // Cleared before the search, so a selected id that is no longer in the document leaves nothing
    // shown, just as having no selection does.
    m_shown.reset();
    if (selected && m_doc) {
        for (const WorkflowNode& node : m_doc->value().nodes) {
            if (node.id == *selected) {
                m_shown = node;
                break;
            }
        }
    }
    if (!m_shown) {
        // The key has to go together with the column. If it stayed, selecting the same node again
        // would give an equal key and lead to a refresh of a column that has no rows.
        m_key.reset();
        clearColumn();
        m_body->setCurrentWidget(m_emptyState);
        return;
    }
    StructureKey key = structureOf(*m_shown);
    // An empty m_key is unequal to any key, so the first node shown after the empty state is
    // always built.
    if (key != m_key) {
        m_key = std::move(key);
        rebuild(*m_shown);
    } else {
        refresh();
    }
    // The page is switched last, when the column already holds the right rows.
    m_body->setCurrentWidget(m_scroll);
}

// Forgets the pointers before the widgets go, so that nothing can refresh a row waiting for
// deletion. Resetting the label binding also silences the old label field, whose handler checks
// for it.
void WorkflowInspectorView::clearColumn() {
    m_rows.clear();
    m_commentRows.clear();
    m_labelEdit = nullptr;
    m_labelBinding.reset();
    // takeAt() hands the layout item over, so it must be deleted here; the widget in it belongs to
    // the column and is not deleted with the item. The stretch has no widget.
    while (QLayoutItem* item = m_columnLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deletion is deferred because the change that led here may come from one of these
            // rows, which would otherwise be destroyed inside its own signal. Hiding it first
            // keeps the old row from being seen until then.
            w->deleteLater();
        }
        delete item;
    }
}

// Depends on the kind alone. The kind is in the structure key, so the block is made anew when it
// changes and refresh() need not touch it.
QWidget* WorkflowInspectorView::titleBlock(const WorkflowNode& node) {
    const WorkflowStepKind kind = node.config->kind;
    auto* block = new QWidget(m_column);
    block->setObjectName(QStringLiteral("inspector.title"));
    auto* row = new QHBoxLayout(block);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* tile = new KindTile(36, 16, block);
    tile->setObjectName(QStringLiteral("inspector.kindTile"));
    tile->setShape(8, 0.15, QFont::DemiBold);
    tile->setKind(symbolName(kind), kindTint(kind));
    tile->setProperty("symbol", symbolName(kind));
    row->addWidget(tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = makeLabel(displayName(kind), systemFont(13, QFont::DemiBold), QColor(), block);
    name->setObjectName(QStringLiteral("inspector.kindName"));
    auto* categoryLabel = makeLabel(toRaw(category(kind)), systemFont(10), brandMuted(), block);
    categoryLabel->setObjectName(QStringLiteral("inspector.category"));
    texts->addWidget(name);
    texts->addWidget(categoryLabel);
    row->addLayout(texts);
    row->addStretch(1);
    return block;
}

// Fills the column from top to bottom: title, label, divider, form rows, divider, comment rows,
// stretch. The label and the rows share one scope, so they all write to this node.
void WorkflowInspectorView::rebuild(const WorkflowNode& node) {
    ++m_rebuilds;
    clearColumn();
    const FieldScope scope{m_bloc, node};

    m_columnLayout->addWidget(titleBlock(node));

    // The label: written on every change; Return and leaving the field add nothing.
    m_labelBinding.emplace(scope, &WorkflowStepConfig::label);
    m_labelEdit = new QLineEdit;
    m_labelEdit->setObjectName(QStringLiteral("field.label"));
    m_labelEdit->setPlaceholderText(displayName(node.config->kind));
    m_labelEdit->setAccessibleName(QStringLiteral("Label"));
    m_labelEdit->setText(m_labelBinding->get());
    // textEdited fires for the user's typing but not for setText(), so the text put in by
    // refresh() is not written back as an edit.
    connect(m_labelEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_labelBinding) m_labelBinding->set(text);
    });
    m_columnLayout->addWidget(labeledControl(QStringLiteral("Label"), new BrandFieldStyle(m_labelEdit, QColor(), false),
                                             QStringLiteral("label"), m_column));

    m_columnLayout->addWidget(paddedDivider(m_column));
    const QList<InspectorRow>& rows = formRows(node.config->kind);
    // Index of the first comment row, or the size of the list if there are none.
    const qsizetype formCount = rows.size() - m_commentRowCount;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Comes before the visibility test, so the divider is placed even if the first comment row
        // is hidden.
        if (i == formCount) m_columnLayout->addWidget(paddedDivider(m_column));
        // A hidden row gets no widget at all. It appears only through a rebuild, which the
        // visibility flags in the key bring about.
        if (!rows[i].isVisible(*node.config)) continue;
        // No view may come back for a row; such a row is left out of the column and of later
        // refreshes.
        if (InspectorRowView* view = InspectorRowView::create(rows[i], scope, this, m_column)) {
            (i < formCount ? m_rows : m_commentRows).append(view);
            m_columnLayout->addWidget(view);
        }
    }
    // Without comment rows the loop never reaches formCount, so the closing divider is added here;
    // the two places exclude each other.
    if (formCount == rows.size()) m_columnLayout->addWidget(paddedDivider(m_column));
    // Height beyond what the rows need stays below them. Aligning the layout to the top instead
    // sizes it by its rows' size hints, taller than their wrapped lines need at the column's
    // width, and spreads the difference among the rows as gaps above captions.
    m_columnLayout->addStretch(1);
    applyLock();
}

// Brings the existing widgets up to date without replacing any, so focus, cursor and scroll
// position can survive a change of the document.
void WorkflowInspectorView::refresh() {
    if (!m_shown) return;
    const WorkflowStepConfig live = FieldScope{m_bloc, *m_shown}.liveConfig();
    // Set only if the text differs. setText() moves the cursor to the end and clears the undo
    // history, which would disturb typing, since each keystroke comes back here through the
    // document.
    if (m_labelEdit && m_labelEdit->text() != live.label) {
        const int cursor = m_labelEdit->cursorPosition();
        m_labelEdit->setText(live.label);
        // Limited to the new length: a cursor at 8 in a label that becomes "Scan" ends up at 4,
        // the end of the text.
        m_labelEdit->setCursorPosition(qMin(cursor, int(live.label.size())));
    }
    for (InspectorRowView* row : std::as_const(m_rows)) row->refresh(live);
    for (InspectorRowView* row : std::as_const(m_commentRows)) row->refresh(live);
}

// MARK: pickers

void WorkflowInspectorView::presentPicker(QWidget* content, QWidget* anchor, bool devicePicker) {
    // Device and characteristic pickers share one slot, so opening either closes the other.
    closePicker();
    // The popover is placed in screen coordinates, so the anchor's corner is mapped to global
    // while its size is kept.
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    auto* popover = new NodeCardPopover(content, anchorRect, NodeCardPopover::Placement::below, this);
    popover->setObjectName(devicePicker ? QStringLiteral("inspector.devicePicker") : QStringLiteral("inspector.charPicker"));
    m_pickerPopover = popover;
    (devicePicker ? m_showDevicePicker : m_showCharPicker) = true;
    // Closed by a click outside, a pick or the panel: the flag follows.
    QPointer<WorkflowInspectorView> self(this);
    // The comparison matters when one picker replaces another: a late signal from the old popover
    // must not clear the pointer and flag of the new one. It must be connected before present(),
    // so that no closing is missed.
    connect(popover, &NodeCardPopover::closed, this, [self, popover, devicePicker] {
        if (!self || self->m_pickerPopover != popover) return;
        self->m_pickerPopover = nullptr;
        (devicePicker ? self->m_showDevicePicker : self->m_showCharPicker) = false;
    });
    popover->present();
}

NodeCardPopover* WorkflowInspectorView::pickerPopover() const { return m_pickerPopover.data(); }

// Can be called with nothing open. The closing may already have reset the pointer and flag through
// the handler; resetting them again covers the case where it didn't.
void WorkflowInspectorView::closePicker() {
    if (NodeCardPopover* popover = m_pickerPopover.data()) popover->close();
    m_pickerPopover = nullptr;
    m_showDevicePicker = false;
    m_showCharPicker = false;
}

// The node id is captured with the callback, so the pick goes to the node the picker was opened
// for, even if another is selected by then.
void WorkflowInspectorView::openDevicePicker(const QUuid& nodeId, QWidget* anchor) {
    if (m_locked) return;
    QString selectedMac;
    if (const auto node = liveNode(*m_bloc, nodeId)) selectedMac = node->config->deviceMac;
    QPointer<WorkflowInspectorView> self(this);
    auto* picker = new WorkflowDevicePicker(m_services.appBloc, m_services.simulator, m_services.catalog, selectedMac,
                                            [self, nodeId](const Device& device) {
                                                if (self) self->selectDevice(device, nodeId);
                                            });
    presentPicker(picker, anchor, true);
}

// Uses the node card's own search, so inspector and canvas offer characteristics of the same
// device for a given node.
std::optional<QString> WorkflowInspectorView::deviceMacForPicker(const QUuid& nodeId) const {
    return WorkflowNodeCard::upstreamDeviceMac(*m_bloc, nodeId);
}

// Asks the catalogue for the device's characteristics before the picker is made. With no device
// found upstream nothing is loaded, but the picker still opens and is given the missing address.
void WorkflowInspectorView::loadCharacteristicsForPicker(const QUuid& nodeId, QWidget* anchor) {
    if (m_locked) return;
    const std::optional<QString> mac = deviceMacForPicker(nodeId);
    if (mac && m_services.catalog) m_services.catalog->load(*mac);
    QString selectedUuid;
    if (const auto node = liveNode(*m_bloc, nodeId)) selectedUuid = node->config->characteristicUuid;
    QPointer<WorkflowInspectorView> self(this);
    auto* picker = new WorkflowCharPicker(mac, m_services.catalog, selectedUuid,
                                          [self, nodeId](const BLECharacteristic& characteristic) {
                                              if (self) self->selectCharacteristic(characteristic, nodeId);
                                          });
    presentPicker(picker, anchor, false);
}

void WorkflowInspectorView::selectDevice(const Device& device, const QUuid& nodeId) {
    // Read before the picker that holds `device` goes.
    const QString mac = device.mac();
    const QString name = device.name();
    closePicker();
    WorkflowNodeCard::deviceSelected(*m_bloc, nodeId, mac, name);
}

// The same order as for a device: the UUID is copied out first, the picker closed next, and the
// node written last, as that write can lead to a reload.
void WorkflowInspectorView::selectCharacteristic(const BLECharacteristic& characteristic, const QUuid& nodeId) {
    const QString uuid = characteristic.uuid();
    closePicker();
    WorkflowNodeCard::characteristicSelected(*m_bloc, nodeId, uuid);
}

// MARK: sheets

void WorkflowInspectorView::presentSheet(QWidget* content, bool mapSheet) {
    // Only one sheet exists at a time. This removes the old sheet's handler too, so its closing
    // cannot reset a flag just set for the new one.
    closeSheet();
    auto* sheet = new QDialog(this);
    sheet->setObjectName(mapSheet ? QStringLiteral("inspector.mapSheet") : QStringLiteral("inspector.primerSheet"));
    sheet->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself on closing, and its content with it; m_sheet is a guarded pointer
    // and turns null by itself.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // A sheet the platform closes (Escape, the title bar) resets its flag.
    QPointer<WorkflowInspectorView> self(this);
    connect(sheet, &QDialog::finished, this, [self, mapSheet] {
        if (!self) return;
        if (mapSheet) self->m_showMapPicker = false;
        else self->m_showLocationPrimer = false;
    });
    m_sheet = sheet;
    // open() returns at once instead of waiting for the sheet to finish, so the outcome arrives
    // through the callbacks given to its content.
    sheet->open();
}

// Forgets the sheet and disconnects it before closing, so the handler in presentSheet() doesn't
// run. Callers therefore have to reset the flags themselves, as the cancel, apply, allow and skip
// methods do.
void WorkflowInspectorView::closeSheet() {
    if (QDialog* sheet = m_sheet.data()) {
        m_sheet = nullptr;
        sheet->disconnect(this);
        sheet->close();
    }
}

void WorkflowInspectorView::openMapPicker(const QUuid& nodeId) {
    // Kept until the map answers, because applyPickedCoordinate() receives only a coordinate. The
    // id and flags are set even when no map can be made.
    m_mapPickerNodeId = nodeId;
    m_showMapPicker = true;
    m_showLocationPrimer = false;
    if (!m_services.makeMapPicker) return;
    QPointer<WorkflowInspectorView> self(this);
    QWidget* content = m_services.makeMapPicker(
        mapPickerInitialCoordinate(), [self] { if (self) self->cancelMapPicker(); },
        [self](GPSCoordinate picked) { if (self) self->applyPickedCoordinate(picked); });
    if (content) presentSheet(content, true);
}

void WorkflowInspectorView::cancelMapPicker() {
    m_showMapPicker = false;
    closeSheet();
}

// Starts from the node's manual coordinate. The default centre is used when there is no node id or
// document, when the node has been deleted, and when its latitude and longitude texts don't parse.
GPSCoordinate WorkflowInspectorView::mapPickerInitialCoordinate() const {
    if (!m_mapPickerNodeId || !m_doc) return defaultMapCentre;
    for (const WorkflowNode& node : m_doc->value().nodes) {
        if (node.id != *m_mapPickerNodeId) continue;
        return parseGPSCoordinate(node.config->gpsManualLatitude, node.config->gpsManualLongitude)
            .value_or(defaultMapCentre);
    }
    return defaultMapCentre;
}

// Closes the sheet before writing, then applies the coordinate to the remembered node rather than
// to the current selection.
void WorkflowInspectorView::applyPickedCoordinate(GPSCoordinate picked) {
    m_showMapPicker = false;
    closeSheet();
    if (!m_mapPickerNodeId) return;
    // Only the id is filled in, which is what names the node to write to; the settings to change
    // arrive in the callback.
    WorkflowNode target;
    target.id = *m_mapPickerNodeId;
    FieldScope{m_bloc, target}.write([picked](WorkflowStepConfig& c) { writeManualCoordinate(picked, c); });
}

// Formats both numbers together at the node's precision, then splits at the first comma.
// "52.5200,13.4050" has it at index 7: left(7) gives "52.5200" and mid(8) gives "13.4050". This
// relies on the formatter using a point for decimals and one comma between the numbers; a decimal
// comma would split the latitude.
void WorkflowInspectorView::writeManualCoordinate(GPSCoordinate coordinate, WorkflowStepConfig& config) {
    const QString pair = formatGPSCoordinate(config.gpsPrecision, coordinate.latitude, coordinate.longitude);
    const qsizetype comma = pair.indexOf(QLatin1Char(','));
    config.gpsManualLatitude = pair.left(comma);
    config.gpsManualLongitude = pair.mid(comma + 1);
}

void WorkflowInspectorView::openLocationPrimer() {
    m_showLocationPrimer = true;
    if (!m_services.makeLocationPrimer) return;
    QPointer<WorkflowInspectorView> self(this);
    QWidget* content = m_services.makeLocationPrimer(
        [self] { if (self) self->allowLocationFromPrimer(); }, [self] { if (self) self->skipLocationPrimer(); },
        primerReasons());
    if (content) presentSheet(content, false);
}

// The sheet is closed before permission is requested. The request returns nothing here; a changed
// status comes back through the subscription made in the constructor, which reloads the form.
void WorkflowInspectorView::allowLocationFromPrimer() {
    m_showLocationPrimer = false;
    closeSheet();
    if (m_services.location) m_services.location->requestAuthorization();
}

// Closes the sheet without requesting anything, so the permission status stays as it was and the
// form is not rebuilt.
void WorkflowInspectorView::skipLocationPrimer() {
    m_showLocationPrimer = false;
    closeSheet();
}

} // namespace ostrel
