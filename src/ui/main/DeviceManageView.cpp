/*
 * Builds the screen for one connected device: a header, the signal chart, and the service tree
 * beside an editor above the activity log. Device relays and mirrors of the bloc's activity and
 * notifying set drive the redraws, while user actions go down to the bloc, with reads and writes
 * resolved against the device's current services. What the user chose (selection, open services,
 * value looks, drafts) is written to a screen memory, which the session may hold so that the next
 * screen starts from it. Construction order matters: mirrors first, then widgets, then
 * subscriptions, and the kept selection last.
 */
#include "ui/main/DeviceManageView.h"

#include "ble/DeviceKind.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/kit/ToastCenter.h"
#include "ui/main/ActivityPanel.h"
#include "ui/main/CharacteristicViews.h"
#include "ui/main/CopyButton.h"
#include "ui/main/DevicePresentation.h"
#include "ui/main/RSSIChartView.h"
#include "ui/main/ScreenWidgets.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSplitter>

namespace ostrel {

namespace {

// A disclosure group's label: clicking anywhere on it opens or closes the group.
class ServiceLabel : public QWidget {
public:
    // The callback is invoked without a check, so it has to hold a callable; calling an empty
    // std::function throws.
    ServiceLabel(std::function<void()> onToggle, QWidget* parent) : QWidget(parent), m_onToggle(std::move(onToggle)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Acts on the release, not the press, and only inside the label, so a press dragged off it
    // before letting go toggles nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) m_onToggle();
    }

private:
    std::function<void()> m_onToggle;
};

} // namespace

namespace {

// Gives each session one bloc: the first call stores it in the session and later calls return that
// same one, so its activity carries over to the next screen. When the bloc exists already,
// bleDevice is not used here.
std::shared_ptr<DeviceBloc> blocOf(const DeviceSessionPtr& session, const std::shared_ptr<BLEDevice>& bleDevice) {
    // A session the application state made has its bloc from its first discovery on.
    if (!session->bloc) session->bloc = std::make_shared<DeviceBloc>(session->device, bleDevice);
    return session->bloc;
}

} // namespace

// For a device without a session: the bloc is new and the null memory makes the shared constructor
// keep a private one. bleDevice is copied into both arguments instead of moved, because argument
// order is unspecified and a move could leave the bloc with an empty pointer.
DeviceManageView::DeviceManageView(const DevicePtr& device, std::shared_ptr<BLEDevice> bleDevice,
                                   std::function<void()> onDisconnect, rx::SchedulerPtr scheduler, QWidget* parent)
    : DeviceManageView(device, std::make_shared<DeviceBloc>(device, bleDevice), nullptr, bleDevice,
                       std::move(onDisconnect), std::move(scheduler), parent) {}

// For a session's tab: bloc and screen memory come from the session, so a screen built anew
// continues with the same log, selection and drafts. A session whose screen memory is null is
// handled like a device without one.
DeviceManageView::DeviceManageView(const DeviceSessionPtr& session, std::shared_ptr<BLEDevice> bleDevice,
                                   std::function<void()> onDisconnect, rx::SchedulerPtr scheduler, QWidget* parent)
    : DeviceManageView(session->device, blocOf(session, bleDevice), session->screen, bleDevice, std::move(onDisconnect),
                       std::move(scheduler), parent) {}

// Both public constructors end here. A null memory means that nothing outlives this view.
DeviceManageView::DeviceManageView(const DevicePtr& device, std::shared_ptr<DeviceBloc> bloc,
                                   std::shared_ptr<SessionScreenMemory> memory, std::shared_ptr<BLEDevice> bleDevice,
                                   std::function<void()> onDisconnect, rx::SchedulerPtr scheduler, QWidget* parent)
    : QWidget(parent), m_device(device), m_bloc(std::move(bloc)), m_memory(std::move(memory)) {
    // Read before the next line fills m_memory, since the chart further down still has to know
    // which case this is. From here on m_memory is not null, and the other methods dereference it
    // unchecked.
    const bool ownMemory = !m_memory;
    if (ownMemory) m_memory = std::make_shared<SessionScreenMemory>();
    // The services as the session's last screen left them.
    if (m_memory->expandedServices) {
        m_expanded = *m_memory->expandedServices;
        m_listed = m_memory->listedServices;
        // Counts as seeded, so that seedExpansion doesn't open every service again and lose the
        // groups the user had closed.
        m_didSeedExpansion = true;
    }
    m_pacer.setSamplesAtFramesOnly(true);
    // Both mirrors have to exist before services are listed or a characteristic is selected:
    // rebuildServices, redrawRows and lastValue read them directly.
    m_activityObs = m_pacer.mirror(m_bloc->activity);
    m_notifyingObs = m_pacer.mirror(m_bloc->notifyingUuids);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(14);
    m_tile = new KindTile(40, 17, this);
    header->addWidget(m_tile);
    auto* identity = new QVBoxLayout;
    identity->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    m_name = makeElidedLabel(systemFont(14, QFont::DemiBold), QColor(), this);
    m_kindBadge = new PillBadge(QString(), brandPrimary(), this);
    nameLine->addWidget(m_name);
    nameLine->addWidget(m_kindBadge);
    nameLine->addStretch();
    identity->addLayout(nameLine);
    // A simulated device's address is long; in a narrow window it gives way in its middle.
    auto* mac = new ElidedLabel(this, Qt::ElideMiddle);
    mac->setFont(systemFont(10.5, QFont::Normal, SystemFontDesign::monospaced));
    setLabelColor(mac, brandMuted());
    mac->setFullText(device->mac());
    mac->setTextInteractionFlags(Qt::TextSelectableByMouse);
    identity->addWidget(mac);
    header->addLayout(identity, 1);
    auto* pill = new ShapeBackground(this);
    m_connectedPill = pill;
    pill->setShape(-1, [](const QWidget&) { return withOpacity(brandSuccess(), 0.12); });
    // A compact capsule of its own height, centred in the taller header row.
    pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(10, 4, 10, 4);
    pillRow->setSpacing(6);
    pillRow->addWidget(new ColorDot(brandSuccess(), pill));
    pillRow->addWidget(makeLabel(QStringLiteral("Connected"), systemFont(11, QFont::Medium), brandSuccess(), pill));
    header->addWidget(pill, 0, Qt::AlignVCenter);
    m_disconnect = new PillButton(QStringLiteral("bolt.slash.fill"), QStringLiteral("Disconnect"),
                                  TintedPillButtonStyle{brandDanger(), BrandButtonSize::small}, this);
    connect(m_disconnect, &QAbstractButton::clicked, this, [onDisconnect] { onDisconnect(); });
    header->addWidget(m_disconnect);
    column->addLayout(header);
    column->addWidget(makeDivider(Qt::Horizontal, this));

    // Signal strength.
    auto* chartBox = new QVBoxLayout;
    chartBox->setContentsMargins(14, 10, 14, 10);
    // Without a session the chart gets the connection and the scheduler itself, and no poller is
    // put in the memory.
    if (ownMemory) {
        m_chart = new RSSIChartView(device, bleDevice, -100, -30, 100, scheduler, this);
    } else {
        // The session's poller goes on between its screens, until the session ends.
        if (!m_memory->poller) m_memory->poller = std::make_shared<RSSIPoller>(device->mac(), bleDevice, device, scheduler);
        m_chart = new RSSIChartView(device, m_memory->poller, -100, -30, 100, this);
    }
    chartBox->addWidget(m_chart);
    column->addLayout(chartBox);
    column->addWidget(makeDivider(Qt::Horizontal, this));

    // GATT tree | editor over activity.
    auto* split = new QSplitter(Qt::Horizontal, this);
    // Together with the minimum sizes set below, this keeps a dragged handle from folding a pane
    // away to nothing.
    split->setChildrenCollapsible(false);
    auto* treeScroll = new CharacteristicList(split);
    m_tree = treeScroll;
    treeScroll->setFrameShape(QFrame::NoFrame);
    treeScroll->setWidgetResizable(true);
    treeScroll->setMinimumWidth(serviceListMinimumWidth);
    // The list narrows with its pane, UUIDs giving way in their middle, rather than scrolling
    // sideways away from its copy buttons.
    treeScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* treeBackground = new ShapeBackground;
    treeBackground->setShape(0, [](const QWidget& w) { return textBackgroundColor(w); });
    m_serviceList = treeBackground;
    m_serviceLayout = new QVBoxLayout(m_serviceList);
    m_serviceLayout->setContentsMargins(8, 8, 8, 8);
    m_serviceLayout->setSpacing(4);
    // Stays the last item: rebuildServices inserts its groups from index 0 on, ahead of it, so a
    // short list sits at the top instead of spreading over the height.
    m_serviceLayout->addStretch();
    // Comes after the layout is installed, as QScrollArea requires, and hands the parentless list
    // widget over to the scroll area.
    treeScroll->setWidget(m_serviceList);

    auto* right = new QSplitter(Qt::Vertical, split);
    right->setChildrenCollapsible(false);
    right->setMinimumWidth(detailMinimumWidth);
    m_editorHost = new QWidget(right);
    m_editorHost->setMinimumHeight(editorMinimumHeight);
    auto* editorLayout = new QVBoxLayout(m_editorHost);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    m_editorEmpty = new QWidget(m_editorHost);
    auto* emptyLayout = new QVBoxLayout(m_editorEmpty);
    emptyLayout->setContentsMargins(24, 24, 24, 24);
    emptyLayout->addWidget(new EmptyStateView(QStringLiteral("doc.text"), QStringLiteral("Pick a characteristic"),
                                              QStringLiteral("Choose a characteristic on the left to read, write, or subscribe."),
                                              m_editorEmpty));
    editorLayout->addWidget(m_editorEmpty);
    auto* activityHost = new ShapeBackground(right);
    activityHost->setShape(0, [](const QWidget& w) { return brandSurface().resolve(w.palette()); });
    activityHost->setMinimumHeight(activityMinimumHeight);
    auto* activityLayout = new QVBoxLayout(activityHost);
    activityLayout->setContentsMargins(0, 0, 0, 0);
    m_activity = new ActivityPanel([this] { clearActivity(); }, [this](const ActivityEntry& e) { resend(e); }, scheduler,
                                   activityHost);
    activityLayout->addWidget(m_activity);
    // Extra width goes to the right pane while the tree keeps its own: leaving the handle aside,
    // 320 and 600 widened by 200 become 320 and 800.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({320, 600});
    column->addWidget(split, 1);

    // The editor is redrawn too because the last value it shows is searched for in these entries.
    connect(m_activityObs.get(), &RxObservedValueBase::changed, this, [this] {
        m_activity->setEntries(m_activityObs->value());
        redrawEditor();
    });
    connect(m_notifyingObs.get(), &RxObservedValueBase::changed, this, [this] {
        redrawRows();
        redrawEditor();
    });
    // These subscriptions are not Qt connections and don't end with the widget by themselves, so
    // each callback checks this guarded pointer first.
    QPointer<DeviceManageView> self(this);
    m_bag += device->nameRelay().asObservable().subscribe([self](const QString&) {
        if (self) self->redrawHeader();
    });
    // Rebuilds the tree only when its content differs, so a repeated, equal list leaves the rows
    // and their widgets alone. An empty tree is always rebuilt, which costs nothing when there are
    // no services.
    m_bag += device->servicesRelay().asObservable().subscribe([self](const QList<BLEServicePtr>& services) {
        if (!self) return;
        QStringList ids;
        for (const auto& service : services) ids.append(service->id());
        // A service whose characteristics changed (the device changed its GATT database) is
        // listed again too.
        QStringList shape;
        // One string per characteristic: service s1 with 2A37 and 2A38 gives "s1 2A37" and "s1
        // 2A38". A service without characteristics adds nothing here, which is why the ids are
        // compared as well.
        for (const auto& service : services)
            for (const auto& c : service->characteristics()) shape.append(service->id() + u' ' + c->uuid());
        if (ids != self->m_serviceIds || shape != self->m_serviceShape || self->m_groups.isEmpty()) {
            self->m_serviceIds = ids;
            self->m_serviceShape = shape;
            // Rebuild first, then seed: new groups are created open, and seedExpansion then closes
            // those that are not in m_expanded.
            self->rebuildServices();
            self->seedExpansion(ids);
        }
    });
    // Takes in the services the device already has. If the subscription above has delivered the
    // same list, the ids equal m_listed and this merely applies the same state again.
    seedExpansion(std::nullopt);
    // The changed signal reports later changes only, so the entries already in the mirror are
    // handed over once here.
    m_activity->setEntries(m_activityObs->value());
    redrawHeader();
    // Last, since select needs the rows, the editor host and the mirrors. It is given a fresh copy
    // because it overwrites m_memory->selected, which kept refers to. The characteristic need not
    // exist on the device any more: its editor opens all the same, and an action on it is logged
    // as unavailable.
    if (const auto& kept = m_memory->selected) select(CharacteristicRef{kept->serviceUuid, kept->uuid, kept->properties});
}

// An absent selection is skipped, not stored as none: seedExpansion calls this during
// construction, before the kept selection is restored, and would otherwise erase it.
void DeviceManageView::remember() {
    if (m_selected) m_memory->selected = SessionScreenMemory::Selection{m_selected->serviceUuid, m_selected->uuid,
                                                                          m_selected->properties};
    // Before the first seeding m_expanded is empty only because no service is known yet. Stored,
    // it would make the next screen start with every group closed.
    if (!m_didSeedExpansion) return;
    m_memory->expandedServices = m_expanded;
    m_memory->listedServices = m_listed;
}

// The draft is read while the editor, a child widget, still exists; children go later, in
// QWidget's destructor. The subscriptions are dropped here because the guarded pointer in their
// callbacks is not null yet while this class's members are being destroyed.
DeviceManageView::~DeviceManageView() {
    rememberWriteDraft();
    m_bag.reset();
}

// The kind is inferred from the device's raw name and its advertised services, while the label
// shows the name as shownDeviceName gives it. A rename can therefore change the tile and badge as
// well as the text.
void DeviceManageView::redrawHeader() {
    const QString name = m_device->name();
    const auto kind = presentationFor(inferDeviceKind(name, m_device->advertisedServiceUuids()));
    m_tile->setKind(kind.symbol, kind.color);
    m_name->setFullText(shownDeviceName(name));
    m_kindBadge->setText(kind.label);
    m_kindBadge->setColor(kind.color);
}

QString DeviceManageView::nameText() const { return m_name->fullText(); }
QString DeviceManageView::kindLabel() const { return m_kindBadge->text(); }

// Decides which groups are open. The first non-empty list opens all; later the user's choice holds
// as long as the same ids come in the same order, and a different list opens all of its services.
// With [A, B] listed and only A open, [A, B] again keeps B closed, but [A, B, C] opens all three.
// Without newIds the device's current services are used.
void DeviceManageView::seedExpansion(const std::optional<QStringList>& newIds) {
    QStringList ids = newIds.value_or(QStringList());
    if (!newIds)
        for (const auto& service : m_device->services()) ids.append(service->id());
    if (!m_didSeedExpansion && !ids.isEmpty()) {
        m_expanded = QSet<QString>(ids.begin(), ids.end());
        m_didSeedExpansion = true;
    } else if (ids != m_listed) {
        for (const QString& id : ids) m_expanded.insert(id);
    }
    // An empty list is not recorded, so services that vanish and return unchanged still match
    // m_listed and keep their open or closed state.
    if (!ids.isEmpty()) m_listed = ids;
    for (const ServiceGroup& group : m_groups) setServiceExpanded(group.id, m_expanded.contains(group.id));
    remember();
}

// Records the state even if no group with that id is built, then updates the widgets. The loop
// doesn't stop at the first match, so groups sharing an id open and close together.
void DeviceManageView::setServiceExpanded(const QString& serviceId, bool open) {
    if (open) m_expanded.insert(serviceId);
    else m_expanded.remove(serviceId);
    remember();
    for (const ServiceGroup& group : m_groups) {
        if (group.id != serviceId) continue;
        group.content->setVisible(open);
        // The cast holds because rebuildServices puts a SymbolView in every group's chevron.
        static_cast<SymbolView*>(group.chevron)
            ->setSymbolName(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    }
}

// Replaces the whole tree from the device's current services. Groups come out open, whatever
// m_expanded says, so the caller has to run seedExpansion afterwards.
void DeviceManageView::rebuildServices() {
    for (const ServiceGroup& group : m_groups) {
        QWidget* box = group.content->parentWidget();
        // Hidden and taken out of the layout at once, but deleted only back in the event loop.
        // Until setItems runs at the end, the tree's old items still refer to these labels and
        // rows.
        box->hide();
        m_serviceLayout->removeWidget(box);
        box->deleteLater();
    }
    m_groups.clear();
    m_rows.clear();
    QList<CharacteristicList::Item> items;
    const QSet<QString>& notifying = m_notifyingObs->value();
    int index = 0;
    for (const auto& service : m_device->services()) {
        auto* box = new QWidget(m_serviceList);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->setSpacing(2);
        const QString id = service->id();
        // Captures the id by value and looks the state up on each click, so a toggle starts from
        // the current state however the group was last opened or closed.
        auto* label = new ServiceLabel([this, id] { setServiceExpanded(id, !m_expanded.contains(id)); }, box);
        auto* labelRow = new QHBoxLayout(label);
        labelRow->setContentsMargins(2, 4, 2, 4);
        labelRow->setSpacing(6);
        auto* chevron = new SymbolView(QStringLiteral("chevron.down"), 9, QFont::DemiBold, brandMuted(), label);
        labelRow->addWidget(chevron);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = makeLabel(serviceDisplayName(service->uuid()), systemFont(12, QFont::DemiBold), QColor(), label);
        auto* uuid = new ElidedLabel(label, Qt::ElideMiddle);
        uuid->setFont(systemFont(10, QFont::Normal, SystemFontDesign::monospaced));
        setLabelColor(uuid, brandMuted());
        uuid->setFullText(service->uuid());
        texts->addWidget(name);
        texts->addWidget(uuid);
        labelRow->addLayout(texts, 1);
        labelRow->addSpacing(4);
        labelRow->addWidget(new CopyButton(service->uuid(), QStringLiteral("Service UUID copied"),
                                           QStringLiteral("Copy service UUID"), label));
        boxLayout->addWidget(label);
        // The prefixes keep service and characteristic keys apart, and a characteristic's key
        // includes its service id, as in "characteristic:s1/2A37", so one UUID under two services
        // yields two keys. The last function reports whether the group is open; characteristics
        // leave it empty, having no such state.
        items.append({QStringLiteral("service:") + id, label, serviceDisplayName(service->uuid()) + QStringLiteral(", ") + service->uuid(),
                      [this, id] { setServiceExpanded(id, !m_expanded.contains(id)); },
                      [this, id] { return m_expanded.contains(id); }});

        auto* content = new QWidget(box);
        auto* contentLayout = new QVBoxLayout(content);
        contentLayout->setContentsMargins(14, 0, 0, 4);
        contentLayout->setSpacing(2);
        for (const auto& characteristic : service->characteristics()) {
            // Holds copies of the UUIDs and properties, not the characteristic itself, so a row
            // stays usable when the device replaces its objects; resolve finds the current one
            // when it is needed.
            const CharacteristicRef ref{service->uuid(), characteristic->uuid(), characteristic->properties()};
            const bool selected = m_selected && m_selected->uuid == ref.uuid;
            auto* row = new CharacteristicRow(ref, selected, notifying.contains(ref.uuid.toUpper()), content);
            connect(row, &CharacteristicRow::clicked, this, [this, ref] { select(ref); });
            contentLayout->addWidget(row);
            m_rows.append(row);
            items.append({QStringLiteral("characteristic:") + id + QLatin1Char('/') + ref.uuid, row,
                          row->nameText() + QStringLiteral(", ") + ref.uuid, [this, ref] { select(ref); }, {}});
        }
        boxLayout->addWidget(content);
        m_serviceLayout->insertWidget(index++, box);
        m_groups.append({id, content, chevron, name, uuid});
    }
    m_tree->setItems(std::move(items));
}

QList<CharacteristicRow*> DeviceManageView::characteristicRows() const { return m_rows; }

QStringList DeviceManageView::serviceNames() const {
    QStringList names;
    for (const ServiceGroup& g : m_groups) names.append(g.name->text());
    return names;
}

// The label may show a UUID shortened in its middle, so its tooltip is preferred and the visible
// text serves only where there is none.
QStringList DeviceManageView::serviceUuidTexts() const {
    QStringList texts;
    for (const ServiceGroup& g : m_groups) texts.append(g.uuid->toolTip().isEmpty() ? g.uuid->text() : g.uuid->toolTip());
    return texts;
}

// Does nothing without an editor or a write form. An emptied field is stored too, replacing an
// earlier draft, so deleted text doesn't come back. The upper-case key matches the lookup in
// select.
void DeviceManageView::rememberWriteDraft() {
    if (!m_editor || !m_editor->hasWriteForm()) return;
    m_memory->writeDrafts.insert(m_editor->characteristic().uuid.toUpper(),
                                 SessionScreenMemory::WriteDraft{m_editor->writeField()->text(), m_editor->hexMode()});
}

// Makes the characteristic current and gives it a new editor, unless it already has one: choosing
// it again keeps the editor and what was typed in it. The comparison has to come before m_selected
// is overwritten.
void DeviceManageView::select(const CharacteristicRef& characteristic) {
    const bool same = m_selected && *m_selected == characteristic;
    m_selected = characteristic;
    remember();
    // Saves the outgoing editor's text under that editor's own characteristic, so it doesn't
    // matter that m_selected has already moved on. It has to run before the editor is replaced and
    // before the kept drafts are read below.
    rememberWriteDraft();
    redrawRows();
    if (same && m_editor) return;
    if (m_editor) {
        // Deletion waits for the event loop, so the old editor is hidden now to keep it from
        // showing beside the new one.
        m_editor->hide();
        m_editor->deleteLater();
    }
    const QString uuid = characteristic.uuid.toUpper();
    m_editor = new CharacteristicEditor(
        characteristic, m_notifyingObs->value().contains(uuid),
        [this] { withSelected([this](const BLECharacteristic& c) { m_bloc->read(c); }); },
        [this](const QByteArray& payload) {
            withSelected([this, payload](const BLECharacteristic& c) { m_bloc->write(c, payload); });
        },
        [this] { withSelected([this](const BLECharacteristic& c) { m_bloc->toggleNotify(c); }); },
        lastValue(characteristic.uuid), m_editorHost);
    // The format the value was shown in stays likewise.
    if (const auto look = m_memory->valueLooks.constFind(uuid); look != m_memory->valueLooks.constEnd())
        m_editor->setValueLook(look->format, look->endian);
    // Holds the memory itself, not this view, and is set after the kept look was applied, so
    // restoring a look doesn't pass through here.
    m_editor->onValueLookChosen = [memory = m_memory, uuid](BLEValueFormat format, BLEEndian endian) {
        memory->valueLooks.insert(uuid, SessionScreenMemory::ValueLook{format, endian});
    };
    // What was typed to write stays while the session's tab is open, through a reconnect or a
    // tab switch that builds this screen anew.
    if (m_editor->hasWriteForm()) {
        const auto draft = m_memory->writeDrafts.constFind(uuid);
        if (draft != m_memory->writeDrafts.constEnd()) {
            m_editor->setHexMode(draft->hex);
            m_editor->writeField()->setText(draft->text);
        }
    }
    m_editorEmpty->hide();
    m_editorHost->layout()->addWidget(m_editor);
}

void DeviceManageView::redrawRows() {
    const QSet<QString>& notifying = m_notifyingObs->value();
    for (CharacteristicRow* row : m_rows) {
        row->setSelected(m_selected && m_selected->uuid == row->characteristic().uuid);
        row->setNotifying(notifying.contains(row->characteristic().uuid.toUpper()));
    }
}

// Updates the open editor in place, so new activity or a notification change doesn't rebuild the
// form the user may be typing in.
void DeviceManageView::redrawEditor() {
    if (!m_editor || !m_selected) return;
    m_editor->setNotifying(m_notifyingObs->value().contains(m_selected->uuid.toUpper()));
    m_editor->setLastValue(lastValue(m_selected->uuid));
}

// Searches from the end of the log, skipping entries without data: after a read of 01, a write of
// 02 and a failed write of 03, the result is 02. Nullopt means that no entry for this UUID
// qualifies.
std::optional<QByteArray> DeviceManageView::lastValue(const QString& characteristicUuid) const {
    const QString key = characteristicUuid.toUpper();
    const QList<ActivityEntry>& entries = m_activityObs->value();
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        // A failed write's bytes never reached the characteristic.
        if (it->data && !it->failed && it->characteristicUuid.toUpper() == key) return it->data;
    return std::nullopt;
}

// Finds the device's present object for a stored reference, ignoring letter case, or returns null
// when the service or characteristic is gone. It is looked up for each action, as the services can
// change while the editor stays open.
BLECharacteristicPtr DeviceManageView::resolve(const CharacteristicRef& characteristic) const {
    const QString service = characteristic.serviceUuid.toUpper();
    const QString uuid = characteristic.uuid.toUpper();
    for (const auto& s : m_device->services()) {
        if (s->uuid().toUpper() != service) continue;
        for (const auto& c : s->characteristics())
            if (c->uuid().toUpper() == uuid) return c;
    }
    return nullptr;
}

// The editor's read, write and notify actions all pass through here. The shared pointer keeps the
// characteristic alive during the call only, so an action must not hold on to the reference. With
// a selection the device no longer has, the action is not run and the log gets an entry instead.
void DeviceManageView::withSelected(const std::function<void(const BLECharacteristic&)>& action) {
    if (!m_selected) return;
    if (BLECharacteristicPtr characteristic = resolve(*m_selected)) {
        action(*characteristic);
        return;
    }
    m_bloc->logCharacteristicUnavailable(m_selected->uuid);
}

void DeviceManageView::clearActivity() { m_bloc->clearActivity(); }

// Repeats a logged write, including one that failed; other kinds and entries without data are
// ignored. The entry is matched by UUID across all services, and the first characteristic that
// also passes the property test is written, once. Without a match nothing is sent and no toast
// appears.
void DeviceManageView::resend(const ActivityEntry& entry) {
    if (entry.kind != ActivityEntry::Kind::write || !entry.data) return;
    const QString uuid = entry.characteristicUuid.toUpper();
    for (const auto& service : m_device->services())
        for (const auto& c : service->characteristics()) {
            if (c->uuid().toUpper() != uuid ||
                !c->hasProperty(BLEProperty::write | BLEProperty::writeWithoutResponse))
                continue;
            // The toast tells what the Bluetooth layer answered, once it has: a refusal is no resend.
            const QString bytes = hexText(*entry.data);
            // The answer may arrive after this screen is gone, so the callback captures only the
            // text it shows and not the view.
            m_bloc->write(*c, *entry.data, [bytes](const std::optional<Error>& refusal) {
                if (refusal)
                    ToastCenter::shared()->show(QStringLiteral("Write refused · ") + refusal->message,
                                                QStringLiteral("exclamationmark.triangle.fill"));
                else
                    ToastCenter::shared()->show(QStringLiteral("Write resent · ") + bytes,
                                                QStringLiteral("paperplane.fill"));
            });
            return;
        }
}

} // namespace ostrel
