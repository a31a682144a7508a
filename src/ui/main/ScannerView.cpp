/*
 * Builds the Bluetooth scanner screen, a toolbar above a device column and a session area, and
 * keeps it in step with the application's state. User actions go out to the bloc or the favourites
 * store, and their results come back through observed mirrors. Device changes run sync() directly,
 * while changes of the other mirrors are gathered by scheduleSync() into one queued run. sync()
 * filters and orders the devices, fills the list, then calls redrawChrome(), which derives the
 * rest of the screen from the mirrors, the last filtered list and two local flags for the panel
 * and the column. Both need the widgets and mirrors in place, so the constructor calls sync()
 * last.
 */
#include "ui/main/ScannerView.h"

#include "rx/Observable.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/DeviceList.h"
#include "ui/main/DeviceRow.h"
#include "ui/main/FilterPanel.h"
#include "ui/main/ScreenWidgets.h"
#include "ui/main/SessionArea.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>

#include <algorithm>

namespace ostrel {

namespace {

// The Filters button's count: white on a brandPrimary capsule (deepened so the white reads), ringed in the screen's background
// (resolved as it draws) so that it stands apart from the button under it. Clicks pass through.
class CountBadge : public QLabel {
public:
    // The margins enter the label's size hint, so the capsule widens with the number, while the
    // minimum keeps a single digit from shrinking it below 14 by 14.
    explicit CountBadge(QWidget* parent) : QLabel(parent) {
        setFont(systemFont(9, QFont::Bold, SystemFontDesign::rounded));
        setAlignment(Qt::AlignCenter);
        setMinimumSize(14, 14);
        setContentsMargins(4, 1, 4, 1);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // White on the badge's own fill, which whiteTextFill keeps readable; not a surface colour.
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        setPalette(palette);
    }
    // Resolved against the current palette on each call and not stored, so a change of scheme
    // needs no update here.
    QColor ringColor() const { return brandBackground().resolve(palette()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset is half the 1.5 pen: a stroke is centred on its path, so on a badge 14 wide
        // the path runs from 0.75 to 13.25 and the ring from 0 to 14, with nothing clipped at the
        // widget's edge.
        const QPainterPath shape = capsulePath(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        p.fillPath(shape, whiteTextFill());
        p.setPen(QPen(ringColor(), 1.5));
        p.drawPath(shape);
        p.setPen(Qt::white);
        // The base class's painting is not called, so the text has to be drawn here. It is centred
        // in the whole rectangle; the content margins count only in the size hint.
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// `tint` colours the symbol alone, drawn into a pixmap once when the button is made. A title in
// another colour than the default is set by the caller, as for Stop and Start.
QPushButton* toolbarButton(const QString& symbol, const QString& title, const QColor& tint, QWidget* parent) {
    auto* button = new QPushButton(QIcon(SymbolImage::pixmap(symbol, 14, tint)), title, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(systemFont(12, QFont::Medium));
    return button;
}

// Wraps a panel so that it keeps 24 points of room at each side of the column. The panel must stay
// a direct child of its box: redrawChrome() finds the page through the panel's parent, and
// emptyState() looks for the panel inside the page. The box has no parent until it is added to a
// layout.
QWidget* paddedPanel(EmptyStateView* panel) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->addWidget(panel);
    return box;
}

} // namespace

// The mirrors are made first, since the filter panel and the session area below are handed
// references to them.
ScannerView::ScannerView(AppBloc& appBloc, FavoritesStore& favorites, QWidget* parent)
    : QWidget(parent), m_appBloc(appBloc), m_favorites(favorites) {
    m_state = new RxObservedValue<AppState>(appBloc.state, this);
    m_bt = new RxObservedValue<BluetoothState>(appBloc.bluetoothState, this);
    m_scanFailure = new RxObservedValue<std::optional<QString>>(appBloc.scanFailure, this);
    // A flood of reports finds the main loop idle between each two: samples only at frames.
    m_pacer.setSamplesAtFramesOnly(true);
    // Of the mirrored values only the devices go through the pacer.
    m_devices = m_pacer.mirror(appBloc.devices);
    m_filtersObs = new RxObservedValue<AppFilters>(appBloc.filters, this);
    m_sessionsObs = new RxObservedValue<QList<DeviceSessionPtr>>(appBloc.sessions, this);
    m_selectedMacObs = new RxObservedValue<std::optional<QString>>(appBloc.selectedMac, this);
    m_favoritesObs = new RxObservedValue<FavoritesStore::State>(favorites.relay.value(), favorites.relay.asObservable(), this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Toolbar strip.
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 8, 12, 8);
    toolbar->setSpacing(10);
    m_listToggle = new SymbolButton(QStringLiteral("sidebar.left"), 15, QFont::Normal, this);
    m_listToggle->setCursor(Qt::PointingHandCursor);
    connect(m_listToggle, &QAbstractButton::clicked, this, [this] { setShowDeviceList(!m_showDeviceList); });
    toolbar->addWidget(m_listToggle);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(makeLabel(title, barlow(15, QFont::Bold), QColor(), this));
    titles->addWidget(makeLabel(subtitle, barlow(11), brandMuted(), this));
    toolbar->addLayout(titles);
    toolbar->addStretch();
    m_refresh = toolbarButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"), brandMuted(), this);
    m_stop = toolbarButton(QStringLiteral("stop.circle.fill"), QStringLiteral("Stop Scan"), brandDanger(), this);
    // Through the palette, not a style sheet: a style sheet keeps the palette of the scheme the
    // button was built in, so its face would stay light in a window switched to dark.
    setButtonTextColor(m_stop, brandDanger());
    m_start = toolbarButton(QStringLiteral("play.circle.fill"), QStringLiteral("Start Scan"), Qt::white, this);
    // Disabled, the button gives up its brand fill for a neutral grey face and a greyed title, so
    // that it reads as out of use on the light and the dark toolbar alike.
    m_start->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                          " padding: 4px 12px; } QPushButton:disabled { background: %2; color: %3; }")
                               .arg(whiteTextFill().name(), withOpacity(brandMuted(), 0.22).name(QColor::HexArgb),
                                    withOpacity(brandMuted(), 0.9).name(QColor::HexArgb)));
    toolbar->addWidget(m_refresh);
    toolbar->addWidget(m_stop);
    toolbar->addWidget(m_start);
    // Refresh and Start both look at the filters after asking the bloc to scan, so that a filter
    // that holds the scan back is pointed out at the click. Stop has nothing to check.
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        m_appBloc.refresh();
        showFilterProblem();
    });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_appBloc.stopScan(); });
    connect(m_start, &QPushButton::clicked, this, [this] {
        m_appBloc.startScanWithFilters();
        showFilterProblem();
    });
    outer->addLayout(toolbar);
    outer->addWidget(makeDivider(Qt::Horizontal, this));

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    outer->addLayout(body, 1);

    // List column.
    auto* column = new ShapeBackground(this);
    // The fill is a function of the widget, not a fixed colour, so each call resolves it from the
    // palette the widget has then.
    column->setShape(0, [](const QWidget& w) { return withOpacity(brandBackground().resolve(w.palette()), 0.35); });
    m_listColumn = column;
    // Fixed, so extra width goes to the session area, which has the row's only stretch: in a view
    // 1000 wide the list keeps 420 and the sessions get the other 580, less the divider.
    m_listColumn->setFixedWidth(420);
    auto* list = new QVBoxLayout(m_listColumn);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);

    auto* headerRow = new QWidget(m_listColumn);
    auto* header = new QHBoxLayout(headerRow);
    header->setContentsMargins(14, 12, 14, 12);
    header->setSpacing(10);
    auto* searchBox = new ShapeBackground(headerRow);
    searchBox->setShape(8, [](const QWidget& w) { return textBackgroundColor(w); }, withOpacity(brandBorder(), 0.4), 0.5);
    auto* search = new QHBoxLayout(searchBox);
    search->setContentsMargins(10, 7, 10, 7);
    search->setSpacing(6);
    search->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 12, QFont::Normal, brandMuted(), searchBox));
    m_search = new QLineEdit(searchBox);
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search name or address"));
    // Named by the words it shows while empty, its only label.
    m_search->setAccessibleName(m_search->placeholderText());
    // The box draws the field's background; the field's own text colour follows the scheme.
    QPalette searchPalette = m_search->palette();
    searchPalette.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(searchPalette);
    search->addWidget(m_search, 1);
    m_searchClear = new SymbolButton(QStringLiteral("xmark.circle.fill"), 12, QFont::Normal, searchBox);
    m_searchClear->setColor(brandMuted());
    m_searchClear->setAccessibleName(QStringLiteral("Clear search"));
    m_searchClear->setCursor(Qt::PointingHandCursor);
    search->addWidget(m_searchClear);
    header->addWidget(searchBox, 1);
    m_filtersButton = new SymbolButton(QStringLiteral("line.3.horizontal.decrease.circle"), 16, QFont::Normal, headerRow);
    m_filtersButton->setToolTip(QStringLiteral("Filters"));
    m_filtersButton->setAccessibleName(m_filtersButton->toolTip());
    m_filtersButton->setCursor(Qt::PointingHandCursor);
    // The badge is in no layout and would stay behind when the button moves. Watching the button
    // lets eventFilter() place it again.
    m_filtersButton->installEventFilter(this);
    header->addWidget(m_filtersButton);
    // A child of the same widget as the button, so that the button's geometry and the badge's
    // position share one coordinate system in placeBadge().
    m_badge = new CountBadge(headerRow);
    list->addWidget(headerRow);

    m_filterHolder = new QWidget(m_listColumn);
    auto* holder = new QVBoxLayout(m_filterHolder);
    holder->setContentsMargins(14, 0, 14, 12);
    m_filterPanel = new FilterPanel(*m_filtersObs, appBloc, m_filterHolder);
    holder->addWidget(m_filterPanel);
    // Hidden directly and not through setShowFilters(), which would run redrawChrome() before the
    // widgets below exist.
    m_filterHolder->hide();
    list->addWidget(m_filterHolder);
    list->addWidget(makeDivider(Qt::Horizontal, m_listColumn));

    auto* statusLine = new ShapeBackground(m_listColumn);
    statusLine->setShape(0, [](const QWidget& w) { return withOpacity(brandSurface().resolve(w.palette()), 0.5); });
    auto* status = new QHBoxLayout(statusLine);
    status->setContentsMargins(14, 6, 14, 6);
    status->setSpacing(8);
    m_statusDot = new StatusDot(statusLine);
    status->addWidget(m_statusDot);
    m_statusLabel = makeLabel(QString(), systemFont(11, QFont::Medium), brandMuted(), statusLine);
    status->addWidget(m_statusLabel);
    status->addStretch();
    m_results = makeLabel(QString(), systemFont(11, QFont::Normal, SystemFontDesign::monospaced), brandMuted(), statusLine);
    status->addWidget(m_results);
    list->addWidget(statusLine);
    list->addWidget(makeDivider(Qt::Horizontal, m_listColumn));

    auto* pagesHost = new QWidget(m_listColumn);
    // Shows one page at a time. redrawChrome() picks it by widget, not by index, so the order in
    // which pages are added does not matter to it.
    m_listPages = new QStackedLayout(pagesHost);
    m_btOff = new EmptyStateView(QStringLiteral("bolt.horizontal.circle"), QStringLiteral("Bluetooth is off"),
                                 QStringLiteral("Turn Bluetooth on in system settings."));
    m_btMissing = new EmptyStateView(QStringLiteral("exclamationmark.triangle"), QStringLiteral("No Bluetooth adapter found"),
                                     std::nullopt);
    m_btDenied = new EmptyStateView(
        QStringLiteral("lock.shield"), QStringLiteral("Bluetooth permission denied"),
        QStringLiteral("Allow this app to use Bluetooth in system settings → Privacy & Security."));
    m_searching = new EmptyStateView(QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("No devices yet"),
                                     QStringLiteral("Make sure Bluetooth is on and devices are nearby."));
    m_ready = new EmptyStateView(QStringLiteral("magnifyingglass"), QStringLiteral("Ready to scan"),
                                 QStringLiteral("Tap Start Scan in the toolbar to discover BLE devices."));
    for (EmptyStateView* panel : {m_btOff, m_btMissing, m_btDenied, m_searching, m_ready})
        m_listPages->addWidget(paddedPanel(panel));
    m_list = new DeviceList;
    // Neither callback touches the rows. A new session or a changed favourite comes back through
    // its mirror, and the sync() that follows makes the entries afresh.
    m_list->setOnClick([this](const QString& mac) { m_appBloc.connect(mac); });
    m_list->setOnToggleFavorite([this](const QString& mac) { m_favorites.toggleDevice(mac); });
    m_listPages->addWidget(m_list);
    list->addWidget(pagesHost, 1);

    body->addWidget(m_listColumn);
    m_listDivider = makeDivider(Qt::Vertical, this);
    body->addWidget(m_listDivider);
    m_sessions = new SessionArea(appBloc, *m_sessionsObs, *m_selectedMacObs, this);
    m_sessions->setMinimumWidth(400);
    body->addWidget(m_sessions, 1);

    // `textEdited` reports only what the user types. With `textChanged`, the setText() in
    // redrawChrome() would come back here as an edit and set the filters again.
    connect(m_search, &QLineEdit::textEdited, this, &ScannerView::editSearch);
    // Clearing takes the same path as typing: the filter's name is emptied first, and
    // redrawChrome() then empties the field to match.
    connect(m_searchClear, &QAbstractButton::clicked, this, [this] { editSearch(QString()); });
    connect(m_filtersButton, &QAbstractButton::clicked, this, [this] { setShowFilters(!m_showFilters); });

    // The mirrors have different value types, so the list names their common base explicitly; a
    // bare braced list of them would not compile.
    for (RxObservedValueBase* mirror : std::initializer_list<RxObservedValueBase*>{
             m_state, m_bt, m_scanFailure, m_filtersObs, m_sessionsObs, m_selectedMacObs, m_favoritesObs})
        connect(mirror, &RxObservedValueBase::changed, this, &ScannerView::scheduleSync);
    // The frame's sample is the refresh itself: it waits for no further turn.
    connect(m_devices.get(), &RxObservedValueBase::changed, this, &ScannerView::sync);
    // Run at once and not scheduled, so that the rows, labels and pages are filled from the
    // mirrors' present values before the constructor returns.
    sync();
}

