// Subscribe, Unsubscribe, Wait Notification and On Notification against the simulator, and
// against a scripted device where a test needs exact values or a refusing characteristic.

#include "ExecutorHarness.h"

#include "ble/BLEError.h"
#include "workflow/executor/WorkflowDeviceSteps.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {


class NotificationSteps : public ExecutorHarness {
protected:
    void SetUp() override { simulator->setEnabled(true); }

    QUuid connectTo(const QString& mac) {
        return add(K::connect, [mac](auto& c) { c.deviceMac = mac; });
    }
    QUuid mark(const char* name) {
        return add(K::log, [name](auto& c) {
            c.label = QString::fromUtf8(name);
            c.logMessage = QString::fromUtf8(name);
        });
    }
    WorkflowRunStep stepOf(const QUuid& node, int occurrence = 0) const {
        for (const WorkflowRunStep& s : log())
            if (s.nodeId == node && occurrence-- == 0) return s;
        return {};
    }
    // Start -> connect to the scripted real device (answered) -> `steps`.
    void runOnRealDevice(std::initializer_list<QUuid> steps) {
        QUuid previous = add(K::start);
        const QUuid connect = connectTo(realMac);
        link(previous, connect);
        previous = connect;
        for (const QUuid& s : steps) {
            link(previous, s);
            previous = s;
        }
        runAndSettle();
        real->succeed(0);
        settle();
    }
    void emitValue(const QString& mac, const QString& uuid, const char* hex) {
        real->publish(BLEDeviceEvent::characteristicValue(mac, uuid, QByteArray::fromHex(hex)));
        settle();
    }
    QByteArray bytesOf(const QUuid& node) const { return executor->nodeResults.value().value(node).kind.bytes(); }
};

