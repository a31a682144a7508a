/*
 * Shows the open device sessions as a strip of tabs over one content panel, with two full pages
 * for when no session is open: a hint to select a device, and a list of the sessions waiting for
 * Bluetooth. Four observed values (sessions, selected address, waiting devices, adapter lost) all
 * lead to the same redraw, which picks the page, hands the addresses to the strip and passes the
 * selected session to rebuildContent. The panel is replaced only when the session's address or
 * kind of status changes; otherwise it is updated in place. Clicks go to AppBloc by address and
 * change nothing here directly. The placeholders and tab labels follow their device's name by
 * themselves.
 */
#include "ui/main/SessionArea.h"

#include "ui/kit/BrandPalette.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ChromeTabBar.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/DeviceManageView.h"
#include "ui/main/DevicePresentation.h"
#include "ui/main/ScreenWidgets.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>

namespace ostrel {

namespace {

// The box has no parent yet, so the caller must put it into a layout. The inner widget becomes the
// box's child and is deleted along with it.
QWidget* padded(QWidget* inner, int margin) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(inner);
    return box;
}

// Follows a device's name on the main thread for as long as `owner` lives.
void followName(rx::DisposeBag& bag, const DevicePtr& device, QWidget* owner, std::function<void(const QString&)> apply) {
    // The callers' functions capture a raw widget pointer. The QPointer turns null when that
    // widget is destroyed, so it is tested before every call and a late name is dropped.
    QPointer<QWidget> guard(owner);
    bag += device->nameRelay().asObservable().subscribe([guard, apply](const QString& name) {
        if (guard) apply(name);
    });
}

// A placeholder's column, centred by stretches above and below (`endPlaceholderColumn`) rather
// than by aligning the layout: an aligned layout is held to its size hint, which leaves wrapped
// text no room for its second line.
QVBoxLayout* placeholderColumn(QWidget* owner) {
    // Installs the column on the owner. The stretch above has the same factor as the one
    // endPlaceholderColumn adds below, so the spare height is split in two equal halves.
    auto* column = new QVBoxLayout(owner);
    column->setSpacing(12);
    column->addStretch(1);
    return column;
}

// Call this after the last row: without it the rows would sink to the bottom, and a row added
// later would lie below the stretch.
void endPlaceholderColumn(QVBoxLayout* column) { column->addStretch(1); }

// A centred text that wraps onto as many lines as it needs in the width it is given.
QLabel* wrappedLine(const QFont& font, const QColor& color, QWidget* parent) {
    // The label starts empty; its text comes later, from a followed name or a setter.
    auto* label = makeLabel(QString(), font, color, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

} // namespace

// SessionTabLabel

SessionTabLabel::SessionTabLabel(const DeviceSessionPtr& session, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The status is read once, here, and only the name is followed afterwards. A tab whose status
    // changes therefore needs a new label, which the strip's label function in SessionArea builds.
    const SessionStatus& status = session->status;
    switch (status.kind) {
    case SessionStatus::Kind::connecting:
        m_indicator = QStringLiteral("spinner");
        m_color = brandMuted();
        row->addWidget(new BusyIndicator(12, this));
        break;
    case SessionStatus::Kind::ready:
        m_indicator = QStringLiteral("dot");
        m_color = brandSuccess();
        row->addWidget(new ColorDot(m_color, this));
        break;
    case SessionStatus::Kind::disconnected:
        m_indicator = QStringLiteral("dot");
        // One kind has two looks: a disconnected session that is reconnecting gets the warning
        // colour, one that stays disconnected the muted one. The kind alone thus doesn't tell
        // whether a label is still right.
        m_color = status.isReconnecting ? brandWarning() : brandMuted();
        row->addWidget(new ColorDot(m_color, this));
        break;
    case SessionStatus::Kind::error:
        m_indicator = QStringLiteral("error");
        m_color = brandDanger();
        row->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 10, QFont::Normal, m_color, this));
        break;
    }
    m_name = makeElidedLabel(systemFont(11, QFont::DemiBold), QColor(), this);
    // Tabs keep their natural width, so a long name is shortened here rather than widening its
    // tab past the others.
    m_name->setMaximumWidth(tabNameMaximumWidth);
    // The stretch gives the name what the indicator leaves of the row, up to the maximum width set
    // above.
    row->addWidget(m_name, 1);
    followName(m_bag, session->device, this, [this](const QString& name) { m_name->setFullText(shownDeviceName(name)); });
}

