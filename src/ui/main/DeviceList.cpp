/*
 * Shows devices in a scrolling list that builds row widgets just for the entries in or near the
 * viewport. Entries come in whole through setEntries, and every scroll, resize or new set of
 * entries leads to placeRows, which works out the index range in view, keeps the rows that still
 * fit and recycles the others through a pool of spares. Positions are computed from the index, so
 * an entry needs no widget to be focused, scrolled to or described to assistive technology. Rows,
 * selection and keyboard focus are keyed by MAC rather than by index, so they follow a device when
 * the order changes; this relies on each MAC being listed once.
 */
#include "ui/main/DeviceList.h"

#include "ui/kit/FocusRing.h"
#include "ui/kit/FocusRingOverlay.h"
#include "ui/main/DevicePresentation.h"
#include "ui/main/DeviceRow.h"
#include "ui/main/ScreenWidgets.h"

#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>

namespace ostrel {

namespace {

// These texts are both what accessibleItem offers and what doAccessibleItemAction compares
// against, so both sides must use the same constants.
const QString addFavoriteAction = QStringLiteral("Add to favorites");
const QString removeFavoriteAction = QStringLiteral("Remove from favorites");

} // namespace

DeviceList::DeviceList(QWidget* parent) : QScrollArea(parent), m_content(new QWidget) {
    AccessibleItems::expose(this, QAccessible::List);
    setAccessibleName(QStringLiteral("Devices"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content's size is set by hand in setEntries and resizeEvent, since most entries have no
    // widget from which a layout could measure it.
    setWidgetResizable(false);
    m_content->setAutoFillBackground(false);
    setWidget(m_content);
    m_content->setAutoFillBackground(false); // setWidget turned it on
    viewport()->setAutoFillBackground(false);
    m_focusRing = new FocusRingOverlay(m_content, 10);
    // The ring needs no call here: it is a child of the content and scrolls along with it.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(); });
}

// The subscriptions hang on the devices, which can outlive the list, so they are ended here. The
// row widgets are children of the content and go with it.
DeviceList::~DeviceList() {
    for (auto& shown : m_rows) shown.watch.dispose();
}

void DeviceList::setEntries(std::vector<Entry> entries) {
    const auto selectedIn = [](const std::vector<Entry>& list) {
        for (const Entry& entry : list)
            if (entry.isSelected) return entry.device->mac();
        return QString();
    };
    // Read before m_entries is replaced, as the comparison below needs the old selection. An empty
    // string means that nothing was selected.
    const QString wasSelected = selectedIn(m_entries);
    m_entries = std::move(entries);
    const int n = int(m_entries.size());
    // Three entries take three row heights, two gaps and the padding twice. The empty case is
    // separate because n - 1 would count a negative gap.
    const int height = n == 0 ? 0 : 2 * verticalPadding + n * DeviceRow::rowHeight + (n - 1) * spacing;
    // m_entries must already be the new list here: a shorter content can move the scroll bar,
    // which calls placeRows at once.
    m_content->resize(viewport()->width(), height);
    placeRows();
    placeFocusRing();
    // A screen reader hears of a session shown or left, as the row's look tells it.
    if (const QString selected = selectedIn(m_entries); selected != wasSelected && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        // Both ends of the change are reported, by their index in the new list. An empty MAC (no
        // selection before or now) and a device no longer listed are skipped.
        for (const QString& mac : {wasSelected, selected})
            if (const int index = int(macs().indexOf(mac)); !mac.isEmpty() && index >= 0)
                AccessibleItems::itemStateChanged(this, index, changed);
    }
}

QStringList DeviceList::macs() const {
    QStringList list;
    list.reserve(int(m_entries.size()));
    for (const Entry& e : m_entries) list.append(e.device->mac());
    return list;
}

// Null for a listed device whose row lies outside the range placeRows last built.
DeviceRow* DeviceList::rowFor(const QString& mac) const {
    auto it = m_rows.constFind(mac);
    return it == m_rows.cend() ? nullptr : it->row;
}

void DeviceList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Only the width follows the viewport; the height depends on the number of entries alone. The
    // rows are placed afterwards because rowRect reads the content's width.
    m_content->resize(viewport()->width(), m_content->height());
    placeRows();
    placeFocusRing();
}

DeviceRow* DeviceList::takeRow() {
    if (!m_spare.empty()) {
        DeviceRow* row = m_spare.back();
        m_spare.pop_back();
        return row;
    }
    auto* row = new DeviceRow(m_content);
    return row;
}

void DeviceList::placeRows() {
    const int stride = DeviceRow::rowHeight + spacing;
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    const int n = int(m_entries.size());
    // One row of slack either side keeps rows ready as scrolling starts.
    const int first = qBound(0, (top - verticalPadding) / stride - 1, n);
    // The end is exclusive. If the stride were 60 and the padding 10, a viewport 300 high scrolled
    // to 310 would give first = 300 / 60 - 1 = 4 and last = 600 / 60 + 2 = 12, so rows 4 to 11 are
    // built. The bounds keep both within the list at its ends.
    const int last = qBound(0, (bottom - verticalPadding) / stride + 2, n);

    // Rows still wanted move from m_rows into this map, so whatever is left in m_rows after the
    // loop has gone out of range.
    QHash<QString, Shown> next;
    next.reserve(last - first);
    for (int i = first; i < last; ++i) {
        const Entry& entry = m_entries[std::size_t(i)];
        const QString mac = entry.device->mac();
        auto it = m_rows.find(mac);
        Shown shown{nullptr, rx::Disposable()};
        // The same MAC is not enough: if the entry now carries another device object, the old
        // subscription would follow the wrong one. The row then goes to the spares, and takeRow
        // hands it straight back for a new subscription.
        if (it != m_rows.end() && it->row->device() == entry.device) {
            shown = *it;
            m_rows.erase(it);
        } else {
            if (it != m_rows.end()) {
                it->watch.dispose();
                m_spare.push_back(it->row);
                m_rows.erase(it);
            }
            shown.row = takeRow();
            // The callback can outlive the row, so it holds a guarded pointer that turns null when
            // the row is deleted.
            QPointer<DeviceRow> row(shown.row);
            // Samples appended outside the scanner (the signal poller) reach the row directly.
            shown.watch = entry.device->changes().subscribe([row](const rx::Unit&) {
                if (row) row->refresh();
            });
        }
        DeviceRow* row = shown.row;
        // Set again on each placement, since a recycled row would otherwise still report its
        // former device. The MAC is captured by value because entries and indexes change
        // underneath.
        row->setOnClick([this, mac] {
            m_current = mac;
            placeFocusRing();
            if (m_onClick) m_onClick(mac);
        });
        row->setOnToggleFavorite([this, mac] {
            if (m_onToggle) m_onToggle(mac);
        });
        row->setContent(entry.device, entry.session, entry.isSelected, entry.isFavorite);
        row->setGeometry(rowRect(i));
        row->show();
        next.insert(mac, shown);
    }
    for (auto& shown : m_rows) {
        // The subscription ends before the device is taken away, so that no change can refresh a
        // row that has none.
        shown.watch.dispose();
        shown.row->hide();
        shown.row->setContent(nullptr, std::nullopt, false, false);
        m_spare.push_back(shown.row);
    }
    m_rows = std::move(next);
    // A row created above is stacked over its older siblings and would cover the ring.
    m_focusRing->raise();
}

QRect DeviceList::rowRect(int index) const {
    return QRect(horizontalPadding, verticalPadding + index * (DeviceRow::rowHeight + spacing),
                 m_content->width() - 2 * horizontalPadding, DeviceRow::rowHeight);
}

const DeviceList::Entry* DeviceList::entryFor(const QString& mac) const {
    for (const Entry& entry : m_entries)
        if (entry.device->mac() == mac) return &entry;
    return nullptr;
}

// The device last moved to or clicked, else the selected one, else the first; empty for an empty
// list. m_current is not cleared when its device drops out, so the focus returns to that device if
// it is listed again.
QString DeviceList::currentMac() const {
    if (m_entries.empty()) return {};
    if (!m_current.isEmpty() && entryFor(m_current)) return m_current;
    for (const Entry& entry : m_entries)
        if (entry.isSelected) return entry.device->mac();
    return m_entries.front().device->mac();
}

void DeviceList::moveCurrent(int index) {
    if (m_entries.empty()) return;
    index = qBound(0, index, int(m_entries.size()) - 1);
    m_current = m_entries[std::size_t(index)].device->mac();
    // The keys moved the focus: ringed from here on, as after Tab.
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    const QRect row = rowRect(index);
    // A margin of half the row's height around its centre, plus the padding, brings the whole row
    // into view. Any scrolling runs placeRows at once, so the row's widget exists before the item
    // is announced below.
    ensureVisible(row.center().x(), row.center().y(), 0, row.height() / 2 + verticalPadding);
    placeFocusRing();
    announceFocusedItem(this, index);
}

void DeviceList::keyPressEvent(QKeyEvent* event) {
    const QString current = currentMac();
    const ListKey key = listKey(*event, int(macs().indexOf(current)), int(m_entries.size()));
    if (key.moveTo) return moveCurrent(*key.moveTo);
    if (!key.activates) return QScrollArea::keyPressEvent(event);
    // As a click on the row does.
    m_current = current;
    if (m_onClick) m_onClick(current);
}

void DeviceList::focusInEvent(QFocusEvent* event) {
    QScrollArea::focusInEvent(event);
    placeFocusRing();
    announceFocusedItem(this, int(macs().indexOf(currentMac())));
}

void DeviceList::focusOutEvent(QFocusEvent* event) {
    QScrollArea::focusOutEvent(event);
    placeFocusRing();
}

bool DeviceList::showsFocusRing() const { return m_focusRing->isVisible(); }

QRect DeviceList::focusRingRect() const {
    // The ring lives in the content's coordinates; the result is in the list's, so it shifts with
    // scrolling.
    return QRect(m_focusRing->mapTo(this, QPoint(0, 0)), m_focusRing->size());
}

void DeviceList::placeFocusRing() {
    // By the kit's one rule: only once the keys have moved the focus in the window.
    const int index = int(macs().indexOf(currentMac()));
    if (index < 0 || !FocusRing::shows(*this)) {
        m_focusRing->hide();
        return;
    }
    // Just outside the row's outline, so that the ring stands against the list's background.
    m_focusRing->setGeometry(rowRect(index).adjusted(-3, -3, 3, 3));
    m_focusRing->show();
    m_focusRing->raise();
}

// Built from the entry and not from a row widget, so devices scrolled out of view are described
// too. An index out of range gives an empty item.
AccessibleItem DeviceList::accessibleItem(int index) const {
    AccessibleItem item;
    if (index < 0 || index >= int(m_entries.size())) return item;
    const Entry& entry = m_entries[std::size_t(index)];
    const DevicePtr& device = entry.device;
    // What the row shows, in its order.
    QStringList parts{shownDeviceName(device->name()),
                      presentationFor(inferDeviceKind(device->name(), device->advertisedServiceUuids())).label,
                      device->mac()};
    if (entry.session) parts << DeviceRow::sessionText(*entry.session);
    if (const std::optional<int> rssi = device->lastSignalStrength()) parts << QString::number(*rssi) + QStringLiteral(" dBm");
    if (entry.isFavorite) parts << QStringLiteral("Favorite");
    item.name = parts.join(QStringLiteral(", "));
    // The broadcast-only mark's own help.
    if (!device->isConnectable()) item.description = DeviceRow::broadcastOnlyHelp();
    const QRect row = rowRect(index);
    item.rect = QRect(m_content->mapTo(this, row.topLeft()), row.size());
    item.state.selectable = true;
    item.state.selected = entry.isSelected;
    item.state.focusable = true;
    item.state.focused = hasFocus() && device->mac() == currentMac();
    // Both rectangles are in the list's coordinates, so a row that is only partly in view still
    // counts as visible.
    item.state.invisible = !viewport()->geometry().intersects(item.rect);
    item.state.offscreen = item.state.invisible;
    item.actions = {QAccessibleActionInterface::pressAction(), entry.isFavorite ? removeFavoriteAction : addFavoriteAction};
    // A row in view shows its labels and favourite corner as the item's parts.
    item.widget = rowFor(device->mac());
    return item;
}

void DeviceList::doAccessibleItemAction(int index, const QString& action) {
    if (index < 0 || index >= int(m_entries.size())) return;
    // Copied out before the callbacks run, since they may lead to setEntries and replace the
    // entry. Either favourite action runs the same toggle; accessibleItem offers the one that fits
    // the present state.
    const QString mac = m_entries[std::size_t(index)].device->mac();
    if (action == QAccessibleActionInterface::pressAction()) {
        m_current = mac;
        if (m_onClick) m_onClick(mac);
    } else if (action == addFavoriteAction || action == removeFavoriteAction) {
        if (m_onToggle) m_onToggle(mac);
    }
}

} // namespace ostrel