ScannerView::~ScannerView() = default;

// Starts from the bloc's current filters and replaces the name alone, so the other criteria
// survive each keystroke. The list is not refreshed here; it follows when the filters mirror
// reports the change.
void ScannerView::editSearch(const QString& text) {
    AppFilters next = m_appBloc.filters.value();
    next.deviceName = text;
    m_appBloc.setFilters(next);
}

// The flag is local, so no mirror reports its change and the redraw is called here. The rows do
// not depend on it, which is why redrawChrome() is enough without a full sync().
void ScannerView::setShowFilters(bool show) {
    m_showFilters = show;
    m_filterHolder->setVisible(show);
    redrawChrome();
}

// The divider goes with the column; left visible, it would draw a stray line at the view's edge.
void ScannerView::setShowDeviceList(bool show) {
    m_showDeviceList = show;
    m_listColumn->setVisible(show);
    m_listDivider->setVisible(show);
    redrawChrome();
}

void ScannerView::showFilterProblem() {
    // A scan the filters keep from starting: the panel opens on the field that mends it.
    if (!AppBloc::scanFilterProblem(m_appBloc.filters.value())) return;
    setShowFilters(true);
    // The panel has been opened by now, so the focus goes to a visible field.
    m_filterPanel->serviceField()->lineEdit()->setFocus(Qt::OtherFocusReason);
}