// Returns the whole name, also where the tab shows it shortened.
QString SessionTabLabel::text() const { return m_name->fullText(); }

// ConnectingPlaceholder

ConnectingPlaceholder::ConnectingPlaceholder(const DevicePtr& device, QWidget* parent) : QWidget(parent) {
    auto* column = placeholderColumn(this);
    column->addWidget(new BusyIndicator(32, this), 0, Qt::AlignHCenter);
    m_title = wrappedLine(systemFont(13, QFont::DemiBold), QColor(), this);
    column->addWidget(m_title);
    // The address is written once and kept in no member, as only the title changes later.
    column->addWidget(makeLabel(device->mac(), systemFont(11, QFont::Normal, SystemFontDesign::monospaced),
                                brandMuted(), this),
                      0, Qt::AlignHCenter);
    endPlaceholderColumn(column);
    followName(m_bag, device, this,
               [this](const QString& name) { m_title->setText(QStringLiteral("Connecting to ") + name + QStringLiteral("…")); });
}

QString ConnectingPlaceholder::titleText() const { return m_title->text(); }

// DisconnectedPlaceholder

DisconnectedPlaceholder::DisconnectedPlaceholder(const DevicePtr& device, std::function<void()> onReconnect,
                                                 std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_device(device) {
    // The constructor takes no status: setStatus supplies it, and rebuildContent calls that right
    // after building the panel.
    auto* column = placeholderColumn(this);
    m_symbol = new SymbolView(QStringLiteral("bolt.slash"), 28, QFont::Normal, brandMuted(), this);
    m_title = wrappedLine(systemFont(13, QFont::DemiBold), QColor(), this);
    m_reasonLabel = wrappedLine(systemFont(12), brandMuted(), this);
    m_connect = new PillButton(QStringLiteral("link"), QStringLiteral("Connect"), GradientPillButtonStyle{}, this);
    m_close = new PillButton(QStringLiteral("Close tab"), TintedPillButtonStyle{brandMuted()}, this);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_connect);
    buttons->addWidget(m_close);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    column->addWidget(m_title);
    column->addWidget(m_reasonLabel);
    column->addLayout(buttons);
    buttons->setAlignment(Qt::AlignHCenter);
    endPlaceholderColumn(column);
    // The functions are called without a test, so both must be set: calling an empty std::function
    // throws.
    connect(m_connect, &QAbstractButton::clicked, this, [onReconnect] { onReconnect(); });
    connect(m_close, &QAbstractButton::clicked, this, [onClose] { onClose(); });
    // Subscribed last, because redraw touches every widget made above and a name may be delivered
    // during the subscription itself. The delivered name is unused: redraw reads it from the
    // device, so a new name and a new status take the same path.
    followName(m_bag, device, this, [this](const QString&) { redraw(); });
}

// May be called repeatedly on a standing panel. When a disconnected session starts reconnecting
// its kind stays the same, so the panel is kept and only this call changes its look.
void DisconnectedPlaceholder::setStatus(const std::optional<QString>& reason, bool isReconnecting) {
    m_reason = reason;
    m_reconnecting = isReconnecting;
    redraw();
}

void DisconnectedPlaceholder::redraw() {
    const QString name = m_device->name();
    m_symbol->setSymbolName(m_reconnecting ? QStringLiteral("arrow.triangle.2.circlepath") : QStringLiteral("bolt.slash"));
    m_symbol->setBrush(m_reconnecting ? brandWarning() : brandMuted());
    m_title->setText(m_reconnecting ? QStringLiteral("Reconnecting to ") + name + QStringLiteral("…")
                                    : QStringLiteral("Disconnected from ") + name);
    // A null reason and an empty one are treated alike: the label is hidden, so the column keeps
    // no room for it.
    const bool hasReason = m_reason && !m_reason->isEmpty();
    m_reasonLabel->setText(hasReason ? *m_reason : QString());
    m_reasonLabel->setVisible(hasReason);
    // While a reconnection runs only Close tab is offered; Connect returns once the flag is false
    // again.
    m_connect->setVisible(!m_reconnecting);
}

