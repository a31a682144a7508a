// The account card: which card follows which status, signing out (also with the service
// unreachable, and with no session at all), and the sign-in sheet it presents.

#include "SettingsTestSupport.h"

#include "ui/settings/AccountSettingsSection.h"
#include "ui/settings/AuthView.h"

#include <QCoreApplication>
#include <QLineEdit>

namespace ostrel::test {
namespace {

// The tests build an account section over a store, change the session through the store or the
// section's buttons, and check that the card, the stored session and the traffic to a local server
// agree. Session changes and sign-out reach the card through the event loop, so events are
// processed, or a condition is awaited, before the final state is read. The sign-in sheet is
// followed through its closing and deletion to show that nothing typed carries over.
class AccountSectionTest : public SettingsScreenTest {};

TEST_F(AccountSectionTest, SignedInCardShowsTheAddressOrSignedIn) {
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("ada@example.com"), QStringLiteral("ada@example.com")},
        {std::nullopt, QStringLiteral("Signed in")},
        {QStringLiteral("<b>x</b>@example.com"), QStringLiteral("<b>x</b>@example.com")}, // shown as typed
    };
    // Each round signs in, builds its own section and signs out again, so the next round starts
    // without a session.
    for (const auto& [email, headline] : cases) {
        SCOPED_TRACE(headline.toStdString());
        signIn(email);
        AccountSettingsSection section(account());
        // A child widget's isVisible() is true only when its ancestors are shown too, so the
        // button checks below depend on this.
        section.show();
        EXPECT_TRUE(section.showsSignedInCard());
        EXPECT_EQ(section.headline(), headline);
        EXPECT_EQ(section.signOutButton()->text(), QStringLiteral("Sign Out"));
        EXPECT_TRUE(section.signOutButton()->isEnabled());
        EXPECT_FALSE(section.signInButton()->isVisible());
        account().signOutLocally();
        // The card is read after pending events have run, so the test does not depend on whether
        // the change arrives immediately or queued.
        processEvents();
        EXPECT_FALSE(section.showsSignedInCard());
        EXPECT_EQ(section.headline(), QStringLiteral("Not signed in"));
        EXPECT_TRUE(section.signInButton()->isVisible());
    }
}

TEST_F(AccountSectionTest, TheCardFollowsASignInMadeElsewhere) {
    // Built while signed out, so the signed-in card below has to come from following a later
    // change, not from the status read at construction.
    AccountSettingsSection section(account());
    section.show();
    EXPECT_FALSE(section.showsSignedInCard());
    signIn();
    processEvents();
    EXPECT_TRUE(section.showsSignedInCard());
    EXPECT_EQ(section.headline(), QStringLiteral("ada@example.com"));
}

TEST_F(AccountSectionTest, SigningOutShowsItIsWorkingAndEndsSignedOutEvenWithTheServiceUnreachable) {
    signIn();
    // From now on the service cannot be reached.
    AccountServiceConfig unreachable = config();
    // Nothing listens on this port, so the logout request fails at the connection rather than with
    // an answer from a server.
    unreachable.baseURL = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(closedLocalPort()));
    service = unreachable;
    // The store keeps its client; a new store over the same keychain restores the session and
    // talks to the unreachable address.
    AccountStore::Options o;
    o.client = clientOptions(unreachable);
    // Sharing the keychain is what hands over the session that signIn() saved.
    o.keychain = keychain;
    // Declared before the section that refers to it, and so destroyed after it.
    AccountStore store(std::move(o));
    // If the session were not restored, sign-out would follow the path without a session and the
    // unreachable service would never be tried.
    ASSERT_TRUE(store.relay.value().isSignedIn());

    AccountSettingsSection section(store);
    section.show();
    click(section.signOutButton());
    // No events run between the click and these checks, so they see the state while sign-out is
    // pending: the button is disabled against a second click and the signed-in card stays until
    // the work ends.
    EXPECT_TRUE(section.isWorking());
    EXPECT_EQ(section.signOutButton()->text(), QStringLiteral("Signing out\u2026"));
    EXPECT_FALSE(section.signOutButton()->isEnabled());
    EXPECT_TRUE(section.showsSignedInCard());

    ASSERT_TRUE(waitUntil([&] { return !section.isWorking(); }));
    // The failed request must not keep the user signed in. The published status, the store's
    // session and the keychain item are checked separately, since an item left behind could
    // restore the session in a later store.
    EXPECT_FALSE(store.relay.value().isSignedIn());
    EXPECT_FALSE(store.session().has_value());
    EXPECT_FALSE(keychain->item().has_value());
    processEvents();
    EXPECT_FALSE(section.showsSignedInCard());
    EXPECT_EQ(section.signOutButton()->text(), QStringLiteral("Sign Out"));
}

TEST_F(AccountSectionTest, SigningOutSendsTheLogoutWithTheSessionsToken) {
    signIn();
    // The answer is set before the click so that it is ready when the request arrives; 204 is a
    // success without a body.
    server.respond = [](const RecordedRequest&) { return CannedResponse{204, "No Content", {}, {}}; };
    AccountSettingsSection section(account());
    section.show();
    click(section.signOutButton());
    ASSERT_TRUE(waitUntil([&] { return !section.isWorking(); }));
    // An assertion rather than an expectation, because the next lines index the first request and
    // would read past an empty list.
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].path(), QStringLiteral("/auth/v1/logout"));
    EXPECT_EQ(server.requests[0].header("Authorization"), QByteArray("Bearer access-1"));
    EXPECT_FALSE(section.showsSignedInCard());
}

TEST_F(AccountSectionTest, WithoutASessionNothingIsSentAndTheStoreStaysSignedOut) {
    AccountSettingsSection section(account());
    section.signOut();
    // The counters are read after the work has finished; a zero read earlier could merely mean
    // that nothing had been sent yet.
    ASSERT_TRUE(waitUntil([&] { return !section.isWorking(); }));
    EXPECT_EQ(network.created, 0);
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_FALSE(account().relay.value().isSignedIn());
}

TEST_F(AccountSectionTest, EachPresentationIsAFreshSheetAndClosingItClearsTheFlag) {
    AccountSettingsSection section(account());
    section.show();
    click(section.signInButton());
    ASSERT_TRUE(section.showAuth());
    // A QPointer turns null when its object is destroyed, so the deletion can be observed later
    // without touching a dangling pointer.
    QPointer<AuthView> first = section.authView();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // Both the text and the mode are changed from their initial values, so a reused sheet would be
    // caught by either check on the second one.
    first->emailField()->setText(QStringLiteral("typed@example.com"));
    first->toggleMode();

    click(first->closeButton());
    // The flag clears within the click, before the sheet object itself is deleted.
    EXPECT_FALSE(section.showAuth());
    // The presenter removes the closed sheet once control is back in the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    click(section.signInButton());
    ASSERT_NE(section.authView(), nullptr);
    EXPECT_TRUE(section.authView()->emailField()->text().isEmpty());
    EXPECT_EQ(section.authView()->mode(), AuthView::Mode::signIn);
    // Closes the second sheet before the section is destroyed at the end of the test.
    section.authView()->reject();
}

} // namespace
} // namespace ostrel::test
