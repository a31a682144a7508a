/*
 * Runs DeviceBloc against a scripted device and compares what it shows with what the device was
 * asked and answered. The fixture holds the fake device, the Device model and the bloc; a test
 * sets up the fake, calls makeBloc, then publishes events or answers the recorded calls. Results
 * are read back through log(), notifyingUuids and the calls kept by the fake. What the fake
 * reports as notifying has to be set before makeBloc if the bloc is to start with it, because the
 * bloc keeps its own set from then on.
 */
#include "state/DeviceBloc.h"

#include "ScriptedBLEDevice.h"

#include <gtest/gtest.h>

using namespace ostrel;
using test::ScriptedBLEDevice;
using Kind = ActivityEntry::Kind;

namespace {

// Both the Device and the default of value() use this address, so a published value counts as
// coming from the bloc's own device unless a test passes another.
const QString kMac = QStringLiteral("AA:BB:CC:DD:EE:FF");

class DeviceBlocTest : public ::testing::Test {
protected:
    // The bloc is not built by the fixture itself, so that a test can fill fake->notifying first.
    DeviceBloc& makeBloc() {
        bloc = std::make_unique<DeviceBloc>(device, fake);
        return *bloc;
    }

    void value(const QString& uuid, const QByteArray& bytes, const QString& mac = kMac) {
        fake->publish(BLEDeviceEvent::characteristicValue(mac, uuid, bytes));
    }

    // "kind uuid message-or-hex" per entry, for compact comparisons.
    QStringList log() const {
        QStringList lines;
        for (const auto& e : bloc->activity.value()) {
            // Indexed by the number of the kind, so the order must follow the enumerators of
            // ActivityEntry::Kind, and a kind added there needs a name here.
            static const char* names[] = {"read", "write", "notify", "info", "error"};
            QString line = QString::fromUtf8(names[int(e.kind)]) + u' ' + e.characteristicUuid;
            if (e.data) line += u' ' + QString::fromLatin1(e.data->toHex());
            if (e.message) line += u' ' + *e.message;
            lines.append(line);
        }
        return lines;
    }

    // Members are destroyed in reverse order, so the bloc, declared last, goes first while the
    // fake and the device still exist.
    std::shared_ptr<ScriptedBLEDevice> fake = test::ScriptedBLEDevice::awaitingAnswers();
    DevicePtr device = std::make_shared<Device>(QStringLiteral("Heart"), kMac, QList<int>(), QList<BLEServicePtr>(),
                                                QStringList(), true, std::nullopt);
    std::unique_ptr<DeviceBloc> bloc;
};

} // namespace

TEST_F(DeviceBlocTest, StartsReadyWithTheLayersNotifyingSet) {
    fake->notifying = {QStringLiteral("2A19"), QStringLiteral("2A37")};
    makeBloc();
    EXPECT_EQ(bloc->state.value().kind, DeviceBlocState::Kind::ready);
    EXPECT_EQ(bloc->state.value().device, device);
    // Compared as a set, since the order in which the layer lists its characteristics does not
    // matter.
    EXPECT_EQ(bloc->notifyingUuids.value(), (QSet<QString>{"2A19", "2A37"}));
    EXPECT_TRUE(bloc->activity.value().isEmpty());
}

TEST_F(DeviceBlocTest, ValuesAreLoggedAsNotifyOrReadByTheNotifyingSet) {
    fake->notifying = {QStringLiteral("2A19")};
    makeBloc();
    // Matches "2A19" in the notifying set although the case differs, and is logged in the spelling
    // the event used.
    value(QStringLiteral("2a19"), "\x50");
    value(QStringLiteral("2A37"), "\x01");
    // Neither a value from another address nor a connection event may add an entry, so the
    // expected log stays at two lines.
    value(QStringLiteral("2A19"), "\x51", QStringLiteral("11:22:33:44:55:66"));
    fake->publish(BLEDeviceEvent::deviceConnectionState(kMac, DeviceConnectionState::disconnected));
    EXPECT_EQ(log(), (QStringList{"notify 2a19 50", "read 2A37 01"}));
}

