#pragma once

// A real workspace in a temporary folder, with the favourites, the toast centre, a sync engine
// over a scripted Drive, and a prompter whose answers the test gives in advance.

#include "rx/Scheduler.h"
#include "state/FavoritesStore.h"
#include "ui/kit/BrandAnimation.h"
#include "ui/kit/ToastCenter.h"
#include "ui/workspace/WorkspacePrompter.h"
#include "workflow/model/WorkflowBundle.h"
#include "workspace/DriveClient.h"
#include "workspace/GoogleAuthStore.h"
#include "workspace/WorkflowWorkspace.h"
#include "workspace/WorkspaceCloudSync.h"

#include "EventLoop.h"
#include "OwnerTestSeams.h"

#include <QCursor>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <ctime>
#include <fcntl.h>

#include <deque>
#include <functional>

namespace ostrel::test {

// Answers each alert with the next scripted button index (-1 when none is left) and records
// what it was asked, with the toast that was showing at that moment.
class ScriptedPrompter final : public WorkspacePrompter {
public:
    std::deque<int> answers;
    QList<WorkspaceAlert> asked;
    QList<QString> toastWhenAsked;
    std::shared_ptr<ToastCenter> toasts;

    int ask(const WorkspaceAlert& alert) override {
        asked << alert;
        toastWhenAsked << (toasts && toasts->current() ? toasts->current()->message : QString());
        if (answers.empty()) return -1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// A Drive that fails, succeeds, or holds each request until the test answers it.
class ScriptedDrive final : public DriveClient {
public:
    enum class Mode { fail, succeed, hold };
    Mode mode = Mode::fail;
    int requests = 0;
    std::vector<std::function<void(bool succeed)>> held;

    rx::Single<DriveFile> ensureFolder(const QString& name, const QString&) override {
        return answer(DriveFile{QStringLiteral("folder-1"), name, QDateTime::currentDateTimeUtc(), std::nullopt});
    }
    rx::Single<DriveFile> uploadFile(const QString& name, const QByteArray&, const QString&, const QString&,
                                     const std::optional<QString>&) override {
        return answer(DriveFile{QStringLiteral("uploaded"), name, QDateTime::currentDateTimeUtc(), QStringLiteral("1")});
    }
    rx::Single<QByteArray> downloadFile(const QString&) override { return answer(QByteArray()); }

private:
    template <class T>
    rx::Single<T> answer(T value) {
        ++requests;
        const Mode now = mode;
        return rx::Single<T>::create([this, now, value](const typename rx::Single<T>::Callback& done) -> rx::Disposable {
            auto reply = [done, value](bool succeed) {
                if (succeed)
                    done(value);
                else
                    done(DriveError::notAuthenticated().toError());
            };
            if (now == Mode::hold)
                held.push_back(reply);
            else
                reply(now == Mode::succeed);
            return {};
        });
    }
};

class WorkspaceWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        BrandAnimation::setEnabled(false);
        // A test that rests the pointer on a card leaves it there, and the grid gives the hover
        // look to whatever card lies under it; each test starts with the pointer away from them.
        QCursor::setPos(-10000, -10000);
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QStringLiteral("/Workflows");
        workspace = WorkflowWorkspace::create({nullptr, nullptr, nullptr, folder, scheduler});
        clearFavorites();
        prompter->toasts = toasts;
    }
    void TearDown() override { BrandAnimation::setEnabled(true); }

    QString path(const QString& name) const { return folder + QLatin1Char('/') + name; }

    // A bundle of `nodes` log nodes, last changed `minutesAgo` minutes ago.
    QString addWorkflow(const QString& name, int nodes = 1, int minutesAgo = 0) {
        WorkflowDocument doc;
        for (int i = 0; i < nodes; ++i)
            doc.nodes.append(WorkflowNode{QUuid::createUuid(), QPointF(220.0 * i, 0), WorkflowStepConfig(WorkflowStepKind::log)});
        const QString bundle = path(name + QStringLiteral(".ostrel"));
        EXPECT_TRUE(writeBundle(WorkflowBundleContents{doc, WorkflowBundleMetadata::fresh(), {}}, bundle));
        timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 60 * minutesAgo;
        times[1] = times[0];
        ::utimensat(AT_FDCWD, QFile::encodeName(bundle).constData(), times, 0);
        return bundle;
    }

    WorkflowFile savedFile(const QString& name) const {
        for (const auto& f : workspace->savedFiles.value())
            if (f.name == name) return f;
        ADD_FAILURE() << "no saved file " << name.toStdString();
        return {};
    }

    void favorite(const QString& fileName) {
        if (!favoriteNames().contains(fileName)) favorites->toggleWorkflow(QUrl::fromLocalFile(path(fileName)));
    }

    // The store reads the preferences, where an earlier test of this process may have left marks.
    void clearFavorites() {
        const FavoritesStore::State marks = favorites->relay.value();
        for (const QString& mac : marks.deviceMacs) favorites->toggleDevice(mac);
        for (const QString& name : marks.workflowNames) favorites->toggleWorkflow(QUrl::fromLocalFile(path(name)));
    }

    QSet<QString> favoriteNames() const { return favorites->relay.value().workflowNames; }

    // The sync engine over a state file holding `conflicts`.
    void makeSync(const QList<SyncConflict>& conflicts) {
        CloudSyncState state;
        state.pendingConflicts = conflicts;
        ASSERT_TRUE(saveSyncState(state, path(cloudSyncStateFileName())));
        sync = WorkspaceCloudSync::create(auth, drive, workspace, scheduler);
    }

    static SyncConflict conflictOn(const QString& localName) {
        return SyncConflict{QUuid::createUuid(), localName, QStringLiteral("drive-") + localName,
                            QDateTime(QDate(2025, 3, 4), QTime(9, 7), Qt::LocalTime),
                            QDateTime(QDate(2025, 3, 5), QTime(10, 0), Qt::UTC)};
    }

    QTemporaryDir dir;
    QString folder;
    std::shared_ptr<rx::VirtualScheduler> scheduler = std::make_shared<rx::VirtualScheduler>();
    WorkflowWorkspacePtr workspace;
    std::shared_ptr<FavoritesStore> favorites = std::make_shared<FavoritesStore>();
    std::shared_ptr<ToastCenter> toasts = ToastCenter::create(scheduler);
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    std::shared_ptr<GoogleAuthStore> auth = std::make_shared<GoogleAuthStore>();
    std::shared_ptr<ScriptedDrive> drive = std::make_shared<ScriptedDrive>();
    WorkspaceCloudSyncPtr sync;
};

} // namespace ostrel::test