TEST(NotificationPattern, MatchTextKeepsItsLeadingZeroX) {
    const QByteArray value = QByteArray::fromHex("0AFF01");
    const struct {
        const char* pattern;
        const char* value;
        bool matches;
    } cases[] = {
        {"", "0AFF01", true},        {" : :", "0AFF01", true},    {"", "", true},
        {"0x0a ff", "0AFF01", true}, {"0x 0A:F", "0AFF01", true}, {"0X:0A:FF:01", "0AFF01", true},
        {"0A FF", "0AFF01", false},  {"0x0AFF0102", "0AFF01", false},
        {"0x", "", true},            {"0x 00", "", false},        {"0x0b", "0AFF01", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notificationMatches(notificationPattern(QString::fromLatin1(c.pattern)), QByteArray::fromHex(c.value)),
                  c.matches)
            << '"' << c.pattern << "\" on " << c.value;
}

TEST_F(NotificationSteps, WaitNotificationTakesTheFirstMatchingValueOfItsDeviceAndCharacteristic) {
    const QUuid wait = add(K::waitForNotification, [](auto& c) {
        c.characteristicUuid = "2a37";
        c.notifyMatchHex = "0x0a";
        c.notifyStoreAs = "hr";
    });
    const QUuid after = mark("after");
    link(wait, after);
    runOnRealDevice({wait});
    ASSERT_EQ(real->calls.at(1)->name, "setNotify");
    emitValue(realMac, "2A37", "0A01"); // before the request succeeded: not seen
    real->succeed(1);
    settle();
    emitValue(QStringLiteral("11:22:33:44:55:66"), "2A37", "0A02"); // another device
    emitValue(QStringLiteral("aa:bb:cc:dd:ee:ff"), "2A37", "0A03"); // addresses compare exactly
    emitValue(realMac, "2A38", "0A04");                              // another characteristic
    emitValue(realMac, "0000-2A37", "0A05");                         // another UUID text
    emitValue(realMac, "2A37", "0B06");                              // no match
    EXPECT_EQ(visits(after), 0);
    emitValue(realMac, "2a37", "0AFF07");
    EXPECT_EQ(visits(after), 1);
    EXPECT_EQ(stepOf(wait).outcome, WorkflowRunStep::Outcome::success());
    EXPECT_EQ(bytesOf(wait), QByteArray::fromHex("0AFF07"));
    EXPECT_EQ(stepOf(wait).resultText, "0x 0A FF 07");
    EXPECT_EQ(executor->lastReadHex(), "0x 0A FF 07");
    EXPECT_EQ(executor->variable("hr"), "0x 0A FF 07");
}

TEST_F(NotificationSteps, WaitsGiveUpAtTheirTimeLimitWithTheWaitNotificationText) {
    for (K kind : {K::waitForNotification, K::triggerNotificationReceived}) {
        SCOPED_TRACE(toRaw(kind).toStdString());
        document = {};
        const QUuid start = add(K::start);
        const QUuid connect = connectTo(simMac);
        const QUuid wait = add(kind, [](auto& c) {
            c.characteristicUuid = "2A19";
            c.notifyMatchHex = "0A FF"; // without "0x" no value can match
            c.notifyTimeoutSec = 2.5;
        });
        chain({start, connect, wait});
        runAndSettle();
        advance(2499);
        EXPECT_EQ(stepOf(wait).outcome, WorkflowRunStep::Outcome::pending());
        advance(1);
        EXPECT_EQ(stepOf(wait).outcome, WorkflowRunStep::Outcome::error("Wait Notification timed out after 2s."));
    }
}

TEST_F(NotificationSteps, WaitWithoutALimitLastsUntilAValueMatches) {
    for (double limit : {0.0, -3.0}) {
        document = {};
        const QUuid start = add(K::start);
        const QUuid connect = connectTo(simMac);
        const QUuid wait = add(K::waitForNotification, [limit](auto& c) {
            c.characteristicUuid = "2A19";
            c.notifyTimeoutSec = limit;
        });
        chain({start, connect, wait});
        runAndSettle();
        advance(999);
        EXPECT_EQ(stepOf(wait).outcome, WorkflowRunStep::Outcome::pending());
        advance(1); // the simulated subscription ticks once a second
        EXPECT_EQ(stepOf(wait).outcome, WorkflowRunStep::Outcome::success());
        EXPECT_EQ(bytesOf(wait).size(), 4);
        executor->stop();
    }
}

TEST_F(NotificationSteps, OnNotificationWithRepeatFiresForEveryValueUntilStopped) {
    const QUuid start = add(K::start);
    const QUuid connect = connectTo(simMac);
    const QUuid trigger = add(K::triggerNotificationReceived, [](auto& c) {
        c.characteristicUuid = "2A19";
        c.triggerRepeat = true;
    });
    const QUuid after = mark("after");
    chain({start, connect, trigger, after});
    runAndSettle();
    for (int i = 0; i < 3; ++i) advance(1000);
    EXPECT_EQ(visits(after), 3);
    EXPECT_EQ(executor->state.value().kind(), WorkflowExecutionState::Case::running);
    executor->stop();
    advance(2000);
    EXPECT_EQ(visits(after), 3);
}

TEST_F(NotificationSteps, EveryCharacteristicSubscribeCountsItsRequestsWhateverTheirOutcome) {
    namespace P = BLEProperty;
    real->leavePending("discoverServices",
                       QList<BLEServicePtr>{makeService("180D", {makeCharacteristic("2a37", P::notify),
                                                                 makeCharacteristic("2A38", P::read),
                                                                 makeCharacteristic("2A39", P::indicate)}),
                                            makeService("FFF0", {makeCharacteristic("2A37", P::notify | P::read)})});
    const QUuid subscribe = add(K::subscribe, [](auto& c) {
        c.subscribeAllChars = true;
        c.subscribeTimeoutSec = 0.5;
    });
    runOnRealDevice({subscribe});
    real->succeed(1); // discovery
    settle();
    // One request at a time, in discovery order, a shared UUID twice, case as discovered.
    ASSERT_EQ(real->calls.size(), 3u);
    EXPECT_EQ(real->calls.at(2)->name, "setNotify");
    real->fail(2, toError(BLEError::characteristicNotFound));
    settle();
    ASSERT_EQ(real->calls.size(), 4u);
    advance(500); // the second request never answers: its limit passes
    ASSERT_EQ(real->calls.size(), 5u);
    EXPECT_TRUE(real->calls.at(3)->disposed);
    real->succeed(4);
    settle();
    EXPECT_EQ(stepOf(subscribe).outcome, WorkflowRunStep::Outcome::success());
    EXPECT_EQ(stepOf(subscribe).resultText, "Subscribed 3 chars");
}

TEST_F(NotificationSteps, EveryCharacteristicFormsOnTheSimulator) {
    const QUuid start = add(K::start);
    const QUuid connect = connectTo(simMac);
    const QUuid subscribe = add(K::subscribe, [](auto& c) { c.subscribeAllChars = true; });
    const QUuid wait = add(K::waitForNotification, [](auto& c) {
        c.subscribeAllChars = true;
        c.notifyStoreAs = "v";
    });
    const QUuid unsubscribe = add(K::unsubscribe, [](auto& c) { c.subscribeAllChars = true; });
    chain({start, connect, subscribe, wait, unsubscribe});
    runAndSettle();
    EXPECT_EQ(stepOf(subscribe).resultText, "Subscribed 2 chars");
    advance(1000);
    const QString text = *stepOf(wait).resultText;
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("6E400003-B5A3-F393-E0A9-E50E24DCCA9E \u00B7 0x ")) ||
                text.startsWith(QString::fromUtf8("2A19 \u00B7 0x ")))
        << text.toStdString();
    EXPECT_EQ(executor->variable("v"), executor->lastReadHex());
    EXPECT_EQ(stepOf(unsubscribe).resultText, "Unsubscribed 2 chars");
    EXPECT_TRUE(simulator->notifyingCharacteristics(simMac).isEmpty());
}

