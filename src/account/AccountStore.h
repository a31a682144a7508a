#pragma once

// The user's account on the hosted authentication service: the current session in memory, a
// copy of it in the keychain so that the user stays signed in across launches, and the
// observable status that the settings screen shows.
//
// One store, made by the composition root at start-up and kept for the life of the process.
// Main thread only: operations start there and resume there before they touch the session, the
// keychain or the relay. Every network exchange goes through `auth`; the store decides what
// becomes of the session afterwards.
//
// Published: `relay` holds `signedIn` with the session's user and e-mail while there is a
// session, `signedOut` otherwise, and emits on every sign-in, every sign-up that signs in, every
// refresh and every local sign-out, also when the status stays the same.
//
// The keychain is asynchronous. Construction reads the stored session and waits a bounded time
// for it, so that the relay starts right; an answer that comes later still applies, unless a
// sign-in or sign-out came first. The application instead starts the read after its window is
// out (`loadStoredSession`), and whatever shows or uses the session waits for that read first
// (`awaitStoredSession`, `validAccessToken`). Keychain failures are silent: the session then
// lives in memory only.

#include "account/AccountKeychain.h"
#include "account/AccountKeychainPlatform.h"
#include "account/AuthSession.h"
#include "account/SupabaseAuthClient.h"
#include "rx/Relay.h"
#include "rx/Single.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ostrel {

class AccountStore final {
public:
    class Status {
    public:
        enum class Case { signedIn, signedOut };

        static Status signedIn(QString userId, std::optional<QString> email) {
            return Status(Case::signedIn, std::move(userId), std::move(email));
        }
        static Status signedOut() { return Status(Case::signedOut, {}, {}); }

        Case kind() const { return m_case; }
        bool isSignedIn() const { return m_case == Case::signedIn; }
        // `signedIn` only.
        const QString& userId() const { return m_userId; }
        const std::optional<QString>& email() const { return m_email; }

        friend bool operator==(const Status&, const Status&) = default;

    private:
        Status(Case c, QString userId, std::optional<QString> email)
            : m_case(c), m_userId(std::move(userId)), m_email(std::move(email)) {}

        Case m_case;
        QString m_userId;
        std::optional<QString> m_email;
    };

    struct Options {
        // The client's network manager, service settings and clock.
        SupabaseAuthClient::Options client;
        // Null: the desktop's keychain.
        std::shared_ptr<AccountKeychainPlatform> keychain;
        // How long construction, `awaitStoredSession` or a token request waits for the stored
        // session before going on as if nothing was stored.
        std::chrono::milliseconds keychainReadWait{2000};
        // Whether construction reads the stored session (and waits for it). Otherwise nothing
        // is read until `loadStoredSession`, `awaitStoredSession` or `validAccessToken`.
        bool readAtConstruction = true;
    };

    // A refresh is due when the access token has less than this left.
    static constexpr qint64 refreshMarginMs = 60 * 1000;

    AccountStore();
    explicit AccountStore(Options options);
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;
    ~AccountStore();

    const SupabaseAuthClient auth;
    const AccountKeychain keychain;
    rx::OwnedRelay<Status, AccountStore> relay{Status::signedOut()};

    // The current session; changed only by the operations below.
    const std::optional<AuthSession>& session() const { return m_session; }

    // Starts reading the stored session from the keychain, once; what it finds applies when it
    // comes. Does not wait.
    void loadStoredSession();
    // Reads the stored session if that has not started, then waits (running the event loop,
    // user input excluded) until it is answered or the read wait has passed. Called before a view
    // shows the status, so that a view never sees a signed-out start.
    void awaitStoredSession();
    // Whether the stored session has been read (found or not).
    bool storedSessionRead() const;

    // Password sign-in; on success the new session is kept and stored. The client's error is
    // passed on unchanged, and then nothing changes.
    rx::Single<rx::Unit> signIn(const QString& email, const QString& password);
    // Creates the account: true when the service asks for the address to be confirmed first
    // (nobody is signed in and nothing changes), false when it signed the user in.
    rx::Single<bool> signUp(const QString& email, const QString& password);
    // Ends the session at the service when there is one (its outcome does not matter), then
    // forgets it here. Never fails.
    rx::Single<rx::Unit> signOut();
    // Forgets the session on this computer: no request is sent.
    void signOutLocally();
    // The access token to use now, refreshed first when it has less than a minute left; none
    // when nobody is signed in or the service refused the refresh (400, 401, 403), which signs
    // out. Any other failure of the refresh gives the old token and keeps the session. Never
    // fails. Callers that find the token due while a refresh is out wait for that one refresh:
    // with rotating refresh tokens a second request would be refused and sign the user out.
    rx::Single<std::optional<QString>> validAccessToken();

private:
    struct Refresh;
    struct StoredRead;

    void applyStoredRead(const AccountKeychainPlatform::ReadAnswer& answer);
    // Runs `then` once the stored session is read or the read wait has passed.
    void afterStoredRead(std::function<void()> then);
    void finishStoredRead();
    void answerToken(const rx::Single<std::optional<QString>>::Callback& done);
    // Makes `session` the current one, stores it and publishes.
    void adopt(const AuthSession& session);
    void save(const AuthSession& session);
    void startRefresh(std::shared_ptr<Refresh> refresh);
    void finishRefresh(const std::shared_ptr<Refresh>& refresh, const rx::Result<AuthSession>& result);
    template <class F>
    auto weakly(F f) const;

    std::shared_ptr<AccountKeychainPlatform> m_keychain;
    std::chrono::milliseconds m_readWait;
    std::shared_ptr<StoredRead> m_read;
    std::optional<AuthSession> m_session;
    // Counts the changes of the session made here, so that a keychain answer or a refresh that
    // comes back after a sign-in or sign-out does not undo it.
    quint64 m_generation = 0;
    std::shared_ptr<Refresh> m_refresh;
    // Callbacks hold this weakly; it dies first, with the store.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace ostrel