TEST_F(DeviceBlocTest, TheLogKeepsTheNewestTwoHundredEntries) {
    makeBloc();
    // Each value is its index as text. Of the 250 entries, 0 to 49 are pushed out, which leaves
    // "50" as the first and "249" as the last, 200 in all.
    for (int i = 0; i < 250; ++i) value(QStringLiteral("2A37"), QByteArray::number(i));
    const auto entries = bloc->activity.value();
    ASSERT_EQ(entries.size(), DeviceBloc::maxActivityEntries);
    EXPECT_EQ(entries.first().data, QByteArray("50"));
    EXPECT_EQ(entries.last().data, QByteArray("249"));
    // Entries with equal timestamps pass, as they may well be logged within the same clock tick;
    // only a step back in time fails.
    EXPECT_TRUE(std::is_sorted(entries.cbegin(), entries.cend(),
                               [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; }));

    bloc->clearActivity();
    // A value after the clearing shows that the log goes on working and that none of the old
    // entries come back.
    value(QStringLiteral("2A37"), "\x07");
    EXPECT_EQ(bloc->activity.value().size(), 1);
}

TEST_F(DeviceBlocTest, AReadLogsItsRequestAndItsValueOnce) {
    fake->notifying = {QStringLiteral("2A19")};
    makeBloc();
    const BLECharacteristic battery(QStringLiteral("2a19"), BLEProperty::read | BLEProperty::notify);
    const BLECharacteristic model(QStringLiteral("2A24"), BLEProperty::read);

    // A device that reports the read value as an event before completing the read.
    bloc->read(battery);
    // Logged as notify, not read, because 2A19 is in the notifying set. The result that follows
    // carries the same byte and must not add a second entry.
    value(QStringLiteral("2A19"), "\x64");
    fake->callsOf("read").last()->succeed("\x64");
    // One that answers only through the result.
    bloc->read(model);
    // No event came before this answer, so the bloc has to log the value from the result itself,
    // and as a read because 2A24 is not notifying.
    fake->callsOf("read").last()->succeed("Model");
    // A failure.
    bloc->read(model);
    fake->callsOf("read").last()->fail(toError(BLEError::characteristicNotFound));

    // The characteristic was built with "2a19", yet the request carries the upper-case form.
    EXPECT_EQ(fake->callsOf("read")[0]->uuid, "2A19");
    EXPECT_EQ(fake->callsOf("read")[0]->mac, kMac);
    EXPECT_EQ(log(), (QStringList{
                         "info 2A19 Read requested",
                         "notify 2A19 64",
                         "info 2A24 Read requested",
                         "read 2A24 " + QString::fromLatin1(QByteArray("Model").toHex()),
                         "info 2A24 Read requested",
                         "error 2A24 Characteristic not found",
                     }));
}

TEST_F(DeviceBlocTest, WritesAskForAResponseOnlyWithTheWriteProperty) {
    // The write bit alone decides: with both bits set a response is still asked for. The last row
    // has neither write bit, and the write goes out all the same, without a response.
    const std::pair<unsigned, bool> cases[] = {
        {BLEProperty::writeWithoutResponse, false},
        {BLEProperty::write, true},
        {BLEProperty::write | BLEProperty::writeWithoutResponse, true},
        {BLEProperty::read, false},
    };
    makeBloc();
    for (const auto& [properties, withResponse] : cases) {
        SCOPED_TRACE(properties);
        bloc->write(BLECharacteristic(QStringLiteral("FFF1"), properties), "\x01\x02");
        EXPECT_EQ(fake->callsOf("write").last()->flag, withResponse);
        EXPECT_EQ(fake->callsOf("write").last()->value, QByteArray("\x01\x02"));
    }
}

