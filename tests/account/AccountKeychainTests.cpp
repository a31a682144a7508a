// The account store with the real keychain: the desktop's Secret Service (gnome-keyring on a
// private session bus that the test starts), reached through the same library the application
// uses. The item is also read and written directly, as another program would.

#include "AccountTestSupport.h"
#include "SecretServiceSession.h"

#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace ostrel::test {
namespace {

using Status = AccountStore::Status;

// Direct access to the item, past the store.
struct ItemAccess {
    // An empty result stands for every error, so a missing item and a failed read look alike to
    // the tests. The data is taken inside the handler because a QtKeychain job deletes itself
    // after finishing, which is also why nothing here deletes it.
    static std::optional<QByteArray> read() {
        auto* job = new QKeychain::ReadPasswordJob(AccountKeychain::sessionItem().service);
        job->setKey(AccountKeychain::sessionItem().account);
        // The outer optional says whether the job has finished, the inner one whether it found
        // data. With a single layer, the wait below could not tell a missing item from a job still
        // running.
        std::optional<std::optional<QByteArray>> result;
        QObject::connect(job, &QKeychain::Job::finished, [&](QKeychain::Job* j) {
            result = j->error() == QKeychain::NoError ? std::optional(job->binaryData()) : std::nullopt;
        });
        job->start();
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    }
    // Goes past the store's encoder, so a test can plant an item that the store could not have
    // written itself.
    static bool write(const QByteArray& data) {
        auto* job = new QKeychain::WritePasswordJob(AccountKeychain::sessionItem().service);
        job->setKey(AccountKeychain::sessionItem().account);
        job->setTextData(QString::fromUtf8(data));
        return finish(job);
    }
    static bool remove() {
        auto* job = new QKeychain::DeletePasswordJob(AccountKeychain::sessionItem().service);
        job->setKey(AccountKeychain::sessionItem().account);
        return finish(job);
    }
    // A missing entry counts as success, so remove() also works on a keychain that holds no item,
    // as SetUp needs before the first test.
    static bool finish(QKeychain::Job* job) {
        std::optional<bool> ok;
        QObject::connect(job, &QKeychain::Job::finished, [&](QKeychain::Job* j) {
            ok = j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound;
        });
        job->start();
        EXPECT_TRUE(waitUntil([&] { return ok.has_value(); }));
        return ok.value_or(false);
    }
};

// Runs each test against the one real item. What an earlier test stored would otherwise be
// restored by the next test's first store, so SetUp deletes it; a fatal assertion there keeps the
// test body from running.
class AccountKeychainTest : public AccountServiceFixture {
protected:
    void SetUp() override {
        AccountServiceFixture::SetUp();
        const SecretServiceSession& secrets = SecretServiceSession::shared();
        ASSERT_TRUE(secrets.started()) << secrets.failure().toStdString();
        ASSERT_TRUE(ItemAccess::remove());
    }

