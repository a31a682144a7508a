/*
 * Merges simulated peripherals with scanned devices, narrows them by the search text and paints
 * the result as clickable rows. Changes in the scanner or simulator go through a zero-interval
 * timer to refreshNow(), while a new search text runs it directly. refreshNow() stores the rows in
 * m_shown and the simulated addresses in m_shownSimulated. The list widget's callbacks read both
 * by row index, so they must be replaced together, before the list reloads or repaints. A click
 * comes back through choose() as an index into the same m_shown.
 */
#include "ui/inspector/WorkflowDevicePicker.h"

#include "ble/BLESimulator.h"
#include "ble/DeviceKind.h"
#include "state/AppBloc.h"
#include "state/WorkflowDeviceCatalog.h"
#include "ui/inspector/WorkflowPickerParts.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/DevicePresentation.h"
#include "ui/main/ScreenWidgets.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel {

namespace {

constexpr qreal kIconSide = 28;
constexpr qreal kDevicePadX = 8;
constexpr qreal kDevicePadY = 6;

QFont deviceNameFont() { return systemFont(12, QFont::Medium); }
QFont macFont() { return systemFont(9, QFont::Normal, SystemFontDesign::monospaced); }
QFont signalFont() { return systemFont(10, QFont::DemiBold, SystemFontDesign::monospaced); }

// Measured on the first call and kept for the life of the process. The taller of the icon and the
// two text lines counts: with texts up to 28 high the row is 28 + 2 * 6 = 40. paintRow() uses the
// same text height formula, so change both together.
int rowHeight() {
    static const int height = [] {
        const qreal text = QFontMetricsF(deviceNameFont()).height() + 1 + QFontMetricsF(macFont()).height();
        return int(std::ceil(std::max(kIconSide, text) + 2 * kDevicePadY));
    }();
    return height;
}

} // namespace

