// The account store over an in-memory keychain and a local HTTPS server: what a start finds,
// what sign-in, sign-up, refresh and sign-out do to the session, the keychain and the status,
// and that a secret never leaves the keychain and the requests.

#include "AccountTestSupport.h"
#include "InMemoryKeychain.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace ostrel::test {
namespace {

using Status = AccountStore::Status;
using Op = InMemoryKeychain::Op;

// Gives the store and the test the same in-memory keychain, so a test can plant an item before the
// start, hold or fail the keychain's work, and inspect the item and the operations afterwards. A
// test that swaps in a new keychain has to do so before makeStore(), which hands over the current
// one.
class AccountStoreTest : public AccountServiceFixture {
protected:
    // The relay replays its current value to a new subscriber, and skip(1) drops it. `statuses`
    // therefore lists what is published after construction; a session restored within the
    // constructor does not appear there and has to be read from relay.value(). Clearing the list
    // lets a loop build one store per row.
    std::unique_ptr<AccountStore> makeStore(std::optional<AccountServiceConfig> service = std::nullopt,
                                            std::chrono::milliseconds wait = std::chrono::milliseconds(2000),
                                            bool readAtConstruction = true) {
        AccountStore::Options o;
        o.client = clientOptions(std::move(service));
        o.keychain = keychain;
        o.keychainReadWait = wait;
        o.readAtConstruction = readAtConstruction;
        auto store = std::make_unique<AccountStore>(std::move(o));
        statuses.clear();
        bag += store->relay.asObservable().skip(1).subscribe([this](const Status& s) { statuses.append(s); });
        return store;
    }
    // Just the address changes, so the store still counts as configured and the failure comes from
    // connecting. Compare the default AccountServiceConfig, which is refused before anything is
    // sent.
    AccountServiceConfig unreachable() const {
        AccountServiceConfig c = config();
        c.baseURL = QUrl(u"https://127.0.0.1:%1"_s.arg(closedLocalPort()));
        return c;
    }
    // A negative `secondsLeft` gives an expired session. The expiry is counted from the fixture's
    // `now`, so two calls with the same arguments compare equal and a test can call it again for
    // the expected value.
    AuthSession session(qint64 secondsLeft = 3600, QString user = u"user-0"_s) const {
        return AuthSession{u"access-0"_s, u"refresh-0"_s, now.addSecs(secondsLeft), std::move(user), u"old@example.com"_s};
    }
    // Plants a session as if an earlier run had saved it. Tests name their AccountStore `store`
    // too, which hides this method from then on, so the session has to be planted before that
    // variable is declared.
    void store(const AuthSession& s) { keychain->put(*encodeAuthSession(s)); }
    // Empty both when there is no item and when the item cannot be decoded; tests that must tell
    // the two apart look at keychain->item().
    std::optional<AuthSession> storedSession() const {
        const auto data = keychain->item();
        return data ? decodeAuthSession(*data) : std::nullopt;
    }
    // The answer is captured by value because the server calls the responder after this method has
    // returned.
    void answerTokens(const TokenAnswer& answer) {
        server.respond = [answer](const RecordedRequest&) { return jsonAnswer(200, answer.json()); };
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    QList<Status> statuses; // what the relay published after its first value
    // Declared last and so destroyed first, while the list that its callbacks append to still
    // exists.
    rx::DisposeBag bag;
};

TEST_F(AccountStoreTest, StartsFromWhatTheKeychainHolds) {
    const AuthSession withEmail = session();
    AuthSession withoutEmail = session();
    withoutEmail.email.reset();
    // A day past its expiry. The start still reports the user as signed in, since an access token
    // that has run out can be renewed with the refresh token when one is asked for.
    const AuthSession expired = session(-86400);
    const QByteArray undecodable = R"({"accessToken":"a","refreshToken":"r","expiresAt":"tomorrow","userId":"u"})";
    const struct {
        const char* name;
        std::optional<QByteArray> item;
        bool readFails;
        Status status;
        std::optional<AuthSession> session;
    } cases[] = {
        {"nothing stored", std::nullopt, false, Status::signedOut(), std::nullopt},
        {"a session", encodeAuthSession(withEmail), false, Status::signedIn(u"user-0"_s, u"old@example.com"_s), withEmail},
        {"no e-mail", encodeAuthSession(withoutEmail), false, Status::signedIn(u"user-0"_s, std::nullopt), withoutEmail},
        {"expired, still signed in", encodeAuthSession(expired), false, Status::signedIn(u"user-0"_s, u"old@example.com"_s),
         expired},
        {"undecodable", undecodable, false, Status::signedOut(), std::nullopt},
        {"keychain failing", encodeAuthSession(withEmail), true, Status::signedOut(), std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        keychain = std::make_shared<InMemoryKeychain>();
        // Planting the item does not count as an operation, so the log checked below holds the
        // store's own read and nothing else.
        if (row.item) keychain->put(*row.item);
        // Set before the store exists, because the read happens in its constructor. The failing
        // row has a good session stored, which shows that a failed read does not cost the user the
        // item.
        keychain->failReads = row.readFails;
        const auto store = makeStore();
        EXPECT_EQ(store->relay.value(), row.status);
        EXPECT_EQ(store->session(), row.session);
        EXPECT_EQ(keychain->ops(), QList<Op>{Op::read}) << "the item is left as it is";
        EXPECT_EQ(keychain->item(), row.item);
    }
    // Not even the expired session causes a request at the start; refreshing is left to
    // validAccessToken().
    EXPECT_EQ(network.created, 0);
}

TEST_F(AccountStoreTest, ConstructionWaitsForAnAnswerOnALaterTurn) {
    store(session());
    // The answer comes on a later turn of the event loop, so the constructor has to wait for it,
    // here for at most makeStore()'s default of 2000 ms.
    keychain->readTiming = InMemoryKeychain::ReadTiming::nextTurn;
    const auto store = makeStore();
    EXPECT_EQ(store->relay.value(), Status::signedIn(u"user-0"_s, u"old@example.com"_s));
    QList<Status> seen;
    bag += store->relay.subscribe([&](const Status& s) { seen.append(s); });
    // The single value is the replayed one. A second would mean that the store had started signed
    // out and corrected itself afterwards.
    EXPECT_EQ(seen.size(), 1) << "a view never sees a signed-out start";
}

TEST_F(AccountStoreTest, ALateKeychainAnswerAppliesUnlessSignedInOrOutFirst) {
    answerTokens(TokenAnswer{u"access-new"_s, u"refresh-new"_s, 3600, u"user-new"_s, std::nullopt});
    const Status old = Status::signedIn(u"user-0"_s, u"old@example.com"_s);
    const Status fresh = Status::signedIn(u"user-new"_s, std::nullopt);
    // `published` lists the statuses after construction and `storedUser` is the user expected both
    // in memory and in the keychain. The held read carries user-0, so finding user-0 after a
    // sign-in or sign-out would mean that the old answer had overwritten the newer decision.
    const struct {
        const char* name;
        std::function<void(AccountStore&)> meanwhile;
        QList<Status> published;
        std::optional<QString> storedUser;
    } cases[] = {
        {"nothing meanwhile", [](AccountStore&) {}, {old}, u"user-0"_s},
        {"signed out", [](AccountStore& s) { s.signOutLocally(); }, {Status::signedOut()}, std::nullopt},
        {"signed in", [](AccountStore& s) { ASSERT_TRUE(await(s.signIn(u"new@example.com"_s, u"pw"_s))->hasValue()); },
         {fresh}, u"user-new"_s},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        keychain = std::make_shared<InMemoryKeychain>();
        store(session());
        keychain->readTiming = InMemoryKeychain::ReadTiming::held;
        // With a wait of 0 ms the constructor gives up at once and leaves the read outstanding,
        // which opens the gap that the rows act in.
        const auto store = makeStore(std::nullopt, std::chrono::milliseconds(0));
        EXPECT_EQ(store->relay.value(), Status::signedOut()) << "not answered yet";
        // An ASSERT inside a row's function leaves that function alone; the checks below still
        // run.
        row.meanwhile(*store);
        keychain->releaseReads(); // with the session stored before the start
        // In the last two rows the list holds the one status from the sign-in or sign-out, so the
        // late answer published nothing.
        EXPECT_EQ(statuses, row.published);
        EXPECT_EQ(store->relay.value(), row.published.last());
        EXPECT_EQ(store->session() ? std::optional(store->session()->userId) : std::nullopt, row.storedUser);
        EXPECT_EQ(storedSession() ? std::optional(storedSession()->userId) : std::nullopt, row.storedUser);
    }
}

// The application reads the keychain only once its window is out: nothing is read before that,
// and whatever shows or uses the session first waits for the read.
TEST_F(AccountStoreTest, AReadLeftForLaterIsWaitedForByWhatNeedsTheSession) {
    const Status stored = Status::signedIn(u"user-0"_s, u"old@example.com"_s);
    const struct {
        const char* name;
        InMemoryKeychain::ReadTiming timing;
        bool loadFirst; // the read started before anyone needs it
        Status seen;    // by a view built right after the wait
    } cases[] = {
        {"answered at once", InMemoryKeychain::ReadTiming::atOnce, false, stored},
        {"answered on a later turn", InMemoryKeychain::ReadTiming::nextTurn, false, stored},
        {"loaded earlier, answered later", InMemoryKeychain::ReadTiming::nextTurn, true, stored},
        {"never answered", InMemoryKeychain::ReadTiming::held, false, Status::signedOut()},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        keychain = std::make_shared<InMemoryKeychain>();
        store(session());
        keychain->readTiming = row.timing;
        // The last argument turns off the read at construction, and 200 ms bounds the later wait,
        // which the row that gets no answer uses up in full.
        const auto store = makeStore(std::nullopt, std::chrono::milliseconds(200), false);
        EXPECT_TRUE(keychain->ops().isEmpty()) << "nothing is read at construction";
        EXPECT_FALSE(store->storedSessionRead());
        if (row.loadFirst) {
            store->loadStoredSession();
            // The second call finds a read already under way and must not start another.
            store->loadStoredSession();
            EXPECT_EQ(keychain->ops(), QList<Op>{Op::read});
        }
        // Starts the read if nobody has, then blocks until it is answered or the time is up.
        store->awaitStoredSession();
        // True here means that waiting is over, not that a session was found: the held row also
        // reports it while still signed out.
        EXPECT_TRUE(store->storedSessionRead()) << "answered, or the wait has passed";
        EXPECT_EQ(keychain->ops(), QList<Op>{Op::read}) << "read once";
        QList<Status> seen;
        bag += store->relay.subscribe([&](const Status& s) { seen.append(s); });
        EXPECT_EQ(seen, QList<Status>{row.seen});
        store->awaitStoredSession(); // read already: returns at once
        EXPECT_EQ(keychain->ops(), QList<Op>{Op::read});
        if (row.timing == InMemoryKeychain::ReadTiming::held) {
            // Nobody signed in or out in the meantime, so the answer is still welcome although the
            // wait ended without it.
            keychain->releaseReads();
            EXPECT_EQ(store->relay.value(), stored) << "a late answer still applies";
        }
    }
}

TEST_F(AccountStoreTest, ATokenAskedBeforeTheReadWaitsForIt) {
    const struct {
        const char* name;
        bool answered; // the held read is released while the token waits
        std::optional<QString> token;
    } cases[] = {
        {"the stored session's token", true, u"access-0"_s},
        {"none once the wait has passed", false, std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        keychain = std::make_shared<InMemoryKeychain>();
        store(session());
        keychain->readTiming = InMemoryKeychain::ReadTiming::held;
        const auto store = makeStore(std::nullopt, std::chrono::milliseconds(300), false);
        std::optional<rx::Result<std::optional<QString>>> outcome;
        // Subscribes instead of using await(), because the test has to act while the token is
        // still pending.
        bag += store->validAccessToken().subscribe([&](const auto& r) { outcome = r; });
        EXPECT_EQ(keychain->ops(), QList<Op>{Op::read}) << "the token's need starts the read";
        EXPECT_FALSE(outcome.has_value()) << "waits for the read";
        if (row.answered) keychain->releaseReads();
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        // Having no token is a successful outcome with an empty value, not an error, even when the
        // wait ran out.
        ASSERT_TRUE(outcome->hasValue());
        EXPECT_EQ(outcome->value(), row.token);
        // The stored session has an hour left, so its token is handed out without a refresh.
        EXPECT_EQ(network.created, 0);
    }
}

TEST_F(AccountStoreTest, AStoreGoneWhileATokenWaitsAnswersNone) {
    keychain->readTiming = InMemoryKeychain::ReadTiming::held;
    store(session());
    // The wait is far longer than the test needs, so the answer below comes from the store's
    // destruction and not from the time running out.
    auto store = makeStore(std::nullopt, std::chrono::milliseconds(2000), false);
    std::optional<rx::Result<std::optional<QString>>> outcome;
    bag += store->validAccessToken().subscribe([&](const auto& r) { outcome = r; });
    EXPECT_FALSE(outcome.has_value());
    store.reset();
    // Checked straight after reset() with no waiting: the pending caller is answered during the
    // destruction itself, and so is not left hanging.
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->hasValue());
    EXPECT_EQ(outcome->value(), std::nullopt);
    keychain->releaseReads(); // an answer after the store is gone goes nowhere
}

TEST_F(AccountStoreTest, SignInKeepsStoresAndPublishesTheSession) {
    store(session());
    const auto store = makeStore();
    // Drops the construction's read from the log, so that the check below sees what the sign-in
    // did.
    keychain->operations.clear();
    answerTokens(TokenAnswer{u"access-1"_s, u"refresh-1"_s, 900, u"user-1"_s, u"ada@example.com"_s});

    const auto outcome = await(store->signIn(u"ada@example.com"_s, u"pw"_s));
    ASSERT_TRUE(outcome && outcome->hasValue());
    // The expiry is the store's clock plus the answer's lifetime, here 900 s after `now`.
    const AuthSession expected{u"access-1"_s, u"refresh-1"_s, now.addSecs(900), u"user-1"_s, u"ada@example.com"_s};
    EXPECT_EQ(store->session(), expected);
    EXPECT_EQ(storedSession(), expected);
    // One replacing write: the stored session is never deleted first.
    EXPECT_EQ(keychain->ops(), QList<Op>{Op::write});
    EXPECT_EQ(statuses, QList<Status>{Status::signedIn(u"user-1"_s, u"ada@example.com"_s)});
}

TEST_F(AccountStoreTest, AFailedSignInChangesNothing) {
    store(session());
    const auto store = makeStore();
    keychain->operations.clear();
    // An empty `error` means that the failure is not a SupabaseError. The 502 row has a body that
    // is no JSON, so its message is built from the status code; the refused row takes the
    // service's own description.
    const struct {
        const char* name;
        CannedResponse answer;
        std::optional<SupabaseError> error;
    } cases[] = {
        {"refused", jsonAnswer(400, R"({"error":"invalid_grant","error_description":"Invalid login credentials"})"),
         SupabaseError{u"Invalid login credentials"_s, 400}},
        {"server error", CannedResponse{502, "Bad Gateway", {}, "<html/>"}, SupabaseError{u"Request failed (HTTP 502)."_s, 502}},
        {"no user", jsonAnswer(200, R"({"access_token":"a","refresh_token":"r"})"), SupabaseError::unexpectedResponse()},
        {"not JSON", jsonAnswer(200, "<html/>"), std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        server.respond = [&](const RecordedRequest&) { return row.answer; };
        const auto outcome = await(store->signIn(u"ada@example.com"_s, u"wrong"_s));
        ASSERT_TRUE(outcome && !outcome->hasValue());
        EXPECT_EQ(supabaseError(outcome->error()), row.error);
    }
    // One store went through all the rows, so these checks cover every failure together: the user
    // who was signed in before stays signed in, and the keychain is not touched even to read.
    EXPECT_EQ(store->session(), session());
    EXPECT_EQ(storedSession(), session());
    EXPECT_TRUE(keychain->operations.isEmpty());
    EXPECT_TRUE(statuses.isEmpty());
}

TEST_F(AccountStoreTest, AFailedKeychainWriteKeepsTheOldItemAndTheNewSessionInMemory) {
    store(session());
    const auto store = makeStore();
    // Set after the start, so the store first restores user-0 and then fails to save user-2.
    keychain->failWrites = true;
    answerTokens(TokenAnswer{u"access-2"_s, u"refresh-2"_s, 3600, u"user-2"_s, std::nullopt});
    ASSERT_TRUE(await(store->signIn(u"b@example.com"_s, u"pw"_s))->hasValue());
    EXPECT_EQ(store->relay.value(), Status::signedIn(u"user-2"_s, std::nullopt));
    EXPECT_EQ(store->session()->accessToken, u"access-2"_s);
    // Memory and keychain now disagree: this run goes on as user-2, while a new start would read
    // user-0 from the item.
    EXPECT_EQ(storedSession(), session()) << "the previous session is still stored, not lost";
}

TEST_F(AccountStoreTest, SignUpEitherAwaitsConfirmationOrSignsIn) {
    // The service answers a sign-up in two shapes: a bare user record, which means that the
    // address must be confirmed first, or the same tokens as a sign-in.
    const struct {
        const char* name;
        QByteArray answer;
        bool confirmationPending;
        Status status;
    } cases[] = {
        {"confirmation pending", R"({"id":"user-3","email":"c@example.com","confirmation_sent_at":"2026-03-14T15:00:00Z"})",
         true, Status::signedOut()},
        {"signed in at once", TokenAnswer{u"a-3"_s, u"r-3"_s, 3600, u"user-3"_s, u"c@example.com"_s}.json(), false,
         Status::signedIn(u"user-3"_s, u"c@example.com"_s)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        keychain = std::make_shared<InMemoryKeychain>();
        const auto store = makeStore();
        server.respond = [&](const RecordedRequest&) { return jsonAnswer(200, row.answer); };
        const auto outcome = await(store->signUp(u"c@example.com"_s, u"pw"_s));
        ASSERT_TRUE(outcome && outcome->hasValue());
        // The value tells the caller whether a confirmation is pending, not whether a user is
        // signed in.
        EXPECT_EQ(outcome->value(), row.confirmationPending);
        EXPECT_EQ(store->relay.value(), row.status);
        EXPECT_EQ(keychain->item().has_value(), !row.confirmationPending);
        // A pending sign-up publishes nothing, as the store was signed out before and still is.
        EXPECT_EQ(statuses.size(), row.confirmationPending ? 0 : 1);
    }
}

TEST_F(AccountStoreTest, ATokenIsRefreshedWhenLessThanAMinuteIsLeft) {
    // Milliseconds are needed to test both sides of the limit: 59900 ms left is under a minute and
    // refreshes, while exactly 60000 ms does not. Times already past are under the limit too.
    const struct {
        const char* name;
        qint64 msLeft;
        bool refreshes;
    } cases[] = {
        {"59.9 s", 59900, true}, {"60 s", 60000, false}, {"an hour", 3600000, false},
        {"run out", -5000, true}, {"long gone", -86400000, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        keychain = std::make_shared<InMemoryKeychain>();
        AuthSession stored = session();
        stored.expiresAt = now.addMSecs(row.msLeft);
        store(stored);
        const auto store = makeStore();
        // The server is shared by the rows, so its record is emptied for the count below to
        // concern this row alone.
        server.requests.clear();
        keychain->operations.clear();
        answerTokens(TokenAnswer{u"access-r"_s, u"refresh-r"_s, 3600, u"user-0"_s, u"old@example.com"_s});

        const auto token = await(store->validAccessToken());
        ASSERT_TRUE(token && token->hasValue());
        if (!row.refreshes) {
            EXPECT_EQ(token->value(), u"access-0"_s);
            EXPECT_TRUE(server.requests.isEmpty());
            EXPECT_TRUE(statuses.isEmpty());
            continue;
        }
        EXPECT_EQ(token->value(), u"access-r"_s);
        ASSERT_EQ(server.requests.size(), 1);
        EXPECT_EQ(server.requests[0].path(), u"/auth/v1/token"_s);
        EXPECT_EQ(server.requests[0].query().queryItemValue(u"grant_type"_s), u"refresh_token"_s);
        // The body carries the stored refresh token and nothing else.
        EXPECT_EQ(jsonOf(server.requests[0].body), nlohmann::json({{"refresh_token", "refresh-0"}}));
        // Both tokens are replaced and the expiry restarts at `now` plus 3600 s. Keeping the old
        // refresh token would break the next refresh on a service that accepts each one once.
        const AuthSession refreshed{u"access-r"_s, u"refresh-r"_s, now.addSecs(3600), u"user-0"_s, u"old@example.com"_s};
        EXPECT_EQ(store->session(), refreshed);
        EXPECT_EQ(storedSession(), refreshed);
        EXPECT_EQ(keychain->ops(), QList<Op>{Op::write});
        // Published although it equals the status before, so subscribers learn that the session
        // behind it has changed.
        EXPECT_EQ(statuses, QList<Status>{Status::signedIn(u"user-0"_s, u"old@example.com"_s)});
    }
}

TEST_F(AccountStoreTest, OnlyARefusedRefreshSignsOut) {
    // 400, 401 and 403 mean that the service refused the refresh token, so the session is useless.
    // Anything else, including a success without usable content, may pass, and signing the user
    // out for it would lose a session that could still be good.
    const struct {
        const char* name;
        CannedResponse answer;
        bool unreachable;
        bool signsOut;
    } cases[] = {
        {"400", jsonAnswer(400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})"), false, true},
        {"401", jsonAnswer(401, R"({"msg":"JWT expired"})"), false, true},
        {"403", CannedResponse{403, "Forbidden", {}, {}}, false, true},
        {"404", CannedResponse{404, "Not Found", {}, {}}, false, false},
        {"429", jsonAnswer(429, R"({"msg":"slow down"})"), false, false},
        {"500", CannedResponse{500, "Internal Server Error", {}, "<html/>"}, false, false},
        {"503", CannedResponse{503, "Unavailable", {}, {}}, false, false},
        {"closed port", {}, true, false},
        {"not HTTP", rawAnswer("hello"), false, false},
        {"2xx without a user", jsonAnswer(200, R"({"access_token":"a","refresh_token":"r"})"), false, false},
        {"2xx not JSON", jsonAnswer(200, "<html/>"), false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        keychain = std::make_shared<InMemoryKeychain>();
        // Ten seconds left is under the one-minute limit, so asking for a token forces a refresh.
        store(session(10));
        const auto store = makeStore(row.unreachable ? std::optional(unreachable()) : std::nullopt);
        keychain->operations.clear();
        server.respond = [&](const RecordedRequest&) { return row.answer; };

        const auto token = await(store->validAccessToken());
        // Callers get a value in every row: either the current token or none. A failed refresh is
        // not passed on as an error.
        ASSERT_TRUE(token && token->hasValue()) << "never fails";
        if (row.signsOut) {
            EXPECT_EQ(token->value(), std::nullopt);
            EXPECT_EQ(store->session(), std::nullopt);
            EXPECT_EQ(store->relay.value(), Status::signedOut());
            // A refused session is deleted from the keychain as well, or the next start would
            // restore it.
            EXPECT_EQ(keychain->ops(), QList<Op>{Op::remove});
            EXPECT_FALSE(keychain->item());
        } else {
            // The old token is handed out after a refresh that could not be completed; it still
            // has a few seconds to run.
            EXPECT_EQ(token->value(), u"access-0"_s);
            EXPECT_EQ(store->session(), session(10));
            EXPECT_EQ(store->relay.value(), Status::signedIn(u"user-0"_s, u"old@example.com"_s));
            EXPECT_TRUE(keychain->operations.isEmpty());
            EXPECT_TRUE(statuses.isEmpty());
        }
    }
}

TEST_F(AccountStoreTest, ConcurrentCallersShareOneRefresh) {
    // `token` is what each of the three callers must receive: the new one, none after a refusal,
    // or the old one when the service fails.
    const struct {
        const char* name;
        CannedResponse answer;
        std::optional<QString> token;
    } cases[] = {
        {"accepted", jsonAnswer(200, TokenAnswer{u"access-r"_s, u"refresh-r"_s, 3600, u"user-0"_s, std::nullopt}.json()),
         u"access-r"_s},
        {"refused", jsonAnswer(401, R"({"msg":"Invalid Refresh Token: Already Used"})"), std::nullopt},
        {"failing", CannedResponse{500, "Oops", {}, {}}, u"access-0"_s},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        keychain = std::make_shared<InMemoryKeychain>();
        store(session(30));
        const auto store = makeStore();
        server.requests.clear();
        // A rotating refresh token is good for one request only.
        server.respond = [&](const RecordedRequest&) {
            // The request being answered is already in the list, so a size of 1 marks the first. A
            // second refresh would get the 400 and sign the user out, which the checks below would
            // notice.
            return server.requests.size() == 1 ? row.answer : jsonAnswer(400, R"({"msg":"Already Used"})");
        };
        // Sized once and not grown afterwards, because each subscription keeps a reference to its
        // element.
        std::vector<std::optional<rx::Result<std::optional<QString>>>> outcomes(3);
        // The three calls are made without returning to the event loop, so the later two arrive
        // while the first one's refresh is still out.
        for (auto& outcome : outcomes)
            bag += store->validAccessToken().subscribe([&outcome](const auto& r) { outcome = r; });
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.has_value(); });
        }));
        EXPECT_EQ(server.requests.size(), 1);
        for (const auto& outcome : outcomes) {
            ASSERT_TRUE(outcome->hasValue());
            EXPECT_EQ(outcome->value(), row.token);
        }
        // Just the refused row ends signed out, in step with the missing token.
        EXPECT_EQ(store->relay.value().isSignedIn(), row.token.has_value());
    }
}

TEST_F(AccountStoreTest, ARefreshOutlivesACallerThatStopsWaiting) {
    store(session(30));
    const auto store = makeStore();
    answerTokens(TokenAnswer{u"access-r"_s, u"refresh-r"_s, 3600, u"user-0"_s, std::nullopt});
    bool answered = false;
    // The caller leaves before any answer can come, while the refresh it started goes on.
    store->validAccessToken().subscribe([&](const auto&) { answered = true; }).dispose();
    // By the time the answer arrives the service may have retired the old refresh token. If the
    // refresh were dropped with its caller, the store would be left with a token that no longer
    // works.
    ASSERT_TRUE(waitUntil([&] { return store->session()->refreshToken == u"refresh-r"_s; }))
        << "the rotated refresh token is kept";
    EXPECT_EQ(storedSession()->refreshToken, u"refresh-r"_s);
    // The disposed subscription is not called, even though the work it began was completed.
    EXPECT_FALSE(answered);
}

TEST_F(AccountStoreTest, ARefreshThatReturnsAfterASignOutDoesNotSignBackIn) {
    store(session(30));
    const auto store = makeStore();
    answerTokens(TokenAnswer{u"access-r"_s, u"refresh-r"_s, 3600, u"user-0"_s, std::nullopt});
    std::optional<rx::Result<std::optional<QString>>> outcome;
    bag += store->validAccessToken().subscribe([&](const auto& r) { outcome = r; });
    // Comes after the refresh has been started and before its answer can be handled, as no event
    // loop has run in between.
    store->signOutLocally(); // while the refresh is out
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    // The sign-out did not withdraw the request, so a good answer with new tokens really does come
    // back and has to be discarded.
    ASSERT_EQ(server.requests.size(), 1);
    // The waiting caller is still answered, with no token, rather than given one for a user who
    // has signed out.
    EXPECT_EQ(outcome->value(), std::nullopt);
    EXPECT_EQ(store->session(), std::nullopt);
    EXPECT_EQ(store->relay.value(), Status::signedOut());
    EXPECT_FALSE(keychain->item());
    // With the removal as the last operation, the late answer was not written to the keychain.
    EXPECT_EQ(keychain->ops().last(), Op::remove);
}

TEST_F(AccountStoreTest, SigningOutAlwaysEndsSignedOut) {
    // `requests` counts what reaches the test server: 0 for the closed port, and 0 when signed
    // out, as there is no access token to send. The result is the same in each row, because a user
    // must be able to sign out with the service down.
    const struct {
        const char* name;
        bool signedIn;
        std::optional<AccountServiceConfig> service;
        CannedResponse answer;
        int requests;
    } cases[] = {
        {"signed in", true, std::nullopt, CannedResponse{204, "No Content", {}, {}}, 1},
        {"signed in, service failing", true, std::nullopt, CannedResponse{500, "Oops", {}, {}}, 1},
        {"signed in, service unreachable", true, unreachable(), {}, 0},
        {"signed out already", false, std::nullopt, {}, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        keychain = std::make_shared<InMemoryKeychain>();
        if (row.signedIn) store(session());
        const auto store = makeStore(row.service);
        keychain->operations.clear();
        server.requests.clear();
        server.respond = [&](const RecordedRequest&) { return row.answer; };

        const auto outcome = await(store->signOut());
        ASSERT_TRUE(outcome && outcome->hasValue());
        // A fatal check, since the lines below index the first request.
        ASSERT_EQ(server.requests.size(), row.requests);
        if (row.requests) {
            EXPECT_EQ(server.requests[0].path(), u"/auth/v1/logout"_s);
            EXPECT_EQ(server.requests[0].header("Authorization"), "Bearer access-0");
        }
        EXPECT_EQ(store->session(), std::nullopt);
        EXPECT_EQ(store->relay.value(), Status::signedOut());
        EXPECT_EQ(statuses, QList<Status>{Status::signedOut()}) << "published even when nothing changed";
        // The removal runs even for a store that was signed out, which also clears an item the
        // store had failed to read or decode.
        EXPECT_EQ(keychain->ops(), QList<Op>{Op::remove});
        EXPECT_FALSE(keychain->item());
    }
}

TEST_F(AccountStoreTest, TheRelayPublishesEveryChangeEvenToAnEqualStatus) {
    const auto store = makeStore();
    // The 30 s lifetime is chosen to be under the one-minute limit, so the token asked for below
    // is refreshed at once and the server gives the same answer a third time.
    answerTokens(TokenAnswer{u"access-1"_s, u"refresh-1"_s, 30, u"user-1"_s, std::nullopt});
    ASSERT_TRUE(await(store->signIn(u"a@b.c"_s, u"pw"_s))->hasValue());
    ASSERT_TRUE(await(store->signIn(u"a@b.c"_s, u"pw"_s))->hasValue());
    ASSERT_TRUE(await(store->validAccessToken())->hasValue()); // 30 s left: refreshed
    store->signOutLocally();
    store->signOutLocally();
    const Status in = Status::signedIn(u"user-1"_s, std::nullopt);
    // Two sign-ins, one refresh and two sign-outs give five entries; a relay that dropped repeated
    // values would give two.
    EXPECT_EQ(statuses, (QList<Status>{in, in, in, Status::signedOut(), Status::signedOut()}));
}

// Tests compare whole lists of statuses, so equality has to tell apart each part: the case, the
// user and the e-mail.
TEST_F(AccountStoreTest, StatusesAreEqualByCaseUserAndEmail) {
    const Status a = Status::signedIn(u"u"_s, u"e"_s);
    EXPECT_EQ(a, Status::signedIn(u"u"_s, u"e"_s));
    EXPECT_NE(a, Status::signedIn(u"u"_s, std::nullopt));
    EXPECT_NE(a, Status::signedIn(u"v"_s, u"e"_s));
    EXPECT_NE(Status::signedIn(u"u"_s, std::nullopt), Status::signedIn(u"u"_s, u""_s)) << "no e-mail is not an empty one";
    EXPECT_NE(a, Status::signedOut());
    EXPECT_EQ(Status::signedOut(), Status::signedOut());
}

TEST_F(AccountStoreTest, UnconfiguredTheStoreSendsNothingAndKeepsWhatItHas) {
    // Ten seconds left would call for a refresh, which makes this the case where a missing
    // configuration could be mistaken for a refusal.
    store(session(10));
    // A default configuration counts as not configured.
    AccountServiceConfig none;
    const auto store = makeStore(none);
    const auto signIn = await(store->signIn(u"a@b.c"_s, u"pw"_s));
    ASSERT_TRUE(signIn && !signIn->hasValue());
    EXPECT_EQ(supabaseError(signIn->error()), SupabaseError::notConfigured());
    const auto token = await(store->validAccessToken());
    EXPECT_EQ(token->value(), u"access-0"_s) << "not configured is no refusal of the session";
    EXPECT_TRUE(store->relay.value().isSignedIn());
    // Signing out works locally without a service to tell.
    EXPECT_TRUE(await(store->signOut())->hasValue());
    EXPECT_EQ(store->relay.value(), Status::signedOut());
    // Two separate checks: the store set up no networking of its own, and the server saw no
    // connection.
    EXPECT_EQ(network.created, 0);
    EXPECT_EQ(server.connectionCount(), 0);
}

// Everything the process prints while the store works, to look for secrets in.
QStringList* g_messages = nullptr;
// A Qt message handler is a plain function pointer and cannot capture, so the list is reached
// through a global. It is null outside the test that records, and messages are then dropped.
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (g_messages) g_messages->append(message);
}

// Takes the store through a failed save, a sign-in, a refresh, a refused sign-in and a sign-out,
// since errors are where a secret most easily slips into a message.
TEST_F(AccountStoreTest, NoSecretIsPrintedOrWrittenToThePreferences) {
    QStringList messages;
    g_messages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    const QString password = u"correct horse battery staple"_s;
    {
        // Set before the store is built, so each save in this test fails and the failure path is
        // recorded too.
        keychain->failWrites = true; // no keychain: the session lives in memory only
        const auto store = makeStore();
        // 30 s left makes the next call refresh, which brings a second pair of secrets into play.
        answerTokens(TokenAnswer{u"access-secret-1"_s, u"refresh-secret-1"_s, 30, u"user-1"_s, std::nullopt});
        ASSERT_TRUE(await(store->signIn(u"a@b.c"_s, password))->hasValue());
        answerTokens(TokenAnswer{u"access-secret-2"_s, u"refresh-secret-2"_s, 3600, u"user-1"_s, std::nullopt});
        EXPECT_EQ(await(store->validAccessToken())->value(), u"access-secret-2"_s);
        server.respond = [](const RecordedRequest&) { return jsonAnswer(401, R"({"msg":"bad"})"); };
        // This sign-in is refused, so just the arrival of an outcome is checked. The sign-out that
        // follows gets the same 401 and must still succeed.
        ASSERT_TRUE(await(store->signIn(u"a@b.c"_s, password)));
        ASSERT_TRUE(await(store->signOut())->hasValue());
    }
    // Restored after the inner scope has ended, so messages from the store's destruction are
    // recorded, and before the list goes out of use.
    qInstallMessageHandler(previous);
    g_messages = nullptr;

    // The token entries are the common beginnings of the two pairs above, so "access-secret" finds
    // both access-secret-1 and access-secret-2.
    const QStringList secrets = {password, u"access-secret"_s, u"refresh-secret"_s, kTestPublishableKey};
    for (const QString& m : messages)
        for (const QString& secret : secrets) EXPECT_FALSE(m.contains(secret)) << m.toStdString();
    // With the keychain failing, the store might fall back on the preferences; an empty key list
    // shows that it does not.
    QSettings settings;
    EXPECT_TRUE(settings.allKeys().isEmpty()) << settings.allKeys().join(u", "_s).toStdString();
}

} // namespace
} // namespace ostrel::test