    // Each call stands for another start of the application: a second store can learn of the first
    // one's session through the item alone.
    std::unique_ptr<AccountStore> makeStore() {
        AccountStore::Options o;
        o.client = clientOptions();
        o.keychain = makeDesktopKeychain();
        return std::make_unique<AccountStore>(std::move(o));
    }
    // The store's writes are asynchronous; the item is read once it shows `userId`.
    std::optional<nlohmann::json> itemOnceItShows(const QString& userId) {
        // Declared outside the polling so that the last item read is returned even when the wait
        // runs out. The is_object() check comes first because value() throws on JSON of another
        // kind.
        std::optional<nlohmann::json> json;
        waitUntil([&] {
            const auto data = ItemAccess::read();
            json = data ? std::optional(jsonOf(*data)) : std::nullopt;
            return json && json->is_object() && json->value("userId", "") == userId.toStdString();
        });
        return json;
    }
};

TEST_F(AccountKeychainTest, ANewStoreRestoresWhatAnotherWroteAndSignOutDeletesIt) {
    server.respond = [](const RecordedRequest&) {
        return jsonAnswer(200, TokenAnswer{u"access-1"_s, u"refresh-1"_s, 1800, u"user-1"_s, u"ada@example.com"_s}.json());
    };
    const auto first = makeStore();
    EXPECT_EQ(first->relay.value(), Status::signedOut());
    ASSERT_TRUE(await(first->signIn(u"ada@example.com"_s, u"pw"_s))->hasValue());
    // The second store must not be built before the asynchronous write lands, or it would find no
    // item and start signed out.
    ASSERT_TRUE(itemOnceItShows(u"user-1"_s));

    const auto second = makeStore();
    EXPECT_EQ(second->relay.value(), Status::signedIn(u"user-1"_s, u"ada@example.com"_s));
    EXPECT_EQ(second->session(), first->session());

    // The second store signs out although the first one wrote the item: deleting needs no
    // knowledge of who stored it.
    ASSERT_TRUE(await(second->signOut())->hasValue());
    // The deletion is polled for the same reason as the write; a third store built too soon could
    // still restore the session.
    EXPECT_TRUE(waitUntil([] { return !ItemAccess::read(); }));
    EXPECT_EQ(makeStore()->relay.value(), Status::signedOut());
}

TEST_F(AccountKeychainTest, TheItemHoldsTheSessionAsJson) {
    server.respond = [](const RecordedRequest&) {
        return jsonAnswer(200, TokenAnswer{u"access-2"_s, u"refresh-2"_s, 3600, u"user-2"_s, std::nullopt}.json());
    };
    const auto store = makeStore();
    ASSERT_TRUE(await(store->signIn(u"b@example.com"_s, u"pw"_s))->hasValue());
    const auto item = itemOnceItShows(u"user-2"_s);
    ASSERT_TRUE(item);

    // Sorting leaves the comparison independent of the order in which the object yields its keys.
    std::vector<std::string> keys;
    for (const auto& [key, value] : item->items()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"accessToken", "expiresAt", "refreshToken", "userId"}))
        << "no \"email\" key without an e-mail";
    EXPECT_EQ((*item)["accessToken"], "access-2");
    EXPECT_EQ((*item)["refreshToken"], "refresh-2");
    // Seconds since 2001-01-01 UTC: 2026-03-14 16:09:26.535 UTC.
    ASSERT_TRUE((*item)["expiresAt"].is_number());
    // 9203 whole days of 86400 s make 795139200, and 16:09:26 adds 58166, giving 795197366; the
    // .535 shows that milliseconds are kept. The time is the sign-in's clock plus the answer's
    // 3600 s.
    EXPECT_DOUBLE_EQ((*item)["expiresAt"].get<double>(), 795197366.535);

    const auto restored = makeStore();
    EXPECT_EQ(restored->relay.value(), Status::signedIn(u"user-2"_s, std::nullopt));
}

TEST_F(AccountKeychainTest, AnUndecodableItemStartsSignedOutAndStaysUntilTheNextSave) {
    // Valid JSON with each required key, but the expiry is text where the store writes a number,
    // so decoding fails on that field.
    const QByteArray damaged = R"({"accessToken":"a","refreshToken":"r","expiresAt":"2026-03-14T16:09:26Z","userId":"u"})";
    ASSERT_TRUE(ItemAccess::write(damaged));
    const auto store = makeStore();
    EXPECT_EQ(store->relay.value(), Status::signedOut());
    // The start neither deletes nor rewrites what it cannot decode.
    EXPECT_EQ(ItemAccess::read(), damaged);

    server.respond = [](const RecordedRequest&) { return jsonAnswer(200, TokenAnswer().json()); };
    ASSERT_TRUE(await(store->signIn(u"ada@example.com"_s, u"pw"_s))->hasValue());
    // The sign-in's write replaces the damaged item, with no deletion beforehand.
    const auto item = itemOnceItShows(u"user-1"_s);
    ASSERT_TRUE(item);
    EXPECT_EQ((*item)["email"], "ada@example.com");
}

} // namespace
} // namespace ostrel::test