// Gathers changes into one refresh: if the filters, the sessions and the selected address all
// change in one turn of the event loop, the first queues a sync() and the other two return at
// once. With the view as its context, the queued call is dropped if the view is destroyed first.
void ScannerView::scheduleSync() {
    if (m_syncPending) return;
    m_syncPending = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the refresh, so that a change arriving during sync() queues another run
        // and is not lost.
        m_syncPending = false;
        sync();
    }, Qt::QueuedConnection);
}

// The result of the last sync(), not a fresh computation: a filter changed since then shows here
// only once the queued run is done.
QList<DevicePtr> ScannerView::filteredDevices() const { return m_filtered; }

// Favourites first, each group otherwise in its filtered order. With B and D as favourites, A B C
// D becomes B D A C.
QList<DevicePtr> ScannerView::sortedDevices() const {
    QList<DevicePtr> sorted = m_filtered;
    const QSet<QString>& favourites = m_favoritesObs->value().deviceMacs;
    // The sort must be stable to keep the order within a group. The comparison is true only for a
    // favourite against a non-favourite; two favourites compare as equal, as a valid ordering
    // requires.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const DevicePtr& a, const DevicePtr& b) {
        return favourites.contains(a->mac()) && !favourites.contains(b->mac());
    });
    return sorted;
}

