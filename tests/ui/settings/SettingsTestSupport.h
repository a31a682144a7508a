#pragma once

// Shared set-up of the settings screen tests: an empty preference store, the kit's resources and
// fonts with animations off (a test turns them on where it says so), a real account store over
// an in-memory keychain whose client talks to a local HTTPS server (`server.respond` scripts the
// service), a toast centre of the test's own, and an update controller that records what the
// screen asks of it.

#include "../../account/AccountTestSupport.h"
#include "../../account/InMemoryKeychain.h"

#include "account/AccountStore.h"
#include "state/SettingsStore.h"
#include "ui/kit/BrandAnimation.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/KitResources.h"
#include "ui/kit/ToastCenter.h"
#include "ui/settings/UpdateControls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <memory>

namespace ostrel::test {

class FakeUpdateControls final : public UpdateControls {
public:
    bool enabled = false;
    QList<bool> writes;
    int checks = 0;

    bool autoCheckEnabled() const override { return enabled; }
    void setAutoCheckEnabled(bool on) override {
        writes << on;
        enabled = on;
        emit autoCheckEnabledChanged(on);
    }
    void checkForUpdates() override { ++checks; }
    bool feed = true;
    bool hasFeed() const override { return feed; }
    // The controller's setting changed elsewhere (the update menu, another window).
    void changeElsewhere(bool on) {
        enabled = on;
        emit autoCheckEnabledChanged(on);
    }
};

class SettingsScreenTest : public AccountServiceFixture {
protected:
    void SetUp() override {
        AccountServiceFixture::SetUp();
        initKitResources();
        registerBundledFonts();
        BrandAnimation::setEnabled(false);
    }
    void TearDown() override {
        BrandAnimation::setEnabled(true);
        AccountServiceFixture::TearDown();
    }

    // The store, made on first use so that a test can script the keychain or the service first.
    AccountStore& account() {
        if (!m_account) {
            AccountStore::Options o;
            o.client = clientOptions(service);
            o.keychain = keychain;
            m_account = std::make_unique<AccountStore>(std::move(o));
        }
        return *m_account;
    }
    SettingsStore& settings() {
        if (!m_settings) m_settings = std::make_unique<SettingsStore>();
        return *m_settings;
    }

    // Signs the store in through the service, with `email` on the account (none: no address).
    void signIn(std::optional<QString> email = QStringLiteral("ada@example.com")) {
        TokenAnswer answer;
        answer.email = email;
        server.respond = [answer](const RecordedRequest&) { return jsonAnswer(200, answer.json()); };
        const auto outcome = await(account().signIn(QStringLiteral("ada@example.com"), QStringLiteral("pw")));
        ASSERT_TRUE(outcome && outcome->hasValue());
        server.requests.clear();
        network.created = 0;
    }

    static void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisibleTo(button->window())) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }

    static void showActive(QWidget& window, QSize size) {
        window.resize(size);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // What the store's client is configured with; a test may point it elsewhere first.
    std::optional<AccountServiceConfig> service;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    std::shared_ptr<rx::VirtualScheduler> toastClock = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<ToastCenter> toasts = ToastCenter::create(toastClock);
    FakeUpdateControls updates;

private:
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<AccountStore> m_account;
};

} // namespace ostrel::test
