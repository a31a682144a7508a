#pragma once

// The body of the settings screen's Account card. It follows the account store's status relay:
// signed in, it shows the address (or "Signed in") and a Sign Out button; signed out, it shows
// "Not signed in" and the button that opens the sign-in sheet. It keeps no account state of its
// own, so a sign-in in the sheet, a sign-out here or a session the store drops switches the card
// at once.
//
// Signing out marks the card working ("Signing out…", the button disabled) and runs the store's
// sign-out: the service's logout when there is a session (best effort, never fails), then the
// local sign-out. Nothing cancels it: if the card goes away meanwhile, the store still ends signed
// out. Main thread only.

#include "account/AccountStore.h"
#include "state/RxObservedValue.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QLabel;

namespace ostrel {

class AuthView;
class BusyIndicator;
class PillButton;

class AccountSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit AccountSettingsSection(AccountStore& account, QWidget* parent = nullptr);
    ~AccountSettingsSection() override;

    const RxObservedValue<AccountStore::Status>& status() const { return *m_status; }
    bool showAuth() const { return m_showAuth; }
    bool isWorking() const { return m_isWorking; }

    // What the card shows now.
    bool showsSignedInCard() const;
    QString headline() const;
    QString caption() const;
    // The signed-in card's button as shown now: "Sign Out", or "Signing out…" while working.
    QAbstractButton* signOutButton() const;
    QAbstractButton* signInButton() const;
    // The open sign-in sheet; null while none is shown.
    AuthView* authView() const;

    void signOut();
    void presentAuth();

private:
    void showStatus();
    void setWorking(bool working);

    AccountStore& m_account;
    std::unique_ptr<RxObservedValue<AccountStore::Status>> m_status;
    bool m_showAuth = false;
    bool m_isWorking = false;

    QWidget* m_signedIn = nullptr;
    QLabel* m_address = nullptr;
    PillButton* m_signOut = nullptr;
    QWidget* m_signingOut = nullptr;
    PillButton* m_signingOutButton = nullptr;
    QWidget* m_signedOut = nullptr;
    PillButton* m_signIn = nullptr;
    QLabel* m_signedInCaption = nullptr;
    QLabel* m_signedOutCaption = nullptr;
    QLabel* m_notSignedIn = nullptr;
    QPointer<AuthView> m_auth;
};

} // namespace ostrel
