/*
 * Assembles the settings screen: two equal columns of cards in a scroll area, the account on the
 * left and the other cards on the right. For stored settings, a control's signal goes through
 * write to the store, and when the observed value reports a change, showSettings sets the controls
 * from it. The update controls bypass the store and talk to the UpdateControls object directly.
 * The make functions create the controls that showSettings uses, so the constructor runs them
 * first.
 */
#include "ui/settings/SettingsView.h"

#include "account/AccountServiceConfig.h"
#include "account/AccountStore.h"
#include "ui/kit/ClearScrollArea.h"
#include "ui/kit/BrandCheckbox.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/FocusRingOverlay.h"
#include "ui/kit/KeyActivation.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/RootView.h"
#include "ui/main/ScreenWidgets.h"
#include "ui/settings/AccountSettingsSection.h"
#include "ui/settings/AppearancePicker.h"
#include "ui/settings/SettingsCard.h"
#include "ui/settings/ShortcutsList.h"
#include "ui/settings/TimeoutStepper.h"
#include "ui/settings/UpdateControls.h"

#include <QDesktopServices>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtMath>

namespace ostrel {

namespace {

// What the layouts put between panels, less the shadow margins the cards keep around theirs.
constexpr int kScreenPadding = 24 - SettingsCard::shadowMargin;
// Two stacked cards already hold 8 + 8 of shadow margin between their panels, so 2 more make the
// 18 that is seen.
constexpr int kCardSpacing = 18 - 2 * SettingsCard::shadowMargin;
constexpr int kColumnSpacing = 18 - 2 * SettingsCard::shadowMargin;

// The Version value: monospaced semibold cyan text on a pale cyan capsule.
class VersionPill : public QLabel {
public:
    VersionPill(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setFont(systemFont(11, QFont::DemiBold, SystemFontDesign::monospaced));
        // These margins count towards the label's size hint, which leaves room for the capsule
        // that is painted over the whole rectangle.
        setContentsMargins(8, 3, 8, 3);
        setAlignment(Qt::AlignCenter);
        setLabelColor(this, brandCyan());
        setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner block ends this painter before the base class opens its own: Qt allows
            // only one active painter on a widget at a time.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(capsulePath(QRectF(rect())), withOpacity(brandCyan(), 0.12));
        }
        QLabel::paintEvent(event);
    }
};

// The Homepage value: the address's host (the whole address when it has none) and a small
// arrow, in brand cyan; a click opens the address in the default browser.
class HomepageLink : public QAbstractButton {
public:
    HomepageLink(const QUrl& url, QWidget* parent) : QAbstractButton(parent), m_url(url) {
        setText(url.host().isEmpty() ? url.toString() : url.host());
        setCursor(Qt::PointingHandCursor);
        setToolTip(url.toString());
        // Keeps the layout from stretching the link, so that only the text and its arrow react to
        // a click.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(this, &QAbstractButton::clicked, this, [this] { QDesktopServices::openUrl(m_url); });
    }