QString DisconnectedPlaceholder::titleText() const { return m_title->text(); }
// isVisibleTo tells whether the label would show if this panel did, so the reason is also reported
// while the panel or its window is hidden, when isVisible would be false.
QString DisconnectedPlaceholder::reasonText() const { return m_reasonLabel->isVisibleTo(this) ? m_reasonLabel->text() : QString(); }
QString DisconnectedPlaceholder::symbolName() const { return m_symbol->symbolName(); }

// ErrorPlaceholder

ErrorPlaceholder::ErrorPlaceholder(const DevicePtr& device, std::function<void()> onReconnect,
                                   std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
    auto* column = placeholderColumn(this);
    column->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 28, QFont::Normal, brandDanger(), this),
                      0, Qt::AlignHCenter);
    m_title = wrappedLine(systemFont(13, QFont::DemiBold), QColor(), this);
    column->addWidget(m_title);
    m_message = wrappedLine(systemFont(12), brandMuted(), this);
    m_message->setContentsMargins(24, 0, 24, 0);
    column->addWidget(m_message);
    m_retry = new PillButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Retry"), GradientPillButtonStyle{}, this);
    m_close = new PillButton(QStringLiteral("Close tab"), TintedPillButtonStyle{brandMuted()}, this);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->setAlignment(Qt::AlignHCenter);
    buttons->addWidget(m_retry);
    buttons->addWidget(m_close);
    column->addLayout(buttons);
    endPlaceholderColumn(column);
    connect(m_retry, &QAbstractButton::clicked, this, [onReconnect] { onReconnect(); });
    connect(m_close, &QAbstractButton::clicked, this, [onClose] { onClose(); });
    // Only the title depends on the name; the message arrives through setMessage and is left as it
    // is.
    followName(m_bag, device, this,
               [this](const QString& name) { m_title->setText(QStringLiteral("Couldn't connect to ") + name); });
}

void ErrorPlaceholder::setMessage(const QString& message) { m_message->setText(message); }
QString ErrorPlaceholder::titleText() const { return m_title->text(); }
QString ErrorPlaceholder::messageText() const { return m_message->text(); }

// SessionArea