// The filtered list has to be stored first, because sortedDevices() and redrawChrome() both read
// it from the member.
void ScannerView::sync() {
    ++m_syncCount;
    m_filtered = applyFilters(m_devices->value(), m_filtersObs->value());

    const QList<DevicePtr> sorted = sortedDevices();
    const QSet<QString>& favourites = m_favoritesObs->value().deviceMacs;
    const std::optional<QString>& selected = m_selectedMacObs->value();
    QHash<QString, SessionStatus> sessions;
    // Walked from last to first because each insert replaces the value already there: with
    // sessions for one address at positions 0 and 2, the one at 2 goes in first and the one at 0
    // then overwrites it.
    for (auto it = m_sessionsObs->value().crbegin(); it != m_sessionsObs->value().crend(); ++it)
        sessions.insert((*it)->mac, (*it)->status); // the first session per address wins
    std::vector<DeviceList::Entry> entries;
    entries.reserve(std::size_t(sorted.size()));
    for (const DevicePtr& device : sorted) {
        DeviceList::Entry entry;
        entry.device = device;
        // A device without a session leaves the entry's session at its default.
        if (auto it = sessions.constFind(device->mac()); it != sessions.cend()) entry.session = *it;
        // With no address selected, no row is marked.
        entry.isSelected = selected && *selected == device->mac();
        entry.isFavorite = favourites.contains(device->mac());
        entries.push_back(std::move(entry));
    }
    m_list->setEntries(std::move(entries));
    redrawChrome();
}

