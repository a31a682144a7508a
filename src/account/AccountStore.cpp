#include "account/AccountStore.h"

#include <QEventLoop>
#include <QTimer>

namespace ostrel {

namespace {

AccountStore::Status statusOf(const AuthSession& session) {
    return AccountStore::Status::signedIn(session.userId, session.email);
}

// The service's word that the refresh token is no good any more; anything else (a server
// error, no network, an answer that cannot be read) says nothing about the session.
bool isRefusal(const Error& error) {
    const auto supabase = SupabaseError::fromError(error);
    if (!supabase || !supabase->statusCode) return false;
    const int status = *supabase->statusCode;
    return status == 400 || status == 401 || status == 403;
}

} // namespace

// One refresh request and everyone waiting for its outcome.
struct AccountStore::Refresh {
    quint64 generation = 0;        // of the session being refreshed
    QString previousAccessToken;   // what the waiters get when the refresh fails softly
    std::vector<rx::Single<std::optional<QString>>::Callback> waiters;
    rx::Disposable request;
};

// The read of the stored session, and who waits for it. `finished` once it is answered or the
// read wait has passed; an answer after that still applies.
struct AccountStore::StoredRead {
    bool started = false;
    bool finished = false;
    std::vector<QEventLoop*> loops;
    std::vector<std::function<void()>> waiters;
};

template <class F>
auto AccountStore::weakly(F f) const {
    return [life = std::weak_ptr<int>(m_life), f = std::move(f)](auto&&... args) {
        if (life.lock()) f(std::forward<decltype(args)>(args)...);
    };
}

AccountStore::AccountStore() : AccountStore(Options()) {}

AccountStore::AccountStore(Options options)
    : auth(std::move(options.client)), keychain(AccountKeychain::sessionItem()),
      m_keychain(options.keychain ? std::move(options.keychain) : makeDesktopKeychain()),
      m_readWait(options.keychainReadWait), m_read(std::make_shared<StoredRead>()) {
    if (options.readAtConstruction) awaitStoredSession();
}

void AccountStore::loadStoredSession() {
    if (m_read->started) return;
    m_read->started = true;
    m_keychain->read(keychain, weakly([this](const AccountKeychainPlatform::ReadAnswer& a) {
        applyStoredRead(a);
        finishStoredRead();
    }));
    // Bounded: a keychain that asks the user to unlock it may take any time, and nothing that
    // waits for the read may wait for that.
    if (!m_read->finished)
        QTimer::singleShot(m_readWait, [finish = weakly([this] { finishStoredRead(); })] { finish(); });
}

void AccountStore::awaitStoredSession() {
    loadStoredSession();
    if (m_read->finished || m_readWait.count() <= 0) return;
    QEventLoop loop;
    m_read->loops.push_back(&loop);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    std::erase(m_read->loops, &loop);
}

bool AccountStore::storedSessionRead() const { return m_read->finished; }

void AccountStore::finishStoredRead() {
    if (m_read->finished) return;
    m_read->finished = true;
    for (QEventLoop* loop : m_read->loops) loop->quit();
    const auto waiters = std::move(m_read->waiters);
    m_read->waiters.clear();
    for (const auto& waiter : waiters) waiter();
}

void AccountStore::afterStoredRead(std::function<void()> then) {
    loadStoredSession();
    if (m_read->finished) then();
    else m_read->waiters.push_back(std::move(then));
}

AccountStore::~AccountStore() {
    // Whoever still waits for the read is answered as if the store had no session.
    m_life.reset();
    const auto waiters = std::move(m_read->waiters);
    m_read->waiters.clear();
    for (const auto& waiter : waiters) waiter();
}
void AccountStore::applyStoredRead(const AccountKeychainPlatform::ReadAnswer& answer) {
    // A sign-in or sign-out made meanwhile is newer than anything stored before it.
    if (m_generation != 0 || answer.status != AccountKeychainPlatform::ReadStatus::found) return;
    // An item that does not decode stays where it is until the next save replaces it.
    const std::optional<AuthSession> stored = decodeAuthSession(answer.data);
    if (!stored) return;
    // The expiry is not looked at here: the next `validAccessToken` refreshes an old token.
    m_session = stored;
    relay.accept(statusOf(*stored));
}

void AccountStore::save(const AuthSession& session) {
    const std::optional<QByteArray> json = encodeAuthSession(session);
    if (!json) return;
    // One replacing write: should it fail, the item keeps the previous session rather than
    // none. Its status is not needed; the session in memory is current either way.
    m_keychain->write(keychain, *json, {});
}

void AccountStore::adopt(const AuthSession& session) {
    ++m_generation;
    m_session = session;
    save(session);
    relay.accept(statusOf(session));
}

void AccountStore::signOutLocally() {
    ++m_generation;
    m_session.reset();
    m_keychain->remove(keychain, {});
    relay.accept(Status::signedOut());
}

rx::Single<rx::Unit> AccountStore::signIn(const QString& email, const QString& password) {
    const rx::Single<AuthSession> request = auth.signIn(email, password);
    return rx::Single<rx::Unit>::create([this, life = std::weak_ptr<int>(m_life), request](const auto& done) {
        return request.subscribe([this, life, done](const rx::Result<AuthSession>& result) {
            if (!result) {
                done(result.error());
                return;
            }
            if (life.lock()) adopt(result.value());
            done(rx::Unit{});
        });
    });
}

rx::Single<bool> AccountStore::signUp(const QString& email, const QString& password) {
    const rx::Single<std::optional<AuthSession>> request = auth.signUp(email, password);
    return rx::Single<bool>::create([this, life = std::weak_ptr<int>(m_life), request](const auto& done) {
        return request.subscribe([this, life, done](const rx::Result<std::optional<AuthSession>>& result) {
            if (!result) {
                done(result.error());
                return;
            }
            if (!result.value()) {
                done(true); // confirmation pending
                return;
            }
            if (life.lock()) adopt(*result.value());
            done(false);
        });
    });
}

rx::Single<rx::Unit> AccountStore::signOut() {
    return rx::Single<rx::Unit>::create([this, life = std::weak_ptr<int>(m_life)](const auto& done) {
        if (!life.lock()) {
            done(rx::Unit{});
            return rx::Disposable();
        }
        if (!m_session) {
            signOutLocally();
            done(rx::Unit{});
            return rx::Disposable();
        }
        return auth.logout(m_session->accessToken).subscribe([this, life, done](const rx::Result<rx::Unit>&) {
            if (life.lock()) signOutLocally();
            done(rx::Unit{});
        });
    });
}

rx::Single<std::optional<QString>> AccountStore::validAccessToken() {
    using Token = std::optional<QString>;
    return rx::Single<Token>::create([this, life = std::weak_ptr<int>(m_life)](const rx::Single<Token>::Callback& done) {
        if (!life.lock()) {
            done(Token());
            return rx::Disposable();
        }
        // Asked before the stored session is read (and with no sign-in or sign-out since): the
        // token is the stored session's, so the answer waits for the read.
        if (m_generation == 0 && !m_read->finished) {
            afterStoredRead([this, life, done] {
                if (life.lock()) answerToken(done);
                else done(Token());
            });
        } else {
            answerToken(done);
        }
        // A caller that stops waiting leaves the refresh running: it may already have rotated
        // the refresh token at the service, and only its answer holds the new one.
        return rx::Disposable();
    });
}

void AccountStore::answerToken(const rx::Single<std::optional<QString>>::Callback& done) {
    using Token = std::optional<QString>;
    if (!m_session) {
        done(Token());
        return;
    }
    if (auth.now().msecsTo(m_session->expiresAt) >= refreshMarginMs) {
        done(Token(m_session->accessToken));
        return;
    }
    if (m_refresh && m_refresh->generation == m_generation) {
        m_refresh->waiters.push_back(done);
    } else {
        auto refresh = std::make_shared<Refresh>();
        refresh->generation = m_generation;
        refresh->previousAccessToken = m_session->accessToken;
        refresh->waiters.push_back(done);
        startRefresh(std::move(refresh));
    }
}

void AccountStore::startRefresh(std::shared_ptr<Refresh> refresh) {
    m_refresh = refresh;
    const rx::Single<AuthSession> request =
        auth.token(QStringLiteral("refresh_token"), {{QStringLiteral("refresh_token"), m_session->refreshToken}});
    // The callback keeps the refresh (and its waiters) until the answer comes, which the
    // transfer timeout guarantees; completing releases it.
    refresh->request = request.subscribe(
        weakly([this, refresh](const rx::Result<AuthSession>& result) { finishRefresh(refresh, result); }));
}

void AccountStore::finishRefresh(const std::shared_ptr<Refresh>& refresh, const rx::Result<AuthSession>& result) {
    if (m_refresh == refresh) m_refresh.reset();
    std::optional<QString> token;
    if (refresh->generation != m_generation) {
        // Signed out or in again while the refresh was out: its answer belongs to a session
        // that is gone and must not bring it back.
        if (m_session) token = m_session->accessToken;
    } else if (result) {
        adopt(result.value());
        token = result.value().accessToken;
    } else if (isRefusal(result.error())) {
        signOutLocally();
    } else {
        token = refresh->previousAccessToken;
    }
    const auto waiters = std::move(refresh->waiters);
    for (const auto& waiter : waiters) waiter(token);
}

} // namespace ostrel
