// Notify Desktop: the text rules, and posting through a stand-in freedesktop notifications
// service on a private session bus.

#include "ExecutorHarness.h"
#include "PrivateSessionBus.h"

#include "workflow/executor/DesktopNotificationCenter.h"
#include "workflow/executor/WorkflowNotificationText.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>

using namespace Qt::StringLiterals;

namespace ostrel::test {
namespace {

// The run without a service expects this text twice, as the step's error outcome and as the node's
// result, so both must carry the same characters, dash included.
const QString refusedText = u"notifications disabled \u2014 enable in system settings"_s;

// Plays the desktop's notification server. The class info gives the interface name under which its
// public slots are exported, and QDBusContext lets a slot reach the message it is serving. Notify
// records every call first and then answers in one of three ways: with an error, later through
// answerHeld, or at once with an id.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app, icon, summary, body;
        QVariantMap hints;
    };
    QList<Call> calls;
    // Empty means calls are accepted. When set, it is checked before holdAnswers, so a refused
    // call is never held.
    QString refuseWith;       // answer with this error message
    bool holdAnswers = false; // answer only when told
    // Messages are kept in order of arrival and stay in the list after being answered, so an index
    // keeps pointing at the same call.
    QList<QDBusMessage> held;
    // Empty until offerService sets it. answerHeld dereferences it unchecked, so the service must
    // be offered first.
    std::optional<QDBusConnection> bus; // where held calls are answered
    // Empty unless a test fills it, which describes a server that does not claim to read markup.
    QStringList capabilities;           // what the server says it does

    // The reply is built from the stored message, which ties it to the right caller and request.
    // The id is cast to uint because Notify returns an unsigned value on the bus: index 0 answers
    // with id 1, index 1 with id 2.
    void answerHeld(int index) { bus->send(held[index].createReply(QVariant(uint(index + 1)))); }

public slots:
    QStringList GetCapabilities() { return capabilities; }
    // Qt picks the slot by the types of the incoming arguments, so the unnamed parameters have to
    // stay although nothing reads them.
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int) {
        calls.append({app, icon, summary, body, hints});
        if (!refuseWith.isEmpty()) {
            // Sending the error takes the place of the normal reply, so the 0 returned next never
            // reaches the caller.
            sendErrorReply(u"org.freedesktop.Notifications.Error.Refused"_s, refuseWith);
            return 0;
        }
        if (holdAnswers) {
            // Without this, Qt would reply with the returned 0 as soon as the slot ends, and the
            // later answer would come too late.
            setDelayedReply(true);
            held.append(message());
            return 0;
        }
        return uint(calls.size());
    }
};

TEST(WorkflowNotificationText, TitlesAndBodiesAreCleanedAndLimited) {
    const QString a200(200, u'a');
    const QString b1000(1000, u'b');
    // The limit includes the ellipsis: 1000 letters pass unchanged, while 1001 become 999 plus the
    // ellipsis. Single-line text turns each run of blanks and line breaks into one space.
    // Otherwise line breaks are kept, but at most two in a row: the five after "one" shrink to
    // two.
    const struct {
        QString in;
        bool singleLine;
        qsizetype limit;
        QString out;
    } cases[] = {
        {u"  Door\n\topened \r\n now "_s, true, 120, u"Door opened now"_s},
        {u"a\u200Bb\u202Ec\u2066d\uFEFFe\u0007f\u0085g"_s, true, 120, u"abcdefg"_s},
        {u"one\r\n\n\n\n\ntwo\n\nthree\nfour"_s, false, 1000, u"one\n\ntwo\n\nthree\nfour"_s},
        {u"\n\n  body  \n"_s, false, 1000, u"body"_s},
        {b1000, false, 1000, b1000},
        {b1000 + u"b"_s, false, 1000, QString(999, u'b') + u"\u2026"_s},
        {u"abc de"_s, true, 5, u"abc\u2026"_s}, // cut to 4, trailing blank trimmed
        {u"e\u0301e\u0301e\u0301"_s, true, 2, u"e\u0301\u2026"_s}, // characters, not code units
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanNotificationText(c.in, c.singleLine, c.limit), c.out) << c.in.toStdString();

    // The prefix is left out when the title already starts with the application's name in either
    // case, even inside a longer word such as "OSTRELLA". The limit of 120 applies to the title
    // before the prefix is added: 200 letters become 119 plus the ellipsis, and then the 8
    // characters of "Ostrel: " come on top.
    const struct {
        QString in;
        QString out;
    } titles[] = {
        {u""_s, u"Ostrel"_s},
        {u"   \n"_s, u"Ostrel"_s},
        {u"Door"_s, u"Ostrel: Door"_s},
        {u"Ostrel door monitor"_s, u"Ostrel door monitor"_s},
        {u"OSTRELLA"_s, u"OSTRELLA"_s},
        {u"Battery\nlow"_s, u"Ostrel: Battery low"_s},
        {a200, u"Ostrel: "_s + QString(119, u'a') + u"\u2026"_s},
    };
    for (const auto& t : titles) EXPECT_EQ(notificationTitle(t.in), t.out) << t.in.toStdString();
}