WorkflowDevicePicker::WorkflowDevicePicker(std::shared_ptr<AppBloc> appBloc, std::shared_ptr<BLESimulator> simulator,
                                           std::shared_ptr<WorkflowDeviceCatalog> catalog, QString selectedMac,
                                           std::function<void(const Device&)> onSelect, QWidget* parent)
    : QWidget(parent), m_appBloc(std::move(appBloc)), m_simulator(std::move(simulator)), m_catalog(std::move(catalog)),
      m_selectedMac(std::move(selectedMac)), m_onSelect(std::move(onSelect)) {
    setObjectName(QStringLiteral("WorkflowDevicePicker"));
    setFixedSize(pickerSize);
    // Each source may be null. Its observer then stays null too, and every later use has to check
    // for that.
    if (m_appBloc) m_devices = new RxObservedValue<QList<DevicePtr>>(m_appBloc->devices, this);
    if (m_simulator) {
        m_simEnabled = new RxObservedValue<bool>(m_simulator->isEnabled(), this);
        m_simPeripherals = new RxObservedValue<QList<SimulatedPeripheral>>(m_simulator->peripherals(), this);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new PickerHeader(QStringLiteral("Pick a Device"), {}, QStringLiteral("arrow.clockwise"), this);
    column->addWidget(m_header);
    m_searchBlock = new QWidget(this);
    auto* searchColumn = new QVBoxLayout(m_searchBlock);
    searchColumn->setContentsMargins(0, 0, 0, 0);
    searchColumn->setSpacing(0);
    m_search = new PickerSearchField(QStringLiteral("Search name or MAC"), m_searchBlock);
    searchColumn->addWidget(m_search);
    searchColumn->addWidget(makeDivider(Qt::Horizontal, m_searchBlock));
    column->addWidget(m_searchBlock);

    auto* body = new QWidget(this);
    auto* stack = new QStackedLayout(body);
    m_empty = new PickerEmptyState(body);
    stack->addWidget(m_empty);
    PickerRowList::Layout layout;
    // The callbacks look into m_shown when they are called and keep no copy, so the list has to be
    // told whenever m_shown changes.
    layout.count = [this] { return int(m_shown.size()); };
    layout.height = [](int) { return rowHeight(); };
    layout.clickable = [](int) { return true; };
    layout.paint = [this](QPainter& p, const QRectF& r, int row, bool hovered) { paintRow(p, r, row, hovered); };
    // The address identifies a row, since an index may mean another device after the next refresh.
    layout.key = [this](int row) { return m_shown.at(row)->mac(); };
    // The row in words: a simulated device at -60 gives its title, then "SIM, AA:BB:CC:DD:EE:FF,
    // -60 dBm". Without a signal strength the text ends at the address.
    layout.text = [this](int row) {
        const RowLook look = rowLook(row);
        QStringList rest;
        if (look.simulated) rest << QStringLiteral("SIM");
        rest << look.mac;
        if (look.signal) rest << QStringLiteral("%1 dBm").arg(*look.signal);
        return PickerRowList::Layout::RowText{look.title, rest.join(QStringLiteral(", ")), look.selected};
    };
    m_list = new PickerRowList(std::move(layout), body);
    m_list->setObjectName(QStringLiteral("picker.list"));
    m_list->setAccessibleName(QStringLiteral("Devices"));
    stack->addWidget(m_list);
    column->addWidget(body, 1);

    connect(m_search, &PickerSearchField::textChanged, this, &WorkflowDevicePicker::setFilter);
    connect(m_list, &PickerRowList::rowClicked, this, &WorkflowDevicePicker::choose);
    m_list->followKeysOf(m_search->edit());
    // Single shot with interval 0 fires when control is back in the event loop, so a burst of
    // changes costs one refresh.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(0);
    connect(&m_refresh, &QTimer::timeout, this, &WorkflowDevicePicker::refreshNow);
    if (m_devices) connect(m_devices, &RxObservedValueBase::changed, this, &WorkflowDevicePicker::scheduleRefresh);
    if (m_simEnabled) connect(m_simEnabled, &RxObservedValueBase::changed, this, &WorkflowDevicePicker::scheduleRefresh);
    if (m_simPeripherals)
        connect(m_simPeripherals, &RxObservedValueBase::changed, this, [this] {
            // Must be set before the refresh runs, or simulatedDevices() would hand out the old
            // peripherals. The simulator switch needs no such mark, as it doesn't alter the
            // peripherals themselves.
            m_simDevicesStale = true;
            scheduleRefresh();
        });
    // The first fill doesn't wait for the timer. It uses the header, search block, empty state and
    // list, so it has to stay after their creation.
    refreshNow();
}

WorkflowDevicePicker::~WorkflowDevicePicker() = default;

// Returns the same Device objects until the peripherals change. refreshNow() relies on this: new
// objects on each call would make every refresh look like a change of rows.
const QList<DevicePtr>& WorkflowDevicePicker::simulatedDevices() const {
    if (m_simDevicesStale) {
        m_simDevicesStale = false;
        m_simDevices.clear();
        if (m_simPeripherals)
            for (const SimulatedPeripheral& p : m_simPeripherals->value())
                m_simDevices.append(std::make_shared<Device>(p.name, p.mac, QList<int>(), p.services,
                                                             p.advertisedServiceUuids, true, p.manufacturerData));
    }
    return m_simDevices;
}

// With the simulator on, a simulated device hides a scanned one of the same address: simulated A,
// B and scanned B, C give A, B, C, with B the simulated one. With it off, the scanned list passes
// through and `simulated` stays empty. Addresses are compared exactly, including case.
WorkflowDevicePicker::Merged WorkflowDevicePicker::mergedDevices() const {
    Merged merged;
    const QList<DevicePtr> scanned = m_devices ? m_devices->value() : QList<DevicePtr>();
    if (!m_simEnabled || !m_simEnabled->value()) {
        merged.devices = scanned;
        return merged;
    }
    merged.devices = simulatedDevices();
    for (const DevicePtr& device : std::as_const(merged.devices)) merged.simulated.insert(device->mac());
    merged.devices.reserve(merged.devices.size() + scanned.size());
    for (const DevicePtr& device : scanned)
        if (!merged.simulated.contains(device->mac())) merged.devices.append(device);
    return merged;
}

// Keeps the incoming order. " aa:b " becomes "aa:b" and finds "AA:BB:CC:DD:EE:FF"; a filter that
// is empty or all blanks returns the whole list.
QList<DevicePtr> WorkflowDevicePicker::filterDevices(const QList<DevicePtr>& devices, const QString& filter) {
    const QString q = filter.trimmed().toLower();
    if (q.isEmpty()) return devices;
    QList<DevicePtr> found;
    for (const DevicePtr& device : devices)
        if (device->name().toLower().contains(q) || device->mac().toLower().contains(q)) found.append(device);
    return found;
}

QList<DevicePtr> WorkflowDevicePicker::filteredDevices(const QList<DevicePtr>& merged) const {
    return filterDevices(merged, m_filter);
}

void WorkflowDevicePicker::setFilter(const QString& filter) {
    if (m_search->edit()->text() != filter) m_search->edit()->setText(filter); // comes back here
    // When setText() has called back in, the inner call has already stored the filter and
    // refreshed. The outer call then stops here, so one change refreshes once.
    if (filter == m_filter) return;
    m_filter = filter;
    refreshNow();
}

// A pending refresh is left to run and covers the later changes too, because refreshNow() reads
// the values only when it fires.
void WorkflowDevicePicker::scheduleRefresh() {
    if (!m_refresh.isActive()) m_refresh.start();
}

void WorkflowDevicePicker::refreshNow() {
    // This pass takes the latest values, so a refresh still pending would only repeat it.
    m_refresh.stop();
    const Merged merged = mergedDevices();
    const QList<DevicePtr> filtered = filteredDevices(merged.devices);
    // Has to be compared before m_shown is overwritten. The lists hold shared pointers, so equal
    // means the same Device objects in the same order, even if a name or signal strength inside
    // them has changed.
    const bool sameRows = filtered == m_shown;
    m_shown = filtered;
    // Covers the whole merged list, including devices the filter hides; rowLook() asks only about
    // rows that are shown.
    m_shownSimulated = merged.simulated;

    // Shows "12" without a filter and "3/12" with one. A filter of blanks counts as a filter here
    // but matches everything, giving "12/12".
    m_header->setTrailing(m_filter.isEmpty()
                              ? QString::number(merged.devices.size())
                              : QString::number(filtered.size()) + QLatin1Char('/') + QString::number(merged.devices.size()));
    // Hiding the search leaves m_filter as it is, so it applies again once devices appear.
    m_searchBlock->setVisible(!merged.devices.isEmpty());
    // The cast holds because the constructor puts m_list in `body`, whose layout is the
    // QStackedLayout; moving the list to another parent would break it.
    auto* stack = static_cast<QStackedLayout*>(m_list->parentWidget()->layout());
    // Tested before the filtered list, which is empty in this case as well, so that "no devices"
    // wins over "no match".
    if (merged.devices.isEmpty()) {
        m_empty->show(QStringLiteral("antenna.radiowaves.left.and.right"),
                      QStringLiteral("No devices found yet.\nStart a scan on the Home screen."), false);
        stack->setCurrentWidget(m_empty);
    } else if (filtered.isEmpty()) {
        m_empty->show(QStringLiteral("line.3.horizontal.decrease.circle"),
                      QStringLiteral("No devices match \u201C") + m_filter + QStringLiteral("\u201D"), false);
        stack->setCurrentWidget(m_empty);
    } else {
        stack->setCurrentWidget(m_list);
    }
    // The same rows: only names and signal strengths changed, drawn again where they show.
    if (sameRows) m_list->repaintRows();
    else m_list->reload();
}

// Simulated devices get a fixed symbol and tint; the kind is inferred from name and services only
// for scanned ones. signalColor stays an invalid colour when there is no signal strength, so check
// `signal` before using it.
WorkflowDevicePicker::RowLook WorkflowDevicePicker::lookOf(const Device& device, bool simulated, bool selected) {
    RowLook look;
    if (simulated) {
        look.symbol = QStringLiteral("cpu");
        look.tint = brandCyan();
    } else {
        const DeviceKindPresentation kind = presentationFor(inferDeviceKind(device.name(), device.advertisedServiceUuids()));
        look.symbol = kind.symbol;
        look.tint = kind.color;
    }
    look.title = shownDeviceName(device.name());
    look.simulated = simulated;
    look.mac = device.mac();
    look.signal = device.lastSignalStrength();
    if (look.signal) look.signalColor = signalColor(*look.signal);
    look.selected = selected;
    return look;
}

// `row` must be a valid index of m_shown. The look is built anew on each call, which is how a
// plain repaint picks up a changed name or signal strength. The check follows the address given at
// construction, which choose() doesn't update.
WorkflowDevicePicker::RowLook WorkflowDevicePicker::rowLook(int row) const {
    const DevicePtr& device = m_shown.at(row);
    return lookOf(*device, m_shownSimulated.contains(device->mac()), device->mac() == m_selectedMac);
}

void WorkflowDevicePicker::choose(int row) {
    if (row < 0 || row >= m_shown.size()) return;
    // A copy of the pointer, not a reference into m_shown: it keeps the device alive if one of the
    // calls below leads to a refresh that replaces the list.
    const DevicePtr device = m_shown.at(row);
    if (m_catalog) m_catalog->load(device->mac());
    if (m_onSelect) m_onSelect(*device);
}

void WorkflowDevicePicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), brandCard().resolve(palette()));
}