SessionArea::SessionArea(AppBloc& appBloc, RxObservedValue<QList<DeviceSessionPtr>>& sessionsObs,
                         RxObservedValue<std::optional<QString>>& selectedMacObs, QWidget* parent)
    : QWidget(parent), m_appBloc(appBloc), m_sessionsObs(sessionsObs), m_selectedObs(selectedMacObs) {
    // The order of the addWidget calls fixes the page numbers: 0 is the hint, 1 the tabs with
    // their content, 2 the waiting page. redraw, showsSelectDevice and showsWaiting use these
    // numbers, so a page added in between would shift them.
    m_pages = new QStackedLayout(this);
    m_pages->addWidget(padded(new EmptyStateView(QStringLiteral("rectangle.dashed"), QStringLiteral("Select a device"),
                                                 QStringLiteral("Tap a result on the left to open a session.")),
                              40));

    auto* sessions = new QWidget;
    auto* column = new QVBoxLayout(sessions);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    ChromeTabBar::Config config;
    // A tab's id is its session's address, as redraw passes it to setItems. Selecting and closing
    // only ask AppBloc; the strip and the panel change when the observed values do.
    config.onSelect = [this](const QVariant& id) { m_appBloc.select(id.toString()); };
    config.onClose = [this](const QVariant& id) { m_appBloc.closeSession(id.toString()); };
    config.colors = ChromeTabColors{adaptiveTextBackground(), Qt::transparent, withOpacity(brandBorder(), 0.2)};
    config.stripFill = SchemeColor(brandBackground(), 0.55);
    config.cornerRadius = 8;
    config.label = [this](const QVariant& id, bool) -> QWidget* {
        for (const auto& session : m_sessionsObs.value()) {
            if (session->mac != id.toString()) continue;
            // The strip asks again on every republish; a label whose status is unchanged is kept.
            auto cached = m_labels.constFind(session->mac);
            // Reused only while the label still exists and was built for an equal status. When a
            // session goes from connecting to ready the comparison fails, and a label with a dot
            // replaces the one with the spinner.
            if (cached != m_labels.cend() && cached->first && cached->second == session->status) return cached->first;
            auto* label = new SessionTabLabel(session);
            // Replaces the entry for this address and keeps the status the label was built from,
            // for the next comparison.
            m_labels.insert(session->mac, {label, session->status});
            return label;
        }
        // An id without a session gets no label.
        return nullptr;
    };
    m_tabs = new ChromeTabBar(config, sessions);
    m_contentHost = new ShapeBackground(sessions);
    static_cast<ShapeBackground*>(m_contentHost)->setShape(0, [](const QWidget& w) { return textBackgroundColor(w); });
    auto* host = new QVBoxLayout(m_contentHost);
    host->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_tabs);
    // The stretch gives the panel all the height the strip leaves.
    column->addWidget(m_contentHost, 1);
    m_pages->addWidget(sessions);
    // Stays empty until redrawWaiting first puts a panel into it.
    m_waitingPage = new QWidget;
    auto* waitingLayout = new QVBoxLayout(m_waitingPage);
    waitingLayout->setContentsMargins(40, 40, 40, 40);
    m_pages->addWidget(m_waitingPage);

    m_waitingObs = new RxObservedValue<QList<DevicePtr>>(appBloc.waitingSessions, this);
    m_adapterLostObs = new RxObservedValue<bool>(appBloc.adapterLost, this);
    // All four signals may share one slot because redraw reads every value afresh, so it doesn't
    // matter which of them changes first.
    connect(m_waitingObs, &RxObservedValueBase::changed, this, &SessionArea::redraw);
    connect(m_adapterLostObs, &RxObservedValueBase::changed, this, &SessionArea::redraw);
    connect(&m_sessionsObs, &RxObservedValueBase::changed, this, &SessionArea::redraw);
    connect(&m_selectedObs, &RxObservedValueBase::changed, this, &SessionArea::redraw);
    // Sets the first page without waiting for a change. It must come last, as redraw uses the
    // pages, the strip, the content host and the observed values made above.
    redraw();
}

bool SessionArea::showsSelectDevice() const { return m_pages->currentIndex() == 0; }
bool SessionArea::showsWaiting() const { return m_pages->currentIndex() == 2; }
// Empty until a waiting panel has been built. The last panel is kept when another page shows, so
// its title can still be read then.
QString SessionArea::waitingTitle() const { return m_waiting ? m_waiting->titleLabel()->text() : QString(); }
QString SessionArea::waitingText() const {
    return m_waiting && m_waiting->subtitleLabel() ? m_waiting->subtitleLabel()->text() : QString();
}

void SessionArea::redrawWaiting() {
    // Without a word the tabs would just vanish; the user reads which sessions come back.
    const QString title = m_adapterLostObs->value() ? QStringLiteral("Waiting for the Bluetooth adapter")
                                                    : QStringLiteral("Waiting for Bluetooth");
    QStringList lines;
    for (const DevicePtr& device : m_waitingObs->value())
        lines.append(shownDeviceName(device->name()) + QStringLiteral(" · ") + device->mac());
    // The last line depends on the setting at this moment. Two waiting devices give three lines: a
    // name and address for each, then this sentence.
    lines.append(m_appBloc.settings->relay.value().autoReconnect
                     ? QStringLiteral("These sessions reopen when it is back.")
                     : QStringLiteral("Auto-reconnect is off: open them again from the list when it is back."));
    const QString text = lines.join(u'\n');
    // A redraw caused by something else, such as a new selection, finds the same words and keeps
    // the panel.
    if (m_waiting && m_waiting->titleLabel()->text() == title && waitingText() == text) return;
    // Deleted at once, unlike the content in rebuildContent: this panel is given no action, so no
    // click of its own can be running. The layout drops a deleted widget by itself.
    if (m_waiting) delete m_waiting;
    m_waiting = new EmptyStateView(QStringLiteral("antenna.radiowaves.left.and.right.slash"), title, text, m_waitingPage);
    m_waitingPage->layout()->addWidget(m_waiting);
}

