/*
 * Builds two stacked views, one for a signed-in and one for a signed-out account, and shows one of
 * them according to the observed status. Status changes reach showStatus through m_status, and the
 * constructor calls it once for the starting value. signOut and presentAuth never switch the views
 * themselves; the switch comes when the store's relay reports a new status. The working state is
 * separate from that: it only swaps the two buttons inside the signed-in view.
 */
#include "ui/settings/AccountSettingsSection.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/ScreenWidgets.h"
#include "ui/settings/AuthView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// The 38-point tile before the status: a pale rounded square with the status symbol.
class StatusTile : public QWidget {
public:
    StatusTile(const QString& symbol, QColor fill, bool gradient, QWidget* parent)
        : QWidget(parent), m_symbol(symbol), m_fill(fill), m_gradient(gradient) {
        setFixedSize(38, 38);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        p.fillPath(roundedRectPath(box, 9), m_fill);
        const qreal side = SymbolImage::sideFor(16);
        // Centres the symbol in the tile. The gradient is laid over this square and not the whole
        // tile, so the symbol shows its full run of colour.
        const QRectF symbol(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
        const QBrush brush = m_gradient ? QBrush(brandGradient().over(symbol)) : QBrush(brandMuted());
        SymbolImage::paint(p, symbol, m_symbol, brush, QFont::DemiBold);
    }

private:
    QString m_symbol;
    QColor m_fill;
    bool m_gradient;
};

// A status row: tile, headline over caption, flexible spacer.
QWidget* statusRow(StatusTile* tile, QLabel* headline, QLabel* caption, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    // The row takes over the tile and, below, both labels, so they are deleted with it whatever
    // parent they came with.
    tile->setParent(row);
    line->addWidget(tile, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    headline->setParent(row);
    caption->setParent(row);
    texts->addWidget(headline);
    texts->addWidget(caption);
    line->addLayout(texts, 1);
    return row;
}

// Makes a column with a QVBoxLayout; the constructor relies on that type when it casts layout()
// back to add the button row.
QWidget* stack(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 2, 0, 2);
    v->setSpacing(12);
    return w;
}

} // namespace

AccountSettingsSection::AccountSettingsSection(AccountStore& account, QWidget* parent)
    : QWidget(parent), m_account(account),
      m_status(std::make_unique<RxObservedValue<AccountStore::Status>>(account.relay.value(),
                                                                       account.relay.asObservable())) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // Signed in.
    m_signedIn = stack(this);
    m_address = makeLabel(QString(), systemFont(13, QFont::DemiBold), QColor(), m_signedIn);
    m_address->setTextFormat(Qt::PlainText);
    m_signedInCaption = makeLabel(QStringLiteral("Your account is kept on this computer."), systemFont(11),
                                  brandMuted(), m_signedIn);
    m_signedIn->layout()->addWidget(statusRow(new StatusTile(QStringLiteral("person.crop.circle.fill.badge.checkmark"),
                                                             withOpacity(brandGreen(), 0.15), true, nullptr),
                                              m_address, m_signedInCaption, m_signedIn));
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    m_signOut = new PillButton(QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("Sign Out"),
                               TintedPillButtonStyle{brandMuted(), BrandButtonSize::regular}, m_signedIn);
    buttons->addWidget(m_signOut);
    m_signingOut = new QWidget(m_signedIn);
    auto* working = new QHBoxLayout(m_signingOut);
    working->setContentsMargins(0, 0, 0, 0);
    working->setSpacing(6);
    working->addWidget(new BusyIndicator(11, m_signingOut), 0, Qt::AlignVCenter);
    m_signingOutButton = new PillButton(QStringLiteral("Signing out\u2026"),
                                        TintedPillButtonStyle{brandMuted(), BrandButtonSize::regular}, m_signingOut);
    m_signingOutButton->setEnabled(false);
    working->addWidget(m_signingOutButton);
    m_signingOut->hide();
    buttons->addWidget(m_signingOut);
    buttons->addStretch(1);
    static_cast<QVBoxLayout*>(m_signedIn->layout())->addLayout(buttons);
    connect(m_signOut, &QAbstractButton::clicked, this, &AccountSettingsSection::signOut);

    // Signed out.
    m_signedOut = stack(this);
    m_notSignedIn = makeLabel(QStringLiteral("Not signed in"), systemFont(13, QFont::DemiBold), QColor(), m_signedOut);
    m_signedOutCaption = makeLabel(QStringLiteral("Sign in or create an account to use it on this computer."),
                                   systemFont(11), brandMuted(), m_signedOut);
    m_signedOutCaption->setWordWrap(true);
    m_signedOut->layout()->addWidget(statusRow(new StatusTile(QStringLiteral("person.crop.circle.badge.questionmark"),
                                                              withOpacity(brandMuted(), 0.12), false, nullptr),
                                               m_notSignedIn, m_signedOutCaption, m_signedOut));
    m_signIn = new PillButton(QStringLiteral("person.fill"), QStringLiteral("Sign In or Create Account"),
                              GradientPillButtonStyle{BrandButtonSize::regular}, m_signedOut);
    m_signedOut->layout()->addWidget(m_signIn);
    // Works only once the button is in the layout. It keeps the button at its own size on the left
    // instead of stretched over the column.
    m_signedOut->layout()->setAlignment(m_signIn, Qt::AlignLeft);
    connect(m_signIn, &QAbstractButton::clicked, this, &AccountSettingsSection::presentAuth);

    outer->addWidget(m_signedIn);
    outer->addWidget(m_signedOut);
    connect(m_status.get(), &RxObservedValueBase::changed, this, &AccountSettingsSection::showStatus);
    // Comes last because it writes to labels and views built above; the changed signal alone
    // wouldn't cover the status the card starts with.
    showStatus();
}

