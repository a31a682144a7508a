/*
 * Edits what the computer advertises and starts or stops it through the BLE device. Edits go into
 * the settings store and come back through a mirror that calls redraw(), so the name field and the
 * chips follow the stored state. The start and stop buttons ignore the results of their calls; the
 * pill and the subtitle follow what the device's events tell the monitor. The constructor has to
 * build the widgets before it connects the mirrors and makes the first redraw(), because redraw()
 * touches widgets on both sides of the page.
 */
#include "ui/main/AdvertisingView.h"

#include "ble/BLEUuidText.h"
#include "text/TextRules.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/ScreenWidgets.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>

namespace ostrel {

namespace {

QPushButton* largeButton(const QString& symbol, const QString& text, const QColor& iconColor, QWidget* parent) {
    auto* button = new QPushButton(QIcon(SymbolImage::pixmap(symbol, 16, iconColor)), text, parent);
    button->setMinimumWidth(160);
    button->setMinimumHeight(32);
    button->setFont(systemFont(13, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Reduces the device's event stream to one current state. Events of other kinds are passed over,
// and an error carried by an event wins over its isAdvertising flag.
AdvertisingMonitor::AdvertisingMonitor(const rx::Observable<BLEDeviceEvent>& events, QObject* parent) : QObject(parent) {
    // The subscription holds the monitor weakly, so an event delivered after its destruction does
    // nothing.
    QPointer<AdvertisingMonitor> self(this);
    m_bag += events.observeOnMain().subscribe([self](const BLEDeviceEvent& event) {
        if (!self) return;
        const auto* change = event.as<BLEDeviceEvent::AdvertisingStateChange>();
        if (!change) return;
        if (change->error) self->state.accept(AdvertisingState::error(*change->error));
        else self->state.accept({change->isAdvertising ? AdvertisingState::Kind::advertising : AdvertisingState::Kind::idle, {}});
    });
}

// Keeps the input's order and duplicates, so the result can be joined for the note as it is; an
// empty result means there is nothing to warn about.
QStringList invalidAdvertisedUuids(const QStringList& uuids) {
    QStringList invalid;
    for (const QString& uuid : uuids)
        if (!parseBleUuid(uuid)) invalid.append(uuid);
    return invalid;
}

// The bloc and the store are held by reference and used by the click handlers, so both must
// outlive the view.
AdvertisingView::AdvertisingView(AppBloc& appBloc, SettingsStore& settings, QWidget* parent)
    : QWidget(parent), m_appBloc(appBloc), m_settings(settings) {
    m_bt = new RxObservedValue<BluetoothState>(appBloc.bluetoothState, this);
    m_settingsObs = new RxObservedValue<SettingsStore::State>(settings.relay, this);
    // The monitor comes before the mirror below, which is built on its relay.
    m_monitor = new AdvertisingMonitor(appBloc.bleDevice->events(), this);
    m_advertisingObs = new RxObservedValue<AdvertisingState>(m_monitor->state, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 8, 12, 8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(makeLabel(title, barlow(15, QFont::Bold), QColor(), this));
    m_subtitle = makeLabel(QString(), barlow(11), brandMuted(), this);
    titles->addWidget(m_subtitle);
    toolbar->addLayout(titles);
    toolbar->addStretch();
    m_pill = new PillBadge(QString(), brandMuted(), this);
    toolbar->addWidget(m_pill);
    outer->addLayout(toolbar);
    outer->addWidget(makeDivider(Qt::Horizontal, this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll, 1);
    auto* canvas = new QWidget;
    auto* canvasLayout = new QHBoxLayout(canvas);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(canvas);
    content->setMaximumWidth(680);
    // At most 680 wide, against the leading edge; the rest of a wide window stays empty.
    canvasLayout->addWidget(content, 1);
    canvasLayout->addStretch(0);
    scroll->setWidget(canvas);
    canvas->setAutoFillBackground(false); // setWidget turned it on
    // The order of the pages is fixed: 0 is the Bluetooth page and 1 the form, and redraw() and
    // showsBluetoothOff() use these numbers.
    m_pages = new QStackedLayout(content);

    // Bluetooth off.
    auto* offPage = new QWidget;
    auto* offLayout = new QVBoxLayout(offPage);
    offLayout->setContentsMargins(32, 32, 32, 32);
    auto* off = new EmptyStateView(QStringLiteral("bolt.horizontal.circle"), QStringLiteral("Bluetooth is off"),
                                   QStringLiteral("Bluetooth must be on to advertise."), offPage);
    off->setFixedHeight(220);
    offLayout->addWidget(off);
    offLayout->addStretch();
    m_pages->addWidget(offPage);

    // The form.
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(24);
    auto* card = new ShapeBackground(form);
    m_card = card;
    // The fill is passed as a function that resolves the colour from the card's palette, not as a
    // colour settled here.
    card->setShape(12, [](const QWidget& w) { return brandSurface().resolve(w.palette()); }, withOpacity(brandBorder(), 0.4), 0.5);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 20, 20, 20);
    cardLayout->setSpacing(18);

    auto* nameSection = new QVBoxLayout;
    nameSection->setSpacing(6);
    auto* nameHeader = new SectionHeader(QStringLiteral("Local Name"), card);
    nameSection->addWidget(nameHeader);
    m_name = new QLineEdit;
    // The fields are named by the headers over them, their visible labels.
    m_name->setAccessibleName(nameHeader->title());
    nameHeader->setBuddy(m_name);
    m_name->setPlaceholderText(QStringLiteral("Ostrel"));
    m_name->setFont(systemFont(13));
    nameSection->addWidget(new BrandFieldStyle(m_name, adaptiveTextBackground(), false, card));
    cardLayout->addLayout(nameSection);

    auto* uuidSection = new QVBoxLayout;
    uuidSection->setSpacing(6);
    auto* uuidHeader = new SectionHeader(QStringLiteral("Service UUID"), card);
    uuidSection->addWidget(uuidHeader);
    auto* inputRow = new QHBoxLayout;
    m_uuidField = new QLineEdit;
    m_uuidField->setAccessibleName(uuidHeader->title());
    uuidHeader->setBuddy(m_uuidField);
    m_uuidField->setPlaceholderText(QStringLiteral("e.g. 180D or 6E400001-B5A3-F393-E0A9-E50E24DCCA9E"));
    m_uuidField->setFont(systemFont(13, QFont::Normal, SystemFontDesign::monospaced));
    inputRow->addWidget(new BrandFieldStyle(m_uuidField, adaptiveTextBackground(), false, card), 1);
    m_add = new QPushButton(QIcon(SymbolImage::pixmap(QStringLiteral("plus.circle.fill"), 14, brandPrimary())),
                            QStringLiteral("Add Service"), card);
    m_add->setCursor(Qt::PointingHandCursor);
    inputRow->addWidget(m_add);
    uuidSection->addLayout(inputRow);
    auto* chipScroll = new QScrollArea(card);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setWidgetResizable(true);
    // A scroll area asks for all the height it can get; the chip row keeps to one row of chips,
    // or the card would grow gaps and move the fields above it.
    chipScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    chipScroll->setFixedHeight(30);
    // Its chips' buttons take Tab themselves; the area would be a stop that shows nothing.
    chipScroll->setFocusPolicy(Qt::NoFocus);
    chipScroll->viewport()->setAutoFillBackground(false);
    m_chips = new QWidget;
    m_chips->setAutoFillBackground(false);
    auto* chips = new QHBoxLayout(m_chips);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    // This stretch is the layout's one lasting item. rebuildChips() puts the chips before it and
    // stops clearing when it alone is left; it also keeps the chips packed to the left.
    chips->addStretch();
    chipScroll->setWidget(m_chips);
    m_chips->setAutoFillBackground(false); // setWidget turned it on
    m_chipRow = chipScroll;
    uuidSection->addWidget(m_chipRow);
    m_invalidNote = makeLabel(QString(), systemFont(11), brandDanger(), card);
    m_invalidNote->setWordWrap(true);
    uuidSection->addWidget(m_invalidNote);
    cardLayout->addLayout(uuidSection);
    column->addWidget(card);

    auto* actions = new QHBoxLayout;
    m_start = largeButton(QStringLiteral("dot.radiowaves.up.forward"), QStringLiteral("Start Advertising"), Qt::white, form);
    // The disabled fill needs the HexArgb form: plain name() leaves out the alpha, and the 0.4
    // opacity would be lost.
    m_start->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 7px;"
                                          " padding: 4px 14px; } QPushButton:disabled { background: %2; }")
                               .arg(whiteTextFill().name(), withOpacity(whiteTextFill(), 0.4).name(QColor::HexArgb)));
    m_stop = largeButton(QStringLiteral("stop.fill"), QStringLiteral("Stop Advertising"), brandDanger(), form);
    setButtonTextColor(m_stop, brandDanger()); // a style sheet would keep the scheme it was built in
    actions->addWidget(m_start);
    actions->addWidget(m_stop);
    actions->addStretch();
    column->addLayout(actions);
    auto* note = makeLabel(
        QStringLiteral("Your system advertises only the local name and primary service UUIDs once Bluetooth is powered on."),
        systemFont(12), brandMuted(), form);
    note->setWordWrap(true);
    column->addWidget(note);
    column->addStretch();
    m_pages->addWidget(form);

    // textEdited tells of the user's typing but not of setText(), so the stored name that redraw()
    // writes into the field does not come back as an edit.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_settings.update([&text](SettingsStore::State& next) { next.advertiseLocalName = text; });
    });
    // textChanged, unlike textEdited, also fires for the clear() in addService(), which disables
    // the add button again once the field is empty.
    connect(m_uuidField, &QLineEdit::textChanged, this, [this] { redraw(); });
    connect(m_add, &QPushButton::clicked, this, &AdvertisingView::addService);
    connect(m_start, &QPushButton::clicked, this, [this] {
        // A copy read from the store itself, so the name and the list passed on belong to the same
        // moment.
        const SettingsStore::State s = m_settings.relay.value();
        // A stored text that is no UUID cannot go on the air; the card names those left out.
        QStringList uuids;
        for (const QString& uuid : s.advertiseServiceUuids)
            if (parseBleUuid(uuid)) uuids.append(uuid);
        m_appBloc.bleDevice->startAdvertising(s.advertiseLocalName, uuids).subscribe([](const rx::Result<rx::Unit>&) {});
    });
    connect(m_stop, &QPushButton::clicked, this,
            [this] { m_appBloc.bleDevice->stopAdvertising().subscribe([](const rx::Result<rx::Unit>&) {}); });
    // The list is typed with the base class because the mirrors hold different value types, and a
    // braced list of them has no common type to deduce.
    for (RxObservedValueBase* mirror : std::initializer_list<RxObservedValueBase*>{m_bt, m_settingsObs, m_advertisingObs})
        connect(mirror, &RxObservedValueBase::changed, this, &AdvertisingView::redraw);
    // The first pass is made by hand: without it the labels would stay empty and both buttons
    // would show until something changed.
    redraw();
}

// Stores the typed text trimmed and in upper case, so " 180d " becomes "180D" and is recognised if
// that is already in the list. A text that is no UUID is stored too, and redraw() names it under
// the chips. Blank input changes nothing; a duplicate adds nothing but still clears the field.
void AdvertisingView::addService() {
    const QString uuid = trimSpacesTabsAndNewlines(m_uuidField->text()).toUpper();
    if (uuid.isEmpty()) return;
    m_settings.update([&uuid](SettingsStore::State& next) {
        if (!next.advertiseServiceUuids.contains(uuid)) next.advertiseServiceUuids.append(uuid);
    });
    m_uuidField->clear();
}

// Matches the exact text, so callers pass the UUID as it is stored, which is what the chip's
// button does.
void AdvertisingView::removeUuid(const QString& uuid) {
    m_settings.update([&uuid](SettingsStore::State& next) { next.advertiseServiceUuids.removeAll(uuid); });
}

QString AdvertisingView::subtitleText() const { return m_subtitle->text(); }
QString AdvertisingView::pillText() const { return m_pill->text(); }
QColor AdvertisingView::pillColor() const { return m_pill->color(); }
bool AdvertisingView::showsBluetoothOff() const { return m_pages->currentIndex() == 0; }
// The chip row sits on the form page, so while the Bluetooth page is up the answer is an empty
// list even with UUIDs stored. isVisibleTo() leaves the view's own visibility out of it, so the
// answer also holds before the view is shown.
QStringList AdvertisingView::chipTexts() const { return m_chipRow->isVisibleTo(this) ? m_chipUuids : QStringList(); }
QString AdvertisingView::invalidUuidNote() const { return m_invalidNote->isVisibleTo(this) ? m_invalidNote->text() : QString(); }

// Replaces the chips with one for each entry of m_chipUuids, so the caller sets that list first.
void AdvertisingView::rebuildChips() {
    auto* layout = static_cast<QHBoxLayout*>(m_chips->layout());
    while (layout->count() > 1) {
        QLayoutItem* item = layout->takeAt(0);
        // A click on a chip's own remove button changes the store and can lead back here through
        // redraw(). Deleting the widget later lets that click finish on a living button; the
        // layout item has no such user and goes at once.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    int index = 0;
    for (const QString& uuid : m_chipUuids) {
        auto* chip = new ShapeBackground(m_chips);
        chip->setShape(-1, [](const QWidget&) { return withOpacity(brandPrimary(), 0.12); });
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(4);
        row->addWidget(makeLabel(uuid, systemFont(11, QFont::Normal, SystemFontDesign::monospaced), QColor(), chip));
        auto* remove = new SymbolButton(QStringLiteral("xmark.circle.fill"), 11, QFont::Normal, chip);
        remove->setColor(brandMuted());
        remove->setCursor(Qt::PointingHandCursor);
        remove->setObjectName(QStringLiteral("remove:") + uuid);
        remove->setAccessibleName(QStringLiteral("Remove ") + uuid);
        // The text is captured by value, because m_chipUuids is replaced while the button still
        // exists.
        connect(remove, &QAbstractButton::clicked, this, [this, uuid] { removeUuid(uuid); });
        row->addWidget(remove);
        // The index grows from 0, so the chips keep the stored order and stay ahead of the
        // stretch.
        layout->insertWidget(index++, chip);
    }
}

// Brings the widgets in line with the mirrors and the UUID field. It runs at each change of these,
// keystrokes in the UUID field included, so its steps must do no harm when nothing they show has
// changed.
void AdvertisingView::redraw() {
    const AdvertisingState& state = m_advertisingObs->value();
    switch (state.kind) {
    case AdvertisingState::Kind::idle:
        m_subtitle->setText(QStringLiteral("Configure the advertisement, then start."));
        m_pill->setText(QStringLiteral("Stopped"));
        m_pill->setColor(brandMuted());
        break;
    case AdvertisingState::Kind::advertising:
        m_subtitle->setText(QStringLiteral("Broadcasting to nearby BLE centrals."));
        m_pill->setText(QStringLiteral("Live"));
        m_pill->setColor(brandSuccess());
        break;
    case AdvertisingState::Kind::error:
        m_subtitle->setText(state.message);
        m_pill->setText(QStringLiteral("Error"));
        m_pill->setColor(brandDanger());
        break;
    }
    // Any Bluetooth state other than on brings up the first page, not just off.
    m_pages->setCurrentIndex(m_bt->value() == BluetoothState::on ? 1 : 0);

    const SettingsStore::State& s = m_settingsObs->value();
    // setText() moves the cursor to the end and drops the undo history. The user's own edit comes
    // back here through the settings, so writing an equal text would disturb typing in the middle
    // of the name.
    if (m_name->text() != s.advertiseLocalName) m_name->setText(s.advertiseLocalName);
    m_add->setEnabled(!trimSpacesAndTabs(m_uuidField->text()).isEmpty());
    // Rebuilding destroys the chips' buttons, one of which may have the focus, so it waits for a
    // real change of the list.
    if (m_chipUuids != s.advertiseServiceUuids) {
        m_chipUuids = s.advertiseServiceUuids;
        rebuildChips();
    }
    m_chipRow->setVisible(!m_chipUuids.isEmpty());
    const QStringList invalid = invalidAdvertisedUuids(m_chipUuids);
    m_invalidNote->setVisible(!invalid.isEmpty());
    m_invalidNote->setText(QStringLiteral("Not a valid UUID, left out of the advertisement: ") +
                           invalid.join(QStringLiteral(", ")));

    // One of the two buttons shows at a time. An error counts as not advertising, so starting is
    // offered again.
    const bool advertising = state.kind == AdvertisingState::Kind::advertising;
    m_stop->setVisible(advertising);
    m_start->setVisible(!advertising);
    // A name without services will do, and so will services without a name; with neither there is
    // nothing to start.
    m_start->setEnabled(!(s.advertiseLocalName.isEmpty() && s.advertiseServiceUuids.isEmpty()));
}

} // namespace ostrel