TEST_F(DeviceBlocTest, AWriteIsLoggedBeforeItIsSentAndItsFailureAfter) {
    makeBloc();
    const BLECharacteristic rx(QStringLiteral("FFF1"), BLEProperty::write);
    // The caller that asks hears the answer, once it came: none when taken, else the refusal.
    QList<std::optional<Error>> answers;
    auto answered = [&](const std::optional<Error>& refusal) { answers.append(refusal); };
    // The entry has to be there at once, while the callback waits for the device, so the two
    // checks below run before the answer is given.
    bloc->write(rx, "\xAB", answered);
    EXPECT_EQ(log(), QStringList{"write FFF1 ab"}) << "logged while the write is still pending";
    EXPECT_TRUE(answers.isEmpty());
    fake->callsOf("write").last()->succeed();
    ASSERT_EQ(answers.size(), 1);
    // An empty optional means that the device took the write.
    EXPECT_EQ(answers[0], std::nullopt);
    bloc->write(rx, "\xCD", answered);
    const Error refusal{attErrorDomain, 3, QStringLiteral("Writing is not permitted.")};
    fake->callsOf("write").last()->fail(refusal);
    // The failed write says it was not written; the error is named as the run log names it: the
    // ATT error with its code.
    EXPECT_EQ(log(), (QStringList{"write FFF1 ab", "write FFF1 cd Not written",
                                  "error FFF1 ATT 0x03 Write Not Permitted: Writing is not permitted."}));
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[1], refusal);
}

TEST_F(DeviceBlocTest, NotificationsFollowWhatTheLayerReports) {
    makeBloc();
    const BLECharacteristic hr(QStringLiteral("2a37"), BLEProperty::notify);
    fake->answerAtOnce("setNotify"); // as asked

    // The direction comes from the bloc's own set: 2A37 is not in it, so this asks for on, and the
    // next toggle, finding it there, asks for off.
    bloc->toggleNotify(hr);
    EXPECT_EQ(fake->callsOf("setNotify").last()->uuid, "2A37");
    EXPECT_TRUE(fake->callsOf("setNotify").last()->flag);
    EXPECT_EQ(bloc->notifyingUuids.value(), QSet<QString>{"2A37"});
    bloc->toggleNotify(hr);
    EXPECT_FALSE(fake->callsOf("setNotify").last()->flag);
    EXPECT_TRUE(bloc->notifyingUuids.value().isEmpty());

    // Asked to switch on, the device reports them off.
    fake->answerAtOnce("setNotify", false);
    // The set is empty again, so the request is for on, but the answer is false. The answer
    // decides both the set and the entry, which reads "Notifications disabled".
    bloc->toggleNotify(hr);
    EXPECT_TRUE(fake->callsOf("setNotify").last()->flag);
    EXPECT_TRUE(bloc->notifyingUuids.value().isEmpty());

    // A refusal leaves the set as it was and logs the error in place of a new state.
    fake->failWith("setNotify", toError(BLEError::characteristicNotFound));
    bloc->toggleNotify(hr);
    EXPECT_TRUE(bloc->notifyingUuids.value().isEmpty());

    // Four toggles give four entries: unlike a read, a toggle logs only its outcome, not the
    // request.
    EXPECT_EQ(log(), (QStringList{"info 2A37 Notifications enabled", "info 2A37 Notifications disabled",
                                  "info 2A37 Notifications disabled", "error 2A37 Characteristic not found"}));
}

// Requests still unanswered when the bloc goes are let go with it (held on, their chains of
// callbacks would keep themselves alive for good), but not withdrawn: a late answer is dropped.
TEST_F(DeviceBlocTest, LateAnswersAfterTheBlocIsGoneAreDropped) {
    makeBloc();
    // The bloc holds a single subscription to the event stream, which must be gone again at the
    // end of the test.
    EXPECT_EQ(fake->eventSubscribers(), 1u);
    const BLECharacteristic c(QStringLiteral("2A19"), BLEProperty::read | BLEProperty::notify | BLEProperty::write);
    bloc->read(c);
    bloc->write(c, "\x01");
    bloc->write(c, "\x02");
    bloc->toggleNotify(c);
    // One read, two writes and one notify request. The second write is already with the device
    // although the first has no answer yet, so writes do not wait for each other.
    const auto requests = fake->callsOf("read") + fake->callsOf("write") + fake->callsOf("setNotify");
    ASSERT_EQ(requests.size(), 4);
    for (const auto& call : requests) EXPECT_FALSE(call->disposed) << call->name.toStdString();
    // One answered while the bloc lives: its wait is over, the others' goes on.
    fake->callsOf("write").first()->succeed();
    // Answering one request must not let go of the others, which share the bloc's lifetime.
    EXPECT_FALSE(fake->callsOf("read").last()->disposed);
    bloc.reset();
    for (const auto& call : requests) {
        SCOPED_TRACE(call->name.toStdString());
        EXPECT_TRUE(call->disposed);
        // The first write was answered above, so it is the one request that can no longer be
        // pending.
        if (call != fake->callsOf("write").first()) {
            EXPECT_TRUE(call->pending()) << "only the wait for the answer ends, not the request";
        }
    }
    // A value, a failure and a notify state arrive with the bloc already destroyed. Nothing is
    // expected of them beyond running through without reaching it.
    fake->callsOf("read").last()->succeed("\x01");
    fake->callsOf("write").last()->fail(toError(BLEError::timeout));
    fake->callsOf("setNotify").last()->succeed(true);
    EXPECT_EQ(fake->eventSubscribers(), 0u);
}

