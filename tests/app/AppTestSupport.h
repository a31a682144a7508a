#pragma once

// Shared set-up of the application shell's tests: an empty preference store, a workspace in a
// temporary folder, a scripted Bluetooth central and virtual time, and a helper that answers the
// next modal alert the code under test opens.

#include "app/AppContainer.h"
#include "../account/InMemoryKeychain.h"
#include "ScriptedBLEDevice.h"
#include "storage/DamagedState.h"
#include "ui/kit/BrandAnimation.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace ostrel::test {

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        // What an earlier test found damaged is not this test's to tell.
        (void)takeDamagedStateNotices();
        BrandAnimation::setEnabled(false);
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override {
        QSettings().clear();
        BrandAnimation::setEnabled(true);
    }

    AppContainer::Options containerOptions() {
        AppContainer::Options o;
        auto central = this->central;
        o.makeCentral = [central] { return central; };
        o.workspaceFolder = folder.filePath(QStringLiteral("Workflows"));
        o.scheduler = scheduler;
        o.accountKeychain = keychain; // never the user's keychain
        return o;
    }

    QTemporaryDir folder;
    std::shared_ptr<rx::VirtualScheduler> scheduler = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<ScriptedBLEDevice> central = test::ScriptedBLEDevice::awaitingAnswers();
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
};

// Answers the next modal message box once it is up: `answer` reads it and clicks a button.
// One timer, owned by the application, looks for the alert, answers it and then watches it
// close; it deletes itself when done, and goes with the application if a test ends before.
inline void answerNextAlert(std::function<void(QMessageBox&)> answer) {
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, poll,
                     [poll, answer = std::move(answer), answered = false, open = QPointer<QMessageBox>(),
                      started = QElapsedTimer()]() mutable {
                         if (!answered) {
                             auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                             if (!box) return;
                             // Key equivalents reach the active window only.
                             box->activateWindow();
                             QApplication::setActiveWindow(box);
                             answered = true;
                             open = box;
                             started.start();
                             poll->setInterval(1);
                             answer(*box);
                             return;
                         }
                         // An answer that does not close the alert (a key equivalent clicks after a
                         // short animation) fails the test after a generous guard instead of hanging it.
                         if (open && open->isVisible() && started.elapsed() <= 10000) return;
                         if (open && open->isVisible()) {
                             ADD_FAILURE() << "the alert was left open";
                             open->reject();
                         }
                         poll->stop();
                         poll->deleteLater();
                     });
    poll->start();
}

// The push button of `box` titled `text`, or null.
inline QAbstractButton* buttonTitled(QMessageBox& box, const QString& text) {
    for (QAbstractButton* b : box.buttons())
        if (b->text() == text) return b;
    return nullptr;
}

} // namespace ostrel::test