AccountSettingsSection::~AccountSettingsSection() {
    // The sheet's parent is the window, not this section, so it would otherwise outlive the
    // section. The QPointer is null if the window has already deleted the sheet, which rules out a
    // second delete.
    if (m_auth) delete m_auth.data();
}

bool AccountSettingsSection::showsSignedInCard() const { return m_status->value().isSignedIn(); }

QString AccountSettingsSection::headline() const {
    return showsSignedInCard() ? m_address->text() : m_notSignedIn->text();
}

QString AccountSettingsSection::caption() const {
    return showsSignedInCard() ? m_signedInCaption->text() : m_signedOutCaption->text();
}

QAbstractButton* AccountSettingsSection::signOutButton() const {
    return m_isWorking ? static_cast<QAbstractButton*>(m_signingOutButton) : m_signOut;
}

QAbstractButton* AccountSettingsSection::signInButton() const { return m_signIn; }

AuthView* AccountSettingsSection::authView() const { return m_auth.data(); }

void AccountSettingsSection::showStatus() {
    const AccountStore::Status& status = m_status->value();
    m_signedIn->setVisible(status.isSignedIn());
    m_signedOut->setVisible(!status.isSignedIn());
    // The label keeps its last text after a sign-out; headline() then reads the signed-out label
    // instead. A signed-in status without an email shows "Signed in".
    if (status.isSignedIn()) m_address->setText(status.email().value_or(QStringLiteral("Signed in")));
}

void AccountSettingsSection::setWorking(bool working) {
    m_isWorking = working;
    m_signOut->setVisible(!working);
    m_signingOut->setVisible(working);
}

void AccountSettingsSection::signOut() {
    // A second call while one runs would start another sign-out in the store.
    if (m_isWorking) return;
    // Set before subscribing: if the result came back within subscribe, a later call would leave
    // the card marked as working.
    setWorking(true);
    QPointer<AccountSettingsSection> self(this);
    // Not kept: it runs to its end even when the card goes away first.
    m_account.signOut().subscribe([self](const rx::Result<rx::Unit>&) {
        // The result isn't looked at, so a failure also brings the Sign Out button back. The guard
        // covers a section deleted in the meantime.
        if (self) self->setWorking(false);
    });
}

void AccountSettingsSection::presentAuth() {
    if (m_auth) return;
    m_showAuth = true;
    m_auth = new AuthView(m_account, window());
    connect(m_auth.data(), &QDialog::finished, this, [this] {
        m_showAuth = false;
        // Deleted later because this runs inside the sheet's own signal. Clearing the pointer at
        // once lets presentAuth open a new sheet before that deletion happens.
        if (m_auth) m_auth->deleteLater();
        m_auth = nullptr;
    });
    // Returns at once; the end of the sheet arrives through finished.
    m_auth->open();
}

} // namespace ostrel