void SessionArea::redraw() {
    const QList<DeviceSessionPtr>& sessions = m_sessionsObs.value();
    if (sessions.isEmpty()) {
        if (!m_waitingObs->value().isEmpty()) {
            redrawWaiting();
            m_pages->setCurrentIndex(2);
        } else {
            m_pages->setCurrentIndex(0);
        }
        // The strip and the content are emptied although their page is hidden, so the panel of the
        // last closed session doesn't live on behind it.
        m_tabs->setItems({}, std::nullopt);
        rebuildContent(nullptr);
        return;
    }
    m_pages->setCurrentIndex(1);
    QVariantList ids;
    for (const auto& session : sessions) ids.append(session->mac);
    const std::optional<QString>& selected = m_selectedObs.value();
    m_tabs->setItems(ids, selected ? std::optional<QVariant>(*selected) : std::nullopt);

    DeviceSessionPtr shown;
    // The selection may name an address that has no session, for instance when one of the two
    // values changes before the other. Then nothing is found, and rebuildContent gets null and
    // shows the "No tab selected" panel.
    if (selected)
        for (const auto& session : sessions)
            if (session->mac == *selected) {
                shown = session;
                break;
            }
    rebuildContent(shown);
}

void SessionArea::rebuildContent(const DeviceSessionPtr& session) {
    // The key decides between replacing and updating. From connecting to ready the kind differs
    // and a new panel is built; a new reason for the same disconnected session leaves the key
    // equal, and only the lines at the end run. Without a session the key is an empty address and
    // -1.
    const std::pair<QString, int> key = session ? std::pair(session->mac, int(session->status.kind))
                                                : std::pair(QString(), -1);
    if (m_contentKey != key) {
        m_contentKey = key;
        if (m_content) {
            // The old content may be running the click that closed it; it goes once that returns.
            m_content->hide();
            // Deletion waits for the event loop, so the old panel is hidden and taken out of the
            // layout now; otherwise it would share the room with the new one until then.
            m_contentHost->layout()->removeWidget(m_content);
            m_content->deleteLater();
        }
        m_content = nullptr;
        ++m_builds;
        if (!session) {
            m_content = padded(new EmptyStateView(QStringLiteral("rectangle.dashed"), QStringLiteral("No tab selected"),
                                                  QStringLiteral("Pick a session from the tab bar above.")),
                               40);
        } else {
            // The address is copied because the panel calls these functions long after this call
            // has returned. They hold no session, so a button can't keep a closed one alive.
            const QString mac = session->mac;
            // The same function closes the tab from the placeholders and serves as the disconnect
            // action of the ready screen.
            auto onDisconnect = [this, mac] { m_appBloc.closeSession(mac); };
            auto onReconnect = [this, mac] { m_appBloc.reconnect(mac); };
            switch (session->status.kind) {
            case SessionStatus::Kind::connecting: m_content = new ConnectingPlaceholder(session->device); break;
            case SessionStatus::Kind::ready:
                // The session keeps its log, notifications, selection and polling; the screen
                // shows them again.
                m_content = new DeviceManageView(session, m_appBloc.bleDevice, onDisconnect);
                break;
            case SessionStatus::Kind::disconnected:
                m_content = new DisconnectedPlaceholder(session->device, onReconnect, onDisconnect);
                break;
            case SessionStatus::Kind::error:
                m_content = new ErrorPlaceholder(session->device, onReconnect, onDisconnect);
                break;
            }
        }
        // The panels are created without a parent; adding them to the layout makes the content
        // host their owner.
        m_contentHost->layout()->addWidget(m_content);
    }
    // The payload of the same case changes in place.
    if (session && session->status.kind == SessionStatus::Kind::disconnected)
        if (auto* panel = qobject_cast<DisconnectedPlaceholder*>(m_content))
            panel->setStatus(session->status.reason, session->status.isReconnecting);
    // Runs after a build as well as on later redraws, since the error panel's constructor takes no
    // message. The cast gives null for a panel of another type.
    if (session && session->status.kind == SessionStatus::Kind::error)
        if (auto* panel = qobject_cast<ErrorPlaceholder*>(m_content)) panel->setMessage(session->status.message);
}

} // namespace ostrel