// After a reconnect each notification the user had on is asked for again; one the device answers
// "off" for, or refuses, is shown off and logged with why, never as enabled again. One the layer
// still has on is left alone, and one whose characteristic is gone is told as such.
TEST_F(DeviceBlocTest, NotificationsAskedAgainAfterAReconnectShowWhatTheDeviceAnswered) {
    auto characteristic = [](const char* uuid) {
        return std::make_shared<BLECharacteristic>(QString::fromLatin1(uuid), BLEProperty::notify);
    };
    // 2A3B is left out of the service on purpose: it is in the notifying set below but has no
    // characteristic to ask for.
    device->setServices({std::make_shared<BLEService>(
        QStringLiteral("180D"), QList<BLECharacteristicPtr>{characteristic("2a37"), characteristic("2A38"),
                                                            characteristic("2A39"), characteristic("2A3A")})});
    // The five that were on before the link dropped. The bloc takes them over here, so replacing
    // the fake's list afterwards changes what the layer reports, not what the bloc remembers.
    fake->notifying = {QStringLiteral("2A37"), QStringLiteral("2A38"), QStringLiteral("2A39"),
                       QStringLiteral("2A3A"), QStringLiteral("2A3B")};
    makeBloc();
    // The link came back: the layer kept one on, and the device answers each of the others its way.
    fake->notifying = {QStringLiteral("2A3A")};
    // The final failure is meant for 2A39: 2A3A is still on in the layer and 2A3B has no
    // characteristic, so neither should get as far as a request.
    fake->decideBy("setNotify", [](const test::ScriptedCall& call) -> ScriptedBLEDevice::Reply {
        if (call.uuid == QLatin1String("2A37")) return ScriptedBLEDevice::answer(true);
        if (call.uuid == QLatin1String("2A38")) return ScriptedBLEDevice::answer(false);
        return ScriptedBLEDevice::failure(toError(BLEError::characteristicNotFound));
    });
    bloc->restoreNotifications();

    QStringList asked;
    for (const auto& call : fake->callsOf("setNotify")) {
        // Restoring must ask for on in each case, although the bloc's set already holds these
        // UUIDs and a toggle would therefore ask for off.
        EXPECT_TRUE(call->flag) << call->uuid.toStdString();
        asked.append(call->uuid);
    }
    // A list, not a set, so the order of the requests is checked as well as their number.
    EXPECT_EQ(asked, (QStringList{"2A37", "2A38", "2A39"}));
    // 2A37 was confirmed and 2A3A left alone; the one answered off, the refused one and the one
    // without a characteristic are all taken out.
    EXPECT_EQ(bloc->notifyingUuids.value(), (QSet<QString>{"2A37", "2A3A"}));
    const QString again = DeviceBloc::kNotificationsReenabled;
    const QString notAgain = DeviceBloc::kNotificationsNotReenabled;
    // Joined into one text so that a mismatch prints readable lines. A failed restore is the
    // common prefix plus its reason, while the missing characteristic has a message of its own.
    // 2A3A has no line, since nothing was done for it.
    EXPECT_EQ(log().join(u'\n').toStdString(),
              QStringList({"info 2A37 " + again, "error 2A38 " + notAgain + DeviceBloc::kReportedOff,
                           "error 2A39 " + notAgain + "Characteristic not found",
                           "error 2A3B " + DeviceBloc::kCharacteristicUnavailable})
                  .join(u'\n')
                  .toStdString());
}