// Puts the notification center and the fake service on two connections of one private bus, so that
// a post really travels over D-Bus. Answers therefore arrive through the event loop, and the tests
// wait for a condition after runAndSettle instead of checking straight away.
class WorkflowDesktopNotificationTest : public ExecutorHarness {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so nothing is posted without a
        // bus.
        ASSERT_TRUE(bus.started());
        DesktopNotificationCenter::setShared(std::make_shared<FreedesktopNotificationCenter>(bus.connect(u"app"_s)));
    }
    // The shared center outlives the fixture unless it is reset, and it would then hold a
    // connection to a bus that is gone.
    void TearDown() override { DesktopNotificationCenter::setShared(nullptr); }

    // The object is registered before the name, so whoever sees the name on the bus also finds an
    // object that answers. Tests that need an absent service simply leave this call out.
    void offerService() {
        QDBusConnection side = bus.connect(u"service"_s);
        ASSERT_TRUE(side.registerObject(u"/org/freedesktop/Notifications"_s, &service, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(side.registerService(u"org.freedesktop.Notifications"_s));
        service.bus = side;
    }
    // Adds Start -> Notify to the current document without clearing it, so a test that runs a
    // second workflow empties the document first.
    QUuid notifyNode(const QString& title, const QString& body, bool sound = true) {
        const QUuid start = add(K::start);
        const QUuid node = add(K::macNotification, [&](auto& c) {
            c.macNotifyTitle = title;
            c.macNotifyBody = body;
            c.macNotifySound = sound;
        });
        link(start, node);
        return node;
    }
    // Also becomes true after a failed step, which is why the error tests can wait for it too.
    bool finished() const { return state().is(WorkflowExecutionState::Case::finished); }

    PrivateSessionBus bus;
    FakeNotifications service;
};

TEST_F(WorkflowDesktopNotificationTest, PostsTheCleanedTextsWithOrWithoutSound) {
    offerService();
    const QUuid node = notifyNode(QString(), u"${door} door\r\nopened ${missing}"_s);
    const QUuid set = add(K::setVariable, [](auto& c) {
        c.variableName = u"door"_s;
        c.variableSource = WorkflowIfSource::variable;
        c.variableLiteral = u"Front"_s;
    });
    // Start -> Set Variable -> Notify
    document.edges.clear();
    // notifyNode has already linked Start to Notify. That edge is cleared first, as it would lead
    // to Notify without passing Set Variable. Node 0 is Start because notifyNode adds it first.
    chain({document.nodes[0].id, set, node});
    runAndSettle();
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_EQ(executor->errorCount.value(), 0);
    EXPECT_EQ(resultOf(node), u"posted: Ostrel"_s);
    ASSERT_EQ(service.calls.size(), 1);
    EXPECT_EQ(service.calls[0].app, u"Ostrel"_s);
    EXPECT_EQ(service.calls[0].summary, u"Ostrel"_s);
    // A known variable is filled in, an unknown one stays as written, and the CR LF pair becomes
    // one line break.
    EXPECT_EQ(service.calls[0].body, u"Front door\nopened ${missing}"_s);
    EXPECT_TRUE(service.calls[0].hints.contains(u"sound-name"_s));
    EXPECT_FALSE(service.calls[0].hints.value(u"suppress-sound"_s).toBool());

    document = {};
    const QUuid quiet = notifyNode(u"Battery low"_s, QString(), false);
    runAndSettle();
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_EQ(resultOf(quiet), u"posted: Ostrel: Battery low"_s);
    // The service keeps its calls across both runs, so the quiet notification is the second entry.
    ASSERT_EQ(service.calls.size(), 2);
    // The desktop puts the app's name and icon on the notification: its title is the user's own.
    EXPECT_EQ(service.calls[1].summary, u"Battery low"_s);
    for (const auto& call : service.calls) {
        EXPECT_EQ(call.icon, u"ostrel"_s);
        EXPECT_EQ(call.hints.value(u"desktop-entry"_s).toString(), u"ostrel"_s);
    }
    EXPECT_EQ(service.calls[1].body, QString());
    EXPECT_TRUE(service.calls[1].hints.value(u"suppress-sound"_s).toBool());
    EXPECT_FALSE(service.calls[1].hints.contains(u"sound-name"_s));
}

// A body is shown as its characters: a server that reads markup in bodies gets its "<", ">" and
// "&" escaped, one that does not gets them as they are.
TEST_F(WorkflowDesktopNotificationTest, ABodyThatLooksLikeMarkupIsShownAsItsCharacters) {
    offerService();
    const QString body = u"<b>Door</b> & 1 < 2"_s;
    struct Case {
        QStringList capabilities;
        QString sent;
    };
    // Each character is escaped once: the "&" of the body becomes "&amp;", while the "&" that
    // "&lt;" brings in is left alone.
    const std::vector<Case> cases{
        {{u"body"_s, u"body-markup"_s, u"sound"_s}, u"&lt;b&gt;Door&lt;/b&gt; &amp; 1 &lt; 2"_s},
        {{u"body"_s, u"sound"_s}, body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capabilities.join(u' ').toStdString());
        service.calls.clear();
        // Both cases share the center made in SetUp, so the second passes only if the changed list
        // is taken up and not the one from the first run.
        service.capabilities = c.capabilities;
        document = {};
        notifyNode(u"Alarm"_s, body);
        runAndSettle();
        ASSERT_TRUE(waitUntil([&] { return finished(); }));
        EXPECT_EQ(executor->errorCount.value(), 0);
        ASSERT_EQ(service.calls.size(), 1);
        EXPECT_EQ(service.calls[0].body, c.sent);
    }
}

TEST_F(WorkflowDesktopNotificationTest, ATitleOrBodyIsNeeded) {
    offerService();
    const QUuid node = notifyNode(u" \n\t"_s, u"\r\n "_s);
    runAndSettle();
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_EQ(log().last().outcome, WorkflowRunStep::Outcome::error(u"Notify Desktop needs a title or body."_s));
    // The service is on offer here, so an empty list shows that the step stopped before posting,
    // not that nobody was listening.
    EXPECT_TRUE(service.calls.isEmpty());
    (void)node;
}

TEST_F(WorkflowDesktopNotificationTest, WithoutTheServiceTheStepIsRefused) {
    const QUuid node = notifyNode(u"Door"_s, QString());
    runAndSettle();
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_EQ(log().last().outcome, WorkflowRunStep::Outcome::error(refusedText));
    EXPECT_EQ(resultOf(node), refusedText);
    EXPECT_EQ(executor->errorCount.value(), 1);
}

TEST_F(WorkflowDesktopNotificationTest, ANotificationTheServiceRefusesFailsTheStep) {
    offerService();
    service.refuseWith = u"Do not disturb is on"_s;
    const QUuid node = notifyNode(u"Door"_s, u"opened"_s);
    runAndSettle();
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    // The call was recorded before it was refused, so this proves that the error came from the
    // service's answer.
    EXPECT_EQ(service.calls.size(), 1);
    EXPECT_EQ(log().last().outcome, WorkflowRunStep::Outcome::error(u"Notify Desktop: Do not disturb is on"_s));
    EXPECT_NE(resultOf(node), u"posted: Ostrel: Door"_s);
    EXPECT_EQ(executor->errorCount.value(), 1);
}

TEST_F(WorkflowDesktopNotificationTest, AnAnswerForAStoppedRunWritesNothingIntoTheNextRun) {
    offerService();
    service.holdAnswers = true;
    const QUuid node = notifyNode(u"Door"_s, QString());
    runAndSettle();
    // Waiting for the first request to arrive makes index 0 belong to the run that is about to be
    // stopped.
    ASSERT_TRUE(waitUntil([&] { return service.held.size() == 1; }));
    executor->stop();
    // The same document runs again with the same node id, so a late answer to the first run could
    // land on this run's node.
    runAndSettle();
    ASSERT_TRUE(waitUntil([&] { return service.held.size() == 2; }));

    int posted = 0;
    std::optional<WorkflowNodeResult> last;
    rx::DisposeBag bag;
    bag += executor->nodeResults.asObservable().subscribe([&](const WorkflowExecutor::NodeResults& results) {
        // Notices without this node, or with an unchanged result for it, are skipped, so the
        // counter goes up only when a new result is recorded.
        if (!results.contains(node) || results.value(node) == last) return;
        last = results.value(node);
        ++posted;
    });
    EXPECT_EQ(posted, 0);
    // Answers travel in order: the stopped run's first, then the running one's.
    service.answerHeld(0);
    service.answerHeld(1);
    // The run can finish only on the second answer. By then the first has been delivered as well,
    // so the count below covers both.
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_EQ(resultOf(node), u"posted: Ostrel: Door"_s);
    EXPECT_EQ(posted, 1) << "only the running run's answer recorded a result";
}

} // namespace
} // namespace ostrel::test

#include "WorkflowDesktopNotificationTests.moc"