// The first matching case wins: Bluetooth out of use, a filter problem, a scan failure, then the
// scan state. With Bluetooth off and a bad filter the line reads "Bluetooth is off". A failure is
// passed over while a scan runs. statusColor() tests in the same order, so a change of precedence
// belongs in both.
QString ScannerView::statusText() const {
    switch (m_bt->value()) {
    case BluetoothState::off: return QStringLiteral("Bluetooth is off");
    // Here Bluetooth is not available when BlueZ has no adapter, at the start as after one went
    // away; one plugged in later is used. The computer itself supports it.
    case BluetoothState::notAvailable: return QStringLiteral("No Bluetooth adapter found");
    case BluetoothState::unauthorized: return QStringLiteral("Bluetooth permission denied");
    default:
        // A filter that keeps the scan from starting is the first thing to mend.
        if (const std::optional<QString> problem = AppBloc::scanFilterProblem(m_filtersObs->value())) return *problem;
        // Then a scan the Bluetooth stack refused or ended, in its words.
        if (m_state->value() != AppState::searching && m_scanFailure->value()) return *m_scanFailure->value();
        return m_state->value() == AppState::searching ? QStringLiteral("Scanning…") : QStringLiteral("Idle");
    }
}

QColor ScannerView::statusColor() const {
    const BluetoothState bt = m_bt->value();
    const bool btOut = bt == BluetoothState::off || bt == BluetoothState::notAvailable || bt == BluetoothState::unauthorized;
    if (!btOut && AppBloc::scanFilterProblem(m_filtersObs->value())) return brandDanger();
    if (!btOut && m_state->value() != AppState::searching && m_scanFailure->value()) return brandDanger();
    // Reached with Bluetooth out of use, or with no problem to report. A state that is neither on
    // nor out of use stays muted even while searching.
    switch (bt) {
    case BluetoothState::on: return m_state->value() == AppState::searching ? brandSuccess() : brandMuted();
    case BluetoothState::off:
    case BluetoothState::notAvailable:
    case BluetoothState::unauthorized: return brandDanger();
    default: return brandMuted();
    }
}