    QSize sizeHint() const override {
        const QFontMetricsF fm(textFont());
        // Text, a gap of 4 and the arrow's side, the same sum that paintEvent lays out; change
        // both together. A text 70 wide with an arrow of 12 needs 86.
        return {qCeil(fm.horizontalAdvance(text()) + 4 + SymbolImage::sideFor(9)), qCeil(fm.height())};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetricsF fm(textFont());
        const qreal textWidth = fm.horizontalAdvance(text());
        p.setFont(textFont());
        p.setPen(brandCyan());
        // Text is clipped to this rectangle, so it is 1 wider than measured to spare the last
        // glyph. The arrow's place is still reckoned from the plain text width.
        p.drawText(QRectF(0, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        const qreal side = SymbolImage::sideFor(9);
        SymbolImage::paint(p, QRectF(textWidth + 4, (height() - side) / 2, side, side),
                           QStringLiteral("arrow.up.right"), brandCyan(), QFont::DemiBold);
    }

private:
    static QFont textFont() { return systemFont(12, QFont::DemiBold); }
    QUrl m_url;
};

QVBoxLayout* cardColumn(QWidget* host) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kCardSpacing);
    // Keeps the cards packed at the top when the column is taller than they need, instead of
    // spreading them out.
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

// A row of the About card: the grey label, a flexible spacer, the value.
QWidget* aboutRow(const QString& label, QWidget* value, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(makeLabel(label, systemFont(12), brandMuted(), row), 0, Qt::AlignVCenter);
    line->addStretch(1);
    // The value arrives as a child of the card; from here on the row owns it and destroys it.
    value->setParent(row);
    line->addWidget(value, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

// Takes the homepage from the account service's configuration, read once at construction; the
// other constructor lets the caller choose the address.
SettingsView::SettingsView(SettingsStore& settings, AccountStore& account, UpdateControls& updates, QWidget* parent)
    : SettingsView(settings, account, updates, defaultHomepage(), parent) {}

SettingsView::SettingsView(SettingsStore& settings, AccountStore& account, UpdateControls& updates,
                           const QUrl& homepage, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_updates(&updates),
      m_observed(RootView::makeSettingsObs(settings)) {
    setWindowTitle(title);
    setProperty(RootView::subtitleProperty, subtitle);
    // Child widgets that set no font of their own inherit this one.
    setFont(systemFont(13));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = makeVerticalScrollArea(this);
    m_scroll->setAccessibleName(QStringLiteral("Settings"));
    outer->addWidget(m_scroll);

    auto* content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    auto* columns = new QHBoxLayout(content);
    columns->setContentsMargins(kScreenPadding, kScreenPadding, kScreenPadding, kScreenPadding);
    columns->setSpacing(kColumnSpacing);

    auto* left = new QWidget(content);
    auto* right = new QWidget(content);
    // With the width hints ignored, the equal stretch factors alone share out the space, so a card
    // with long text can't widen its column. A content width of 802 loses 2 × 16 of padding and 2
    // of spacing, which leaves 384 for each column.
    for (QWidget* c : {left, right}) c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* leftStack = cardColumn(left);
    auto* rightStack = cardColumn(right);
    columns->addWidget(left, 1, Qt::AlignTop);
    columns->addWidget(right, 1, Qt::AlignTop);

    auto* accountCard = new SettingsCard(QStringLiteral("person.crop.circle"), QStringLiteral("Account"), false, left);
    m_accountSection = new AccountSettingsSection(account, accountCard);
    accountCard->body()->addWidget(m_accountSection);
    m_left = {accountCard};
    // The order in the braces is both the order of construction and the order on the screen, top
    // to bottom. The appearance card already reads m_observed, which the initialiser list has set
    // by then.
    m_right = {makeAppearanceCard(), makeConnectionCard(), makeShortcutsCard(), makeUpdatesCard(),
               makeAboutCard(homepage)};
    for (SettingsCard* card : m_left) leftStack->addWidget(card);
    for (SettingsCard* card : m_right) {
        // The make functions create their cards as children of the view, since they don't know the
        // column; here the cards move into it.
        card->setParent(right);
        rightStack->addWidget(card);
    }
    m_scroll->setWidget(content);
    // QScrollArea::setWidget turns the background fill on, so it has to be turned off again after
    // that call. Otherwise the content would hide the background that paintEvent draws.
    content->setAutoFillBackground(false);

    connect(m_observed.get(), &RxObservedValueBase::changed, this, &SettingsView::showSettings);
    // The signal reports later changes only, and the checkboxes of the connection card were built
    // unchecked, so the stored values are shown once by hand.
    showSettings();
}

SettingsView::~SettingsView() = default;

QUrl SettingsView::defaultHomepage() { return AccountServiceConfig::fromSettings().websiteURL; }

QAbstractButton* SettingsView::shortcutsHeader() const { return m_shortcutsCard->header(); }

// The handlers of all stored settings change the store through here. They pass lambdas that
// capture their arguments by reference, so the change must be applied before this returns and must
// not be kept for later. No control is touched here; they follow through showSettings.
void SettingsView::write(const std::function<void(SettingsStore::State&)>& change) { m_settings.update(change); }

SettingsCard* SettingsView::makeAppearanceCard() {
    auto* card = new SettingsCard(QStringLiteral("paintpalette.fill"), QStringLiteral("Appearance"), true, this);
    m_picker = new AppearancePicker(m_observed->value().appearance, 40, card);
    // A single-row card has no body, so the picker goes into the header's row, after its stretch
    // and thus at the right edge.
    card->header()->row()->addWidget(m_picker, 0, Qt::AlignVCenter);
    connect(m_picker, &AppearancePicker::selectionRequested, this,
            [this](AppAppearance appearance) { write([&](SettingsStore::State& s) { s.appearance = appearance; }); });
    return card;
}

SettingsCard* SettingsView::makeConnectionCard() {
    auto* card = new SettingsCard(QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("Connection"),
                                  false, this);
    auto* body = card->body();
    body->setSpacing(12);
    m_autoReconnect = new BrandCheckbox(QStringLiteral("Auto-reconnect on disconnect"), false, card);
    m_retry = new BrandCheckbox(QStringLiteral("Retry failed connections"), false, card);
    body->addWidget(m_autoReconnect);
    body->addWidget(m_retry);
    // Listens to clicked and not to toggled: clicked comes from the user, while the setChecked
    // calls in showSettings emit only toggled. With toggled, showing a stored value would write it
    // back to the store.
    connect(m_autoReconnect, &QAbstractButton::clicked, this,
            [this](bool on) { write([&](SettingsStore::State& s) { s.autoReconnect = on; }); });
    connect(m_retry, &QAbstractButton::clicked, this,
            [this](bool on) { write([&](SettingsStore::State& s) { s.retryFailedConnections = on; }); });

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    QLabel* caption = makeLabel(QStringLiteral("Connection timeout"), systemFont(12), QColor(), card);
    row->addWidget(caption, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_stepper = new TimeoutStepper(card);
    // Named by its caption, which assistive technology reads as its label.
    caption->setBuddy(m_stepper);
    row->addWidget(m_stepper, 0, Qt::AlignVCenter);
    body->addLayout(row);
    // The handler only stores the requested value; the number shown is set by showSettings when
    // the store's change comes back.
    connect(m_stepper, &TimeoutStepper::stepRequested, this,
            [this](double seconds) { write([&](SettingsStore::State& s) { s.connectionTimeout = seconds; }); });
    return card;
}

SettingsCard* SettingsView::makeShortcutsCard() {
    // The body stays empty until the card is first opened, so the card starts out closed, with
    // just its header.
    m_shortcutsCard = new SettingsCard(QStringLiteral("keyboard"), QStringLiteral("Keyboard Shortcuts"), false, this);
    SettingsCardHeader* header = m_shortcutsCard->header();
    header->setCursor(Qt::PointingHandCursor);
    header->setAccessibleName(QStringLiteral("Keyboard Shortcuts"));
    // Reached with Tab; Space or Return opens or closes the list, as a click does.
    header->setFocusPolicy(Qt::TabFocus);
    KeyActivation::pressOnReturn(header);
    FocusRingOverlay::follow(header, 6);
    m_chevron = new DisclosureChevron(header);
    header->row()->addWidget(m_chevron, 0, Qt::AlignVCenter);
    // The open state lives in m_shortcutsExpanded and not in the button, which is not checkable;
    // each click asks for the opposite.
    connect(header, &QAbstractButton::clicked, this, [this] { setShortcutsExpanded(!m_shortcutsExpanded); });
    return m_shortcutsCard;
}

// Opens or closes the shortcuts card. The pointer to the list also tells whether the list exists,
// so a second call with the same value neither builds a second list nor deletes one twice. The
// chevron is used without a check, so makeShortcutsCard has to run first.
void SettingsView::setShortcutsExpanded(bool expanded) {
    m_shortcutsExpanded = expanded;
    m_chevron->setOpen(expanded);
    if (expanded && !m_shortcuts) {
        // Built anew each time the card opens, rows with new identifiers.
        m_shortcuts = new ShortcutsList(ShortcutsList::fixedTable(), m_shortcutsCard);
        m_shortcutsCard->body()->addWidget(m_shortcuts);
    } else if (!expanded && m_shortcuts) {
        m_shortcutsCard->body()->removeWidget(m_shortcuts);
        // The list can go at once, without deleteLater, when the header's click closes the card,
        // since that click is not being handled by the list or its rows.
        delete m_shortcuts;
        // Without this reset the next opening would take the deleted list for a live one and build
        // nothing.
        m_shortcuts = nullptr;
    }
}

QString SettingsView::updatesNoteText(bool hasFeed) {
    return hasFeed ? QStringLiteral("A check tells you of a new version and links to its download.")
                   : QStringLiteral("No update feed is set, so Ostrel can't check for updates.");
}

SettingsCard* SettingsView::makeUpdatesCard() {
    auto* card = new SettingsCard(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Updates"), false, this);
    auto* body = card->body();
    body->setSpacing(12);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    auto* lines = new QVBoxLayout();
    lines->setSpacing(2);
    m_versionLine = makeLabel(QStringLiteral("You're on ") + appVersionAndBuildString(),
                              systemFont(12, QFont::DemiBold), QColor(), card);
    lines->addWidget(m_versionLine);
    // Nothing installs by itself here: a check finds a new version and links to it, and without
    // a feed there is nothing to check.
    m_updatesNote = makeLabel(updatesNoteText(m_updates && m_updates->hasFeed()), systemFont(11), brandMuted(), card);
    m_updatesNote->setObjectName(QStringLiteral("updates.note"));
    // In a narrow window the note wraps beside the button rather than being cut.
    m_updatesNote->setWordWrap(true);
    lines->addWidget(m_updatesNote);
    // The texts take all the width the button leaves, and that width decides where the note wraps.
    row->addLayout(lines, 1);
    m_checkButton = new PillButton(QStringLiteral("arrow.down.circle"), QStringLiteral("Check for Updates"),
                                   TintedPillButtonStyle{brandCyan(), BrandButtonSize::regular}, card);
    row->addWidget(m_checkButton, 0, Qt::AlignVCenter);
    body->addLayout(row);
    connect(m_checkButton, &QAbstractButton::clicked, this, [this] {
        // The updates object belongs to the caller, so the pointer is tested at the moment of the
        // click and a click without it does nothing.
        if (m_updates) m_updates->checkForUpdates();
    });

    // The box starts from the present state; later changes reach it through the signal connected
    // below.
    m_autoCheck = new BrandCheckbox(QStringLiteral("Automatically check for updates"), m_updates->autoCheckEnabled(), card);
    m_autoCheck->setFont(systemFont(12));
    body->addWidget(m_autoCheck);
    connect(m_autoCheck, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_updates) m_updates->setAutoCheckEnabled(on);
    });
    // Keeps the box right when the setting is changed from elsewhere. This can't run in a circle,
    // because setChecked does not emit clicked, the signal that calls setAutoCheckEnabled.
    connect(m_updates.data(), &UpdateControls::autoCheckEnabledChanged, m_autoCheck, &QAbstractButton::setChecked);
    return card;
}

SettingsCard* SettingsView::makeAboutCard(const QUrl& homepage) {
    auto* card = new SettingsCard(QStringLiteral("info.circle.fill"), QStringLiteral("About"), false, this);
    auto* body = card->body();
    body->setSpacing(8);
    body->addWidget(aboutRow(QStringLiteral("App"),
                             makeLabel(QStringLiteral("Ostrel"), systemFont(12, QFont::DemiBold), QColor(), card), card));
    m_versionPill = new VersionPill(appVersionAndBuildString(), card);
    body->addWidget(aboutRow(QStringLiteral("Version"), m_versionPill, card));
    // Without a usable address the card has no Homepage row, and m_homepage is given no link.
    if (homepage.isValid() && !homepage.isEmpty()) {
        m_homepage = new HomepageLink(homepage, card);
        body->addWidget(aboutRow(QStringLiteral("Homepage"), m_homepage, card));
    }
    return card;
}

// Copies the observed state into the controls, at the end of construction and again on each
// reported change. It sets all four controls whichever value changed; for a checkbox already in
// the right state, setChecked does nothing.
void SettingsView::showSettings() {
    const SettingsStore::State& s = m_observed->value();
    m_picker->setSelection(s.appearance);
    m_autoReconnect->setChecked(s.autoReconnect);
    m_retry->setChecked(s.retryFailedConnections);
    m_stepper->setValue(s.connectionTimeout);
}

void SettingsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The opaque window colour goes first, because the brand background over it is drawn at an
    // opacity of only 0.35 and would let older pixels through. Both colours come from the palette
    // at each paint, so the screen follows a change of appearance.
    p.fillRect(rect(), palette().color(QPalette::Window));
    fillRectInBands(p, rect(), withOpacity(brandBackground().resolve(palette()), 0.35));
}

} // namespace ostrel