TEST_F(NotificationSteps, NoNotifiableCharacteristicIsASuccessForSubscribeAndAFailureForWaits) {
    real->leavePending("discoverServices",
                       QList<BLEServicePtr>{makeService("180A", {makeCharacteristic("2A29", BLEProperty::read)})});
    const QUuid subscribe = add(K::subscribe, [](auto& c) { c.subscribeAllChars = true; });
    const QUuid wait = add(K::waitForNotification, [](auto& c) { c.subscribeAllChars = true; });
    runOnRealDevice({subscribe, wait});
    real->succeed(1);
    settle();
    EXPECT_EQ(stepOf(subscribe).resultText, "No notifiable characteristics on device.");
    EXPECT_EQ(stepOf(subscribe).outcome, WorkflowRunStep::Outcome::success());
    real->succeed(2);
    settle();
    EXPECT_EQ(stepOf(wait).outcome, WorkflowRunStep::Outcome::error("No notifiable characteristics on device."));
}

TEST_F(NotificationSteps, PreconditionsOfTheWaits) {
    const struct {
        K kind;
        bool connected;
        const char* message;
    } cases[] = {
        {K::waitForNotification, false, "Wait Notification needs a connected device."},
        {K::waitForNotification, true, "Wait Notification has no characteristic UUID."},
        {K::triggerNotificationReceived, false, "On Notification trigger needs a connected device."},
        {K::triggerNotificationReceived, true, "On Notification trigger has no characteristic UUID."},
    };
    for (const auto& c : cases) {
        document = {};
        const QUuid start = add(K::start);
        const QUuid wait = add(c.kind);
        if (c.connected) {
            const QUuid connect = connectTo(simMac);
            chain({start, connect, wait});
        } else {
            chain({start, wait});
        }
        runAndSettle();
        EXPECT_EQ(stepOf(wait).outcome, WorkflowRunStep::Outcome::error(c.message));
    }
}

TEST_F(NotificationSteps, StopEndsListeningAndLeavesNotificationsOn) {
    const QUuid start = add(K::start);
    const QUuid connect = connectTo(simMac);
    const QUuid wait = add(K::waitForNotification, [](auto& c) {
        c.characteristicUuid = "2A19";
        c.notifyMatchHex = "0A"; // never matches
    });
    chain({start, connect, wait});
    runAndSettle();
    executor->stop();
    advance(3000);
    EXPECT_EQ(stepOf(wait).outcome, WorkflowRunStep::Outcome::error("cancelled"));
    EXPECT_EQ(simulator->notifyingCharacteristics(simMac), QStringList{"2A19"});
}

} // namespace