QString ScannerView::resultsText() const { return m_results->text(); }

// Asked relative to this view, so the answer does not depend on the window being shown, but is
// false while the list column is hidden.
bool ScannerView::resultsShown() const { return m_results->isVisibleTo(this); }

// Null while the device list is the current page. The other pages are padded boxes, so the panel
// is looked up inside.
EmptyStateView* ScannerView::emptyState() const {
    QWidget* page = m_listPages->currentWidget();
    return page == m_list ? nullptr : page->findChild<EmptyStateView*>();
}

// The constructor makes the badge a CountBadge, which this unchecked cast relies on.
QColor ScannerView::filterBadgeRingColor() const { return static_cast<CountBadge*>(m_badge)->ringColor(); }

// Empty while the badge is hidden: redrawChrome() writes the count even when it is zero, so
// without the test this would return "0".
QString ScannerView::filterBadgeText() const { return m_badge->isVisibleTo(this) ? m_badge->text() : QString(); }

// Sets everything around the rows. It does not filter again, so a change of devices or filters has
// to go through sync().
void ScannerView::redrawChrome() {
    const bool searching = m_state->value() == AppState::searching;
    const BluetoothState bt = m_bt->value();
    const AppFilters& filters = m_filtersObs->value();

    // Setting equal text again would send the cursor to the end and drop the undo history while
    // the user types, hence the comparison.
    if (m_search->text() != filters.deviceName) m_search->setText(filters.deviceName);
    m_searchClear->setVisible(!filters.deviceName.isEmpty());

    const int active = filters.activeCount();
    m_filtersButton->setColor(m_showFilters || active > 0 ? brandPrimary() : brandMuted());
    // The face changes with the panel: a fresh symbol name per state.
    const QString face = m_showFilters ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                       : QStringLiteral("line.3.horizontal.decrease.circle");
    // Replaced only when the face differs; otherwise every refresh would make a new button. The
    // replacement has to repeat the constructor's set-up, including the event filter and the click
    // handler.
    if (m_filtersButton->symbolName() != face) {
        auto* layout = m_filtersButton->parentWidget()->layout();
        auto* replacement = new SymbolButton(face, 16, QFont::Normal, m_filtersButton->parentWidget());
        replacement->setToolTip(QStringLiteral("Filters"));
        replacement->setAccessibleName(replacement->toolTip());
        replacement->setCursor(Qt::PointingHandCursor);
        replacement->setColor(m_showFilters || active > 0 ? brandPrimary() : brandMuted());
        replacement->installEventFilter(this);
        connect(replacement, &QAbstractButton::clicked, this, [this] { setShowFilters(!m_showFilters); });
        // The layout hands back the old button's item, no longer its own.
        delete layout->replaceWidget(m_filtersButton, replacement);
        m_filtersButton->hide();
        // Deletion is put off because this can run inside the old button's own `clicked` signal,
        // by way of setShowFilters(). The button is hidden meanwhile.
        m_filtersButton->deleteLater();
        m_filtersButton = replacement;
        m_filtersButton->show();
    }
    m_badge->setVisible(active > 0);
    m_badge->setText(QString::number(active));
    m_badge->adjustSize();
    // A replacement button may not have been laid out yet. Its later move or resize places the
    // badge again through eventFilter().
    placeBadge();

    m_statusDot->set(statusColor(), searching);
    m_statusLabel->setText(statusText());
    // One device reads in the singular.
    m_results->setText(QString::number(m_filtered.size()) +
                       (m_filtered.size() == 1 ? QStringLiteral(" result") : QStringLiteral(" results")));

    QWidget* page = nullptr;
    const bool btOutPanel =
        bt == BluetoothState::off || bt == BluetoothState::notAvailable || bt == BluetoothState::unauthorized;
    // A null page stands for the device list. The three states without Bluetooth win even when
    // devices were found earlier. Otherwise a panel appears when nothing passes the filters: with
    // five devices heard, none passing and a scan running, it is the searching one.
    switch (bt) {
    case BluetoothState::off: page = m_btOff; break;
    case BluetoothState::notAvailable: page = m_btMissing; break;
    case BluetoothState::unauthorized: page = m_btDenied; break;
    default:
        if (m_filtered.isEmpty()) page = searching ? m_searching : m_ready;
        break;
    }
    // The stacked layout holds the padded boxes, not the panels themselves, so the box is reached
    // through the panel's parent.
    m_listPages->setCurrentWidget(page ? page->parentWidget() : static_cast<QWidget*>(m_list));
    // With Bluetooth out the list is not shown, nor a count of what was heard before.
    m_results->setVisible(!btOutPanel);

    m_listToggle->setColor(m_showDeviceList ? brandPrimary() : brandMuted());
    m_listToggle->setToolTip(m_showDeviceList ? QStringLiteral("Hide device list") : QStringLiteral("Show device list"));
    m_listToggle->setAccessibleName(m_listToggle->toolTip());
    // The face shown first, then given the focus of the one that goes: hidden with the focus, a
    // button hands it down the chain to the search field, where the next Space would be typed.
    QPushButton* shown = searching ? m_stop : m_start;
    QPushButton* gone = searching ? m_start : m_stop;
    // Set before the hand-over below, which gives the focus only to an enabled button.
    m_start->setEnabled(bt == BluetoothState::on);
    shown->setVisible(true);
    // Refresh counts too when no scan is running, as it is hidden at the end of this method: if a
    // scan ends while Refresh has the focus, Start receives it, provided Bluetooth is on.
    const bool handOver = (gone->hasFocus() && gone->isVisible()) || (!searching && m_refresh->hasFocus());
    if (handOver && shown->isEnabled()) shown->setFocus(Qt::OtherFocusReason);
    gone->setVisible(false);
    m_refresh->setVisible(searching);
}

// The badge is placed by hand, over the button and partly outside it.
void ScannerView::placeBadge() {
    // Over the button's top trailing corner, 6 points right and 6 up.
    const QRect button = m_filtersButton->geometry();
    // The label's size hint knows nothing of its minimum size, so the 14 by 14 floor is applied
    // again.
    const QSize size = m_badge->sizeHint().expandedTo(QSize(14, 14));
    m_badge->resize(size);
    // QRect::right() is the last column inside the rectangle, hence the 1. For a button at x 380,
    // 24 wide, and a badge 14 wide: 403 + 1 + 6 - 14 = 396, so the badge ends at 410, 6 past the
    // button's edge at 404.
    m_badge->move(button.right() + 1 + 6 - size.width(), button.top() - 6);
    // A replacement button is a newer sibling and would otherwise be stacked above the badge.
    m_badge->raise();
}

// Compares with the current button, so late events of a replaced one are ignored. The event is
// passed on, and the button still handles its own move or resize.
bool ScannerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_filtersButton && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) placeBadge();
    return QWidget::eventFilter(watched, event);
}

} // namespace ostrel
