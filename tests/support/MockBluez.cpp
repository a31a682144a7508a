/*
 * Runs a private D-Bus daemon and a python-dbusmock process that plays org.bluez on it, and steers
 * that mock over a control connection of its own. A global gtest environment starts both before
 * the first test if a selected suite has OverBluez in its name, points DBUS_SYSTEM_BUS_ADDRESS at
 * the private bus, and ends both after the last test. The methods that steer the mock go through
 * `call`, which blocks for the reply and turns an error into a test failure. After a failed start
 * there is no instance, only a start error; with no such suite selected there is neither.
 */
#include "MockBluez.h"

#include "ChildProgram.h"
#include "EventLoop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#ifndef OSTREL_MOCK_BLUEZ_TEMPLATE
#error "OSTREL_MOCK_BLUEZ_TEMPLATE names the mock's template file"
#endif

namespace ostrel::test {

namespace {

// Qt keeps the connection under this name, so `call`, `releaseBusName` and `reset` look it up
// again instead of holding an object.
const QString controlConnectionName = QStringLiteral("ostrel-mock-bluez-control");
const QString mockInterface = QStringLiteral("org.ostrel.BluezMock");

// Null until the environment's SetUp has succeeded, and null again after its TearDown.
std::unique_ptr<MockBluez>& theMock() {
    static std::unique_ptr<MockBluez> mock;
    return mock;
}

// Empty after a good start, but also when no start was tried, so an empty text alone does not mean
// that the mock runs.
QString& theStartError() {
    static QString error;
    return error;
}

QString pythonInterpreter() {
    // Debian's python3-dbusmock lives with the system interpreter; a python3 earlier on PATH
    // (a virtual environment, pyenv) may not have it.
    const QString system = QStringLiteral("/usr/bin/python3");
    return QFileInfo(system).isExecutable() ? system : QStringLiteral("python3");
}

// The open policy lets the mock own org.bluez and lets any client call it, without policy files
// installed for the machine's own system bus.
QString busConfiguration(const QString& socketPath) {
    return QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)")
        .arg(socketPath);
}

} // namespace

// `folder` holds the socket, the configuration and the mock's log. It is declared first so that it
// is destroyed last, after the programs that use it.
struct MockBluez::Processes {
    QTemporaryDir folder;
    ChildProgram daemon;
    ChildProgram mock;
    QString address;
    QString owner; // the mock's unique name, which stays while org.bluez comes and goes

    // Clients go before the bus: first the control connection, then the mock, and the daemon last.
    // This also runs after a start that failed halfway, where `stop` does nothing for a program
    // that never started.
    ~Processes() {
        QDBusConnection::disconnectFromBus(controlConnectionName);
        mock.stop(SIGKILL);
        daemon.stop(SIGKILL);
    }

