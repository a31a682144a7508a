#include "account/AccountKeychainPlatform.h"

#include <QCoreApplication>

#include <qt6keychain/keychain.h>

namespace ostrel {

namespace {

// QtKeychain runs its jobs one after another in the order they were started, which gives the
// ordering the seam promises. Its insecure fallback (a plain-text copy in the preferences when
// no keychain answers) stays off: a session is a secret.
class DesktopKeychain final : public AccountKeychainPlatform {
public:
    void read(const AccountKeychain& item, ReadCallback done) override {
        auto* job = new QKeychain::ReadPasswordJob(item.service, QCoreApplication::instance());
        prepare(*job, item);
        QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job* finished) {
            ReadAnswer answer;
            switch (finished->error()) {
            case QKeychain::NoError:
                answer.status = ReadStatus::found;
                answer.data = static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData();
                break;
            case QKeychain::EntryNotFound: answer.status = ReadStatus::notFound; break;
            default: answer.status = ReadStatus::failed; break;
            }
            if (done) done(answer);
        });
        job->start();
    }

    void write(const AccountKeychain& item, const QByteArray& data, ChangeCallback done) override {
        auto* job = new QKeychain::WritePasswordJob(item.service, QCoreApplication::instance());
        prepare(*job, item);
        // Stored as text, so the item's secret is the session's JSON itself.
        job->setTextData(QString::fromUtf8(data));
        finishWith(*job, std::move(done), false);
        job->start();
    }

    void remove(const AccountKeychain& item, ChangeCallback done) override {
        auto* job = new QKeychain::DeletePasswordJob(item.service, QCoreApplication::instance());
        prepare(*job, item);
        finishWith(*job, std::move(done), true);
        job->start();
    }

private:
    static void prepare(QKeychain::Job& job, const AccountKeychain& item) {
        job.setAutoDelete(true);
        job.setInsecureFallback(false);
        job.setKey(item.account);
    }

    static void finishWith(QKeychain::Job& job, ChangeCallback done, bool missingIsDone) {
        QObject::connect(&job, &QKeychain::Job::finished, &job,
                         [done = std::move(done), missingIsDone](QKeychain::Job* finished) {
                             const bool ok = finished->error() == QKeychain::NoError ||
                                             (missingIsDone && finished->error() == QKeychain::EntryNotFound);
                             if (done) done(ok);
                         });
    }
};

} // namespace

std::shared_ptr<AccountKeychainPlatform> makeDesktopKeychain() { return std::make_shared<DesktopKeychain>(); }

} // namespace ostrel