// Works inwards from both ends: the icon takes the left, the check and signal strength the right,
// and name and address share what remains. When a row is both selected and hovered, the stronger
// selected wash wins.
void WorkflowDevicePicker::paintRow(QPainter& p, const QRectF& r, int row, bool hovered) const {
    const RowLook look = rowLook(row);
    if (look.selected || hovered) p.fillPath(roundedRectPath(r, 8), withOpacity(brandCyan(), look.selected ? 0.12 : 0.07));
    // Coloured and secondary texts in the tone that reads on the card and on a row's wash.
    const ColorScheme scheme = colorSchemeOf(palette());
    // Uses the selected wash's 0.12 for every row, so text colours don't shift when a row is
    // hovered.
    const auto tone = [scheme](const QColor& c) { return textToneOnTint(textTone(c, scheme), brandCyan(), 0.12, scheme); };

    QRectF icon(r.left() + kDevicePadX, r.center().y() - kIconSide / 2, kIconSide, kIconSide);
    p.fillPath(roundedRectPath(icon, 7), withOpacity(look.tint, 0.14));
    const qreal symbolSide = SymbolImage::sideFor(13);
    QRectF symbolBox(0, 0, symbolSide, symbolSide);
    symbolBox.moveCenter(icon.center());
    SymbolImage::paint(p, symbolBox, look.symbol, look.tint, QFont::Medium);

    // Trailing, right to left: the check, then the signal strength; 9 points apart.
    qreal right = r.right() - kDevicePadX;
    bool trailing = false;
    if (look.selected) {
        const qreal side = SymbolImage::sideFor(12);
        QRectF check(right - side, r.center().y() - side / 2, side, side);
        SymbolImage::paint(p, check, QStringLiteral("checkmark.circle.fill"), brandCyan());
        right = check.left() - 9;
        trailing = true;
    }
    if (look.signal) {
        const QString text = QString::number(*look.signal);
        const QFontMetricsF fm(signalFont());
        const qreal width = fm.horizontalAdvance(text);
        QRectF box(right - width, r.top(), width, r.height());
        p.setFont(signalFont());
        p.setPen(tone(look.signalColor));
        p.drawText(box, Qt::AlignVCenter | Qt::AlignRight, text);
        right = box.left() - 9;
        trailing = true;
    }
    // The spacer of at least 6 points and the spacing before it.
    right = (trailing ? right : r.right() - kDevicePadX) - 6 - 9;

    // In a row from 0 to 280 without check or signal, left is 8 + 28 + 9 = 45 and right is 272 - 6
    // - 9 = 257, which leaves 212 for the texts.
    const qreal left = icon.right() + 9;
    const QFontMetricsF nameMetrics(deviceNameFont());
    const QFontMetricsF macMetrics(macFont());
    const qreal textHeight = nameMetrics.height() + 1 + macMetrics.height();
    const qreal top = r.center().y() - textHeight / 2;
    // Clamped because in a narrow row the trailing items can push `right` past `left`.
    qreal nameRoom = std::max<qreal>(0, right - left);
    QSize badge;
    if (look.simulated) {
        badge = PillBadge::sizeFor(QStringLiteral("SIM"));
        // The badge and its gap are set aside before the name is elided, so a long name gets
        // shorter instead of pushing the badge into the signal strength.
        nameRoom = std::max<qreal>(0, nameRoom - badge.width() - 5);
    }
    const QString name = nameMetrics.elidedText(look.title, Qt::ElideRight, nameRoom);
    p.setFont(deviceNameFont());
    p.setPen(palette().color(QPalette::WindowText));
    // Measured after eliding, so the badge follows the visible text.
    const qreal nameWidth = nameMetrics.horizontalAdvance(name);
    p.drawText(QRectF(left, top, nameWidth + 1, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (look.simulated) {
        QRectF pill(left + nameWidth + 5, top + (nameMetrics.height() - badge.height()) / 2, badge.width(), badge.height());
        PillBadge::paint(p, pill, QStringLiteral("SIM"), brandCyan());
    }
    p.setFont(macFont());
    p.setPen(tone(brandMuted()));
    // Eliding in the middle keeps both ends of the address readable. It may use the full width,
    // since the badge sits on the name's line only.
    const QString mac = macMetrics.elidedText(look.mac, Qt::ElideMiddle, std::max<qreal>(0, right - left));
    p.drawText(QRectF(left, top + nameMetrics.height() + 1, right - left, macMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter, mac);
}

} // namespace ostrel
