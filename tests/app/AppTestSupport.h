#pragma once

// Shared set-up of the application shell's tests: an empty preference store, a workspace in a
// temporary folder, a scripted Bluetooth central and virtual time, and a helper that answers the
// next modal alert the code under test opens.

#include "app/AppContainer.h"
#include "../account/InMemoryKeychain.h"
#include "ScriptedBLEDevice.h"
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
inline void answerNextAlert(std::function<void(QMessageBox&)> answer) {
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [attempt, answer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Key equivalents reach the active window only.
            box->activateWindow();
            QApplication::setActiveWindow(box);
            answer(*box);
            // An answer that does not close the alert (a key equivalent clicks after a short
            // animation) fails the test after a generous guard instead of hanging it.
            auto guard = std::make_shared<std::function<void()>>();
            auto started = std::make_shared<QElapsedTimer>();
            started->start();
            QPointer<QMessageBox> open(box);
            *guard = [guard, started, open] {
                if (!open || !open->isVisible()) {
                    *guard = nullptr;
                } else if (started->elapsed() > 10000) {
                    ADD_FAILURE() << "the alert was left open";
                    open->reject();
                    *guard = nullptr;
                } else {
                    QTimer::singleShot(1, *guard);
                }
            };
            QTimer::singleShot(0, *guard);
            *attempt = nullptr; // breaks the self-reference
            return;
        }
        QTimer::singleShot(0, *attempt);
    };
    QTimer::singleShot(0, *attempt);
}

// The push button of `box` titled `text`, or null.
inline QAbstractButton* buttonTitled(QMessageBox& box, const QString& text) {
    for (QAbstractButton* b : box.buttons())
        if (b->text() == text) return b;
    return nullptr;
}

} // namespace ostrel::test