    // Empty on success, else why it failed.
    QString start() {
        if (!folder.isValid()) return QStringLiteral("no temporary folder");
        const QString config = folder.filePath(QStringLiteral("system-bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write the bus configuration");
        file.write(busConfiguration(folder.filePath(QStringLiteral("system_bus_socket"))).toUtf8());
        // QFile buffers its writes; closing puts the whole configuration on disk before the daemon
        // reads it.
        file.close();

        // With --nofork the daemon stays the process that `daemon` tracks and can kill. The
        // address goes to descriptor 1, which is the pipe that `readLine` reads, since no output
        // file is given.
        const QString daemonError = daemon.start(QStringLiteral("dbus-daemon"),
                                                 {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
        if (!daemonError.isEmpty()) return QStringLiteral("dbus-daemon did not start: ") + daemonError;
        // Waits at most ten seconds; a daemon that exits early closes the pipe, which ends the
        // wait with an empty line.
        address = QString::fromUtf8(daemon.readLine(10000).trimmed());
        if (address.isEmpty()) return QStringLiteral("dbus-daemon printed no address");

        ChildProgram::Options options;
        // Replaces the variable for the child only. At this point the test program's own value is
        // the unusable address from SetUp, which the mock would otherwise inherit.
        options.environment = {QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=") + address};
        // A file rather than a pipe: nobody reads the mock's output while it runs, and a full pipe
        // would block it. The failure text below quotes this file.
        options.outputFile = folder.filePath(QStringLiteral("mock.log"));
        const QString mockError = mock.start(pythonInterpreter(),
                                             {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                                              QStringLiteral("--template"), QStringLiteral(OSTREL_MOCK_BLUEZ_TEMPLATE)},
                                             options);
        if (!mockError.isEmpty()) return QStringLiteral("python3 did not start: ") + mockError;

        // Connects by explicit address, because the environment variable of this process does not
        // name the private bus yet.
        QDBusConnection control = QDBusConnection::connectToBus(address, controlConnectionName);
        if (!control.isConnected()) return QStringLiteral("cannot connect to the private bus");
        // A mock that exits, for instance because the dbusmock module is missing, ends the wait at
        // once instead of after 30 seconds.
        const bool up = waitUntil(
            [&] {
                return !mock.isRunning() ||
                       control.interface()->isServiceRegistered(QStringLiteral("org.bluez")).value();
            },
            30000);
        // `up` is also true when the mock has died, so whether it still runs is asked again.
        if (!up || !mock.isRunning()) {
            QFile log(folder.filePath(QStringLiteral("mock.log")));
            log.open(QIODevice::ReadOnly);
            return QStringLiteral("the mock did not take the name org.bluez: ") + QString::fromUtf8(log.readAll());
        }
        owner = control.interface()->serviceOwner(QStringLiteral("org.bluez")).value();
        return {};
    }
};

MockBluez::MockBluez(std::unique_ptr<Processes> processes) : m_processes(std::move(processes)) {}
// Defaulted here, below the definition of Processes, because std::unique_ptr can only delete a
// complete type. Destroying it ends both programs.
MockBluez::~MockBluez() = default;

MockBluez* MockBluez::instance() { return theMock().get(); }
QString MockBluez::startError() { return theStartError(); }
QString MockBluez::busAddress() const { return m_processes->address; }

// Addresses the mock by its unique name, so it still gets through while org.bluez is released.
// QDBus::Block waits without running the event loop, so queued work of the code under test runs
// only once the test turns the loop. On an error the test is marked failed but goes on, and the
// invalid QVariant becomes an empty text, false or an empty array in the callers.
QVariant MockBluez::call(const QString& path, const QString& interface, const QString& method,
                         const QList<QVariant>& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(m_processes->owner, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply =
        QDBusConnection(controlConnectionName).call(message, QDBus::Block, 20000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        ADD_FAILURE() << "mock call " << method.toStdString() << " failed: " << reply.errorMessage().toStdString();
        return {};
    }
    return reply.arguments().value(0);
}

namespace {
// Gives the argument the D-Bus type object path; a bare QString would be sent as a string and not
// match a method that expects a path.
QVariant path(const QString& text) { return QVariant::fromValue(QDBusObjectPath(text)); }
QString json(const QJsonObject& object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }
// Yields an empty text for the invalid QVariant of a failed call, which is what the add methods
// then return.
QString pathText(const QVariant& v) { return v.value<QDBusObjectPath>().path(); }
} // namespace

QString MockBluez::addAdapter(const QString& name, const QString& alias) {
    return pathText(call(QStringLiteral("/"), mockInterface, QStringLiteral("AddLEAdapter"), {name, alias}));
}

void MockBluez::removeAdapter(const QString& adapterName) {
    call(QStringLiteral("/"), mockInterface, QStringLiteral("RemoveLEAdapter"), {adapterName});
}

void MockBluez::endDiscovery(const QString& adapterName) {
    call(QStringLiteral("/"), mockInterface, QStringLiteral("EndDiscovery"), {adapterName});
}

void MockBluez::setPowered(const QString& adapterName, bool powered) {
    call(QStringLiteral("/"), mockInterface, QStringLiteral("SetPowered"), {adapterName, powered});
}

QString MockBluez::addDevice(const QString& adapterName, const QString& address, const QJsonObject& advertisement) {
    return pathText(call(QStringLiteral("/"), mockInterface, QStringLiteral("AddLEDevice"),
                         {adapterName, address, json(advertisement)}));
}

void MockBluez::advertise(const QString& devicePath, const QJsonObject& advertisement) {
    call(QStringLiteral("/"), mockInterface, QStringLiteral("Advertise"), {path(devicePath), json(advertisement)});
}

QString MockBluez::addService(const QString& devicePath, const QString& uuid) {
    return pathText(call(QStringLiteral("/"), mockInterface, QStringLiteral("AddService"), {path(devicePath), uuid}));
}

void MockBluez::removeGattObject(const QString& gattPath) {
    call(QStringLiteral("/"), mockInterface, QStringLiteral("RemoveGattObject"), {path(gattPath)});
}

// QtDBus sends `flags` as an array of strings and `value` as an array of bytes.
QString MockBluez::addCharacteristic(const QString& servicePath, const QString& uuid, const QStringList& flags,
                                     const QByteArray& value) {
    return pathText(call(QStringLiteral("/"), mockInterface, QStringLiteral("AddCharacteristic"),
                         {path(servicePath), uuid, flags, value}));
}

QString MockBluez::addDescriptor(const QString& characteristicPath, const QString& uuid, const QByteArray& value) {
    return pathText(call(QStringLiteral("/"), mockInterface, QStringLiteral("AddDescriptor"),
                         {path(characteristicPath), uuid, value}));
}

// False can also mean that the call itself failed; in that case `call` has already recorded a test
// failure.
bool MockBluez::notify(const QString& characteristicPath, const QByteArray& value) {
    return call(QStringLiteral("/"), mockInterface, QStringLiteral("Notify"), {path(characteristicPath), value})
        .toBool();
}

void MockBluez::notifyOnStart(const QString& characteristicPath, const QByteArray& value) {
    call(QStringLiteral("/"), mockInterface, QStringLiteral("NotifyOnStart"), {path(characteristicPath), value});
}

void MockBluez::offerAcquireNotify(const QString& characteristicPath) {
    call(QStringLiteral("/"), mockInterface, QStringLiteral("OfferAcquireNotify"), {path(characteristicPath)});
}

void MockBluez::setFailure(const QString& objectPath, const QString& method, const QString& error,
                           const QString& message) {
    call(QStringLiteral("/"), mockInterface, QStringLiteral("SetFailure"), {path(objectPath), method, error, message});
}

void MockBluez::dropConnection(const QString& devicePath) {
    call(QStringLiteral("/"), mockInterface, QStringLiteral("DropConnection"), {path(devicePath)});
}

void MockBluez::completeConnection(const QString& devicePath) {
    call(QStringLiteral("/"), mockInterface, QStringLiteral("CompleteConnection"), {path(devicePath)});
}

// A text that does not parse as a JSON array gives an empty array, so after a failed call the log
// looks empty.
QJsonArray MockBluez::callLog(const QString& objectPath) {
    const QString text = call(QStringLiteral("/"), mockInterface, QStringLiteral("CallLog"), {path(objectPath)}).toString();
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

// Null for anything but a JSON object, which keeps it distinct from an empty one: "{}" gives an
// object, "null" gives null.
QJsonValue MockBluez::advertisement(const QString& adapterName) {
    const QString text =
        call(QStringLiteral("/"), mockInterface, QStringLiteral("Advertisement"), {adapterName}).toString();
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue();
}

void MockBluez::setName(const QString& devicePath, const QString& name) {
    call(QStringLiteral("/"), mockInterface, QStringLiteral("SetName"), {path(devicePath), name});
}

void MockBluez::setMtu(const QString& devicePath, int mtu) {
    // The cast makes the argument a D-Bus UINT16 instead of an INT32. `mtu` has to lie within 0 to
    // 65535; 65536 would arrive as 0.
    call(QStringLiteral("/"), mockInterface, QStringLiteral("SetMTU"),
         {path(devicePath), QVariant::fromValue(static_cast<quint16>(mtu))});
}

void MockBluez::forgetProperties(const QString& devicePath, const QStringList& names) {
    call(QStringLiteral("/"), mockInterface, QStringLiteral("ForgetProperties"), {path(devicePath), names});
}

void MockBluez::releaseBusName() {
    call(QStringLiteral("/"), mockInterface, QStringLiteral("ReleaseBusName"), {});
    // Runs the event loop while it waits, so the code under test can already react to the lost
    // name before this returns.
    const bool gone = waitUntil(
        [] { return !QDBusConnection(controlConnectionName).interface()->isServiceRegistered(QStringLiteral("org.bluez")).value(); });
    if (!gone) ADD_FAILURE() << "the mock still holds org.bluez";
}

void MockBluez::takeBusName() {
    call(QStringLiteral("/"), mockInterface, QStringLiteral("TakeBusName"), {});
}

void MockBluez::reset() {
    // A test that let bluetoothd go leaves the next one a BlueZ on the bus.
    if (!QDBusConnection(controlConnectionName).interface()->isServiceRegistered(QStringLiteral("org.bluez")).value())
        takeBusName();
    // This interface is python-dbusmock's own, unlike `mockInterface`, which the other calls use.
    call(QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("Reset"), {});
}

namespace {

// Starts the mock before the first test when a test that needs it is selected, and stops it
// after the last. Other tests of the program run without it.
class MockBluezEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        if (!wanted()) return;
        // Set before the start is tried, so that after a failure code under test finds no bus at
        // all rather than the machine's real one.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ostrel-mock-bluez-not-started");
        auto processes = std::make_unique<MockBluez::Processes>();
        const QString error = processes->start();
        if (!error.isEmpty()) {
            // Records the reason without failing a test here. `processes` goes out of scope on
            // return and stops whatever had started.
            theStartError() = error;
            return;
        }
        // Has to come before anything in this process opens the system bus: Qt reads the address
        // when it connects and then keeps that connection.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", processes->address.toLocal8Bit());
        theMock() = std::make_unique<MockBluez>(std::move(processes));
    }

    // Resets the unique_ptr, not the mock's state. The programs thus end while main still runs,
    // not during static destruction.
    void TearDown() override { theMock().reset(); }

private:
    // gtest has applied its filter by the time SetUp runs, so a suite counts only if at least one
    // of its tests is selected. A suite called ScannerOverBluez would match.
    static bool wanted() {
        const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
        for (int i = 0; i < unit->total_test_suite_count(); ++i) {
            const ::testing::TestSuite* suite = unit->GetTestSuite(i);
            if (suite->should_run() && QString::fromUtf8(suite->name()).contains(QLatin1String("OverBluez")))
                return true;
        }
        return false;
    }
};

// Registers during static initialisation, ahead of RUN_ALL_TESTS. gtest takes ownership of the
// environment and deletes it.
[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new MockBluezEnvironment);

} // namespace

} // namespace ostrel::test
