#include "storage/SettingsFile.h"

#include "storage/DamagedState.h"

#include "WriteFailures.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostrel;

namespace {

QByteArray settingsBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Each test starts with neither the settings file nor the INI file it carries over, no damaged
// copy beside them and no notice untold.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { removeBoth(); }
    void TearDown() override { removeBoth(); }
    static void removeBoth() {
        QFile::remove(settingsFilePath());
        QFile::remove(formerSettingsFilePath());
        for (const QString& name : besideTheFile()) QFile::remove(folder() + '/' + name);
        (void)takeDamagedStateNotices();
    }
    static QString folder() { return QFileInfo(settingsFilePath()).path(); }
    // What is in the settings folder besides the settings file.
    static QStringList besideTheFile() {
        QStringList names = QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        names.removeAll(QFileInfo(settingsFilePath()).fileName());
        names.removeAll(QFileInfo(formerSettingsFilePath()).fileName());
        return names;
    }
    static void plantSettingsFile(const QByteArray& text) {
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile f(settingsFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(text), text.size());
    }
    // The INI file an earlier version of the program wrote, where it wrote it.
    static void plantFormerFile() {
        const QString former = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' +
                               QCoreApplication::organizationName() + '/' + QCoreApplication::applicationName() +
                               QStringLiteral(".conf");
        ASSERT_EQ(former, formerSettingsFilePath());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(former).path()));
        ASSERT_TRUE(QFile::copy(QStringLiteral(OSTREL_STORAGE_FIXTURES "/settings-before.conf"), former));
    }
};

// What settings-before.conf holds, read as each reader of the program reads its key.
struct StoredBefore {
    const char* key;
    QVariant (*read)(const QVariant&);
    QVariant expected;
};

QVariant asText(const QVariant& v) { return v.toString(); }
QVariant asBool(const QVariant& v) { return v.toBool(); }
QVariant asDate(const QVariant& v) { return v.toDateTime(); }

const StoredBefore kStoredBefore[] = {
    {"OstrelMac.settings.v1", asText,
     QString::fromUtf8(R"({"autoReconnect":false,"retryFailedConnections":true,"connectionTimeout":12.5,)"
                       R"("advertiseLocalName":"Labor Ä 🙂 \"q\" a=b;c","advertiseServiceUuids":["180D",)"
                       R"("6e400001-b5a3-f393-e0a9-e50e24dcca9e"],"appearance":"dark","autoSyncEnabled":true})")},
    {"OstrelMac.favorites.v1", asText,
     QStringLiteral(R"({"deviceMacs":["AA:BB:CC:DD:EE:FF","SIM:HEART"],"workflowNames":["Sensor Log.ostrel"]})")},
    {"OstrelMac.filters.v1", asText,
     QStringLiteral(R"({"deviceName":"Heart","macAddress":"","serviceUuid":"180D","minRssi":-70,)"
                    R"("onlyConnectable":true,"showOnlyNamed":false})")},
    {"OstrelMac.recentWorkflows.v1", asText,
     QStringLiteral(R"(["/home/user/Ostrel/Sensor Log.ostrel","/home/user/a=b;c,d [x].json"])")},
    {"OstrelMac.intro.shown.v1", asBool, true},
    {"OstrelMac.locationPrimed.v1", asBool, true},
    {"OstrelMac.updates.feedURL", asText, QStringLiteral("https://updates.example/appcast.xml")},
    {"OstrelMac.account.baseURL", asText, QStringLiteral("https://auth.example")},
    {"Updater/automaticChecks", asBool, false},
    {"Updater/lastCheck", asDate, QDateTime(QDate(2026, 12, 1), QTime(10, 20, 30, 456), Qt::UTC)},
};

void expectStoredBefore(const char* when) {
    for (const auto& s : kStoredBefore) {
        const auto value = readSetting(QString::fromLatin1(s.key));
        ASSERT_TRUE(value.has_value()) << when << ": " << s.key;
        EXPECT_EQ(s.read(*value), s.expected) << when << ": " << s.key;
    }
}

} // namespace

// Settings stored by the program before it kept them in its own file read the same, and the first
// change carries every one of them over; the former file is left as it was.
TEST_F(SettingsFile, SettingsStoredBeforeReadTheSameAndCarryOverWithTheFirstChange) {
    plantFormerFile();
    const QByteArray former = settingsBytes(formerSettingsFilePath());
    expectStoredBefore("before any change");
    EXPECT_FALSE(QFileInfo::exists(settingsFilePath())) << "reading writes nothing";

    ASSERT_EQ(storeSetting(QStringLiteral("OstrelMac.intro.shown.v1"), false), std::nullopt);
    ASSERT_TRUE(QFileInfo::exists(settingsFilePath()));
    EXPECT_FALSE(readSetting(QStringLiteral("OstrelMac.intro.shown.v1"))->toBool());
    ASSERT_EQ(storeSetting(QStringLiteral("OstrelMac.intro.shown.v1"), true), std::nullopt);
    expectStoredBefore("after a change");
    EXPECT_EQ(settingsBytes(formerSettingsFilePath()), former);

    // Later, the former file is no longer read: what the settings file says holds.
    QFile::remove(formerSettingsFilePath());
    expectStoredBefore("without the former file");
}

// A text is read back with every character it was stored with, a leading U+FEFF too (in a value, a
// record's text and a key), which QString::fromUtf8 would drop as a byte order mark.
TEST_F(SettingsFile, ATextReadsBackWithALeadingZeroWidthNoBreakSpace) {
    const QString bom(QChar(0xFEFF));
    const QString key = bom + QStringLiteral("OstrelMac.test.key");
    for (const QString& text : {bom + QStringLiteral("Thermo"), bom + bom + QStringLiteral("{}"), bom}) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_EQ(storeSetting(QStringLiteral("OstrelMac.test.text"), text), std::nullopt);
        ASSERT_EQ(storeSetting(key, text), std::nullopt);
        EXPECT_EQ(readSetting(QStringLiteral("OstrelMac.test.text"))->toString(), text);
        EXPECT_EQ(readSetting(key)->toString(), text);
    }
    JsonDocument record;
    ASSERT_EQ(parseJson(QByteArray("{\"name\":\"\xEF\xBB\xBF" "Thermo\"}"), record), std::nullopt);
    EXPECT_EQ(jsonText(record["name"]), bom + QStringLiteral("Thermo"));
}

// QSettings made without a file name reads and writes the same file, so no value has two homes.
TEST_F(SettingsFile, QtsDefaultSettingsAreTheSettingsFile) {
    ASSERT_EQ(storeSetting(QStringLiteral("a/b"), QStringLiteral("stored")), std::nullopt);
    EXPECT_EQ(QSettings().fileName(), settingsFilePath());
    EXPECT_EQ(QSettings().value(QStringLiteral("a/b")).toString(), QStringLiteral("stored"));
    QSettings().setValue(QStringLiteral("planted"), 7);
    EXPECT_EQ(readSetting(QStringLiteral("planted"))->toInt(), 7);
    EXPECT_EQ(readSetting(QStringLiteral("a/b"))->toString(), QStringLiteral("stored"));
}

// QSettings keeps what it read and reads the file again only when its time or size changed. Values
// of one size stored one after another, faster than the file system's clock ticks, are each seen.
TEST_F(SettingsFile, QtsDefaultSettingsSeeEveryChangeHoweverQuicklyItFollows) {
    for (int i = 0; i < 200; ++i) {
        const QString value = QStringLiteral("v%1").arg(i % 10);
        ASSERT_EQ(storeSetting(QStringLiteral("quick"), value), std::nullopt);
        ASSERT_EQ(QSettings().value(QStringLiteral("quick")).toString(), value) << "write " << i;
    }
}

// A write that fails reports the system's reason and leaves the file and every value as they were.
TEST_F(SettingsFile, AFailedWriteSaysWhyAndKeepsTheFile) {
    ASSERT_EQ(storeSetting(QStringLiteral("kept"), QStringLiteral("before")), std::nullopt);
    const QByteArray before = settingsBytes(settingsFilePath());
    for (const qint64 cut : test::kCutOffsets) {
        SCOPED_TRACE(cut);
        std::optional<QString> failure;
        {
            const test::FileSizeLimit limit(cut);
            failure = storeSetting(QStringLiteral("kept"), QString(12000, QLatin1Char('x')));
        }
        EXPECT_EQ(failure, QStringLiteral("File too large"));
        EXPECT_EQ(settingsBytes(settingsFilePath()), before);
        EXPECT_EQ(readSetting(QStringLiteral("kept"))->toString(), QStringLiteral("before"));
    }
}

// A change that cannot be written is told to the user with the system's reason, once for the
// failures in a row: a save that succeeds ends them, and the next failure is told again.
TEST_F(SettingsFile, AChangeThatCannotBeSavedIsToldOnceWithItsReason) {
    (void)takeSettingsSaveFailure();
    int told = 0;
    setSettingsSaveFailureListener([&] { ++told; });
    ASSERT_EQ(storeSetting(QStringLiteral("kept"), QStringLiteral("before")), std::nullopt);
    EXPECT_EQ(takeSettingsSaveFailure(), std::nullopt);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        {
            const test::FileSizeLimit limit(0);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(storeSetting(QStringLiteral("kept"), QStringLiteral("change %1").arg(i)), QStringLiteral("File too large"));
        }
        EXPECT_EQ(told, round);
        const std::optional<QString> failure = takeSettingsSaveFailure();
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->contains(QLatin1String("File too large"))) << failure->toStdString();
        EXPECT_TRUE(failure->contains(settingsFilePath())) << failure->toStdString();
        EXPECT_EQ(takeSettingsSaveFailure(), std::nullopt) << "handed out once";
        EXPECT_EQ(readSetting(QStringLiteral("kept"))->toString(), QStringLiteral("before"));
        ASSERT_EQ(storeSetting(QStringLiteral("kept"), QStringLiteral("before")), std::nullopt);
        EXPECT_EQ(takeSettingsSaveFailure(), std::nullopt);
    }
    setSettingsSaveFailureListener({});
}

// Every change that fails after the first is lost at quit as much as the first: the window keeps
// a notice up for as long as changes are not being saved, told of each change of that state (not
// of each failure), and takes it down once a change is saved again.
TEST_F(SettingsFile, WhileChangesAreNotBeingSavedTheNoticeLasts) {
    (void)takeSettingsSaveFailure();
    int changes = 0;
    setSettingsSaveStateListener([&] { ++changes; });
    ASSERT_EQ(storeSetting(QStringLiteral("kept"), QStringLiteral("before")), std::nullopt);
    EXPECT_EQ(settingsNotBeingSaved(), std::nullopt);
    EXPECT_EQ(changes, 0);
    {
        const test::FileSizeLimit limit(0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(storeSetting(QStringLiteral("kept"), QStringLiteral("change %1").arg(i)), QStringLiteral("File too large"));
            (void)takeSettingsSaveFailure(); // the alert, taken at once as the window takes it
            const std::optional<QString> notice = settingsNotBeingSaved();
            ASSERT_TRUE(notice.has_value()) << "after change " << i;
            EXPECT_TRUE(notice->contains(QLatin1String("File too large"))) << notice->toStdString();
            EXPECT_TRUE(notice->contains(settingsFilePath())) << notice->toStdString();
        }
    }
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(storeSetting(QStringLiteral("kept"), QStringLiteral("after")), std::nullopt);
    EXPECT_EQ(settingsNotBeingSaved(), std::nullopt);
    EXPECT_EQ(changes, 2);
    setSettingsSaveStateListener({});
}

// After a damaged settings file is moved aside, the settings are their defaults, in this run and
// the next: the INI file of before the settings file is never read in its place, also where the
// defaults could not be written in the damaged file's place.
TEST_F(SettingsFile, ADamagedFileMovedAsideNeverBringsBackTheFormerFile) {
    plantFormerFile();
    plantSettingsFile("{\"OstrelMac.intro.shown.v1\": fa");
    auto expectDefaults = [](const char* when) {
        for (const auto& s : kStoredBefore)
            EXPECT_EQ(readSetting(QString::fromLatin1(s.key)), std::nullopt) << when << ": " << s.key;
    };
    expectDefaults("as it is moved aside");
    EXPECT_EQ(takeDamagedStateNotices().size(), 1);
    expectDefaults("read again");
    EXPECT_EQ(settingsBytes(settingsFilePath() + QStringLiteral(".damaged")), "{\"OstrelMac.intro.shown.v1\": fa");
    // Without a settings file at all, its copy kept aside says there was one.
    QFile::remove(settingsFilePath());
    expectDefaults("without a settings file");
    ASSERT_EQ(storeSetting(QStringLiteral("changed"), true), std::nullopt);
    expectDefaults("after a change");
    EXPECT_TRUE(takeDamagedStateNotices().isEmpty());
}

namespace {

// Counts the times the file named `name` in `folder` is opened.
class OpenCounter {
public:
    OpenCounter(const QString& folder, const QString& name) : m_name(QFile::encodeName(name)) {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(m_fd, 0);
        EXPECT_GE(::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN), 0);
    }
    ~OpenCounter() { ::close(m_fd); }
    // The opens since the last call; the system queues each as the file is opened.
    int take() {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) return opens;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && m_name == event->name) ++opens;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    QByteArray m_name;
    int m_fd = -1;
};

} // namespace

// The settings file is read once and kept: reads after it, and after the program's own changes,
// open nothing (a dozen reads came before the first frame, each reading and parsing the whole
// file). A file put there by anyone else is read again.
TEST_F(SettingsFile, ReadsComeFromWhatWasKeptUntilAnotherFileIsThere) {
    ASSERT_EQ(storeSetting(QStringLiteral("a"), 1), std::nullopt);
    OpenCounter opens(folder(), QFileInfo(settingsFilePath()).fileName());
    (void)readSetting(QStringLiteral("a"));
    (void)opens.take();
    // Taken after each read: the system merges an open into the one before it while unread.
    int opened = 0;
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(readSetting(QStringLiteral("a"))->toInt(), 1);
        opened += opens.take();
    }
    EXPECT_EQ(opened, 0) << "reads of what was read";
    ASSERT_EQ(storeSetting(QStringLiteral("b"), 2), std::nullopt);
    (void)opens.take();
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(readSetting(QStringLiteral("a"))->toInt(), 1);
        EXPECT_EQ(readSetting(QStringLiteral("b"))->toInt(), 2);
        opened += opens.take();
    }
    EXPECT_EQ(opened, 0) << "reads of what was written";

    // Written by another: Qt's settings, or a file put in place or written over in place.
    QSettings().setValue(QStringLiteral("a"), 3);
    EXPECT_EQ(readSetting(QStringLiteral("a"))->toInt(), 3);
    plantSettingsFile(R"({"a": 4, "b": 2})");
    EXPECT_EQ(readSetting(QStringLiteral("a"))->toInt(), 4);
    QFile::remove(settingsFilePath());
    EXPECT_EQ(readSetting(QStringLiteral("a")), std::nullopt);
    EXPECT_GT(opens.take(), 0);
}

namespace {

QByteArray nested(const char* open, int depth, const char* inner, const char* close) {
    QByteArray text;
    text.reserve(depth * (qstrlen(open) + qstrlen(close)) + 64);
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

} // namespace

// A settings file that is not one is moved aside as it is read, each damaged file under a name of
// its own, and told once, saying why and where it is kept; the settings go on from their defaults
// and the next change makes a new file. However deep a value nests, reading it never follows it
// into the call stack (60 000 levels once crashed every start).
TEST_F(SettingsFile, EveryDamagedFileIsKeptUnderItsOwnNameAndToldOnce) {
    const struct {
        const char* name;
        QByteArray text;
        const char* why;
    } damaged[] = {
        {"cut", "{\"intro\": tr", "Invalid value (line 1, column 13)"},
        {"not an object", "[\"a\", 1]", "it is not a JSON object"},
        {"a bit flipped (':' to ';')", "{\"a\": 1, \"b\"; 2}", "Missing a colon after a name of object member (line 1, column 13)"},
        // The settings object and 128 arrays: one level past the deepest a setting may nest.
        {"a level too deep", "{\"deep\": " + nested("[", 128, "7", "]") + "}", "deeper than 128 levels"},
        {"objects a level too deep", "{\"deep\": " + nested("{\"a\":", 128, "7", "}") + "}", "deeper than 128 levels"},
        {"arrays 60 000 deep", "{\"deep\": " + nested("[", 60'000, "1", "]") + "}", "deeper than 128 levels"},
        {"objects 60 000 deep", "{\"deep\": " + nested("{\"a\":", 60'000, "1", "}") + "}", "deeper than 128 levels"},
        {"arrays a million deep", "{\"deep\": " + nested("[", 1'000'000, "", "]") + "}", "deeper than 128 levels"},
        {"a partial byte order mark", "\xEF\xBB{}", "Invalid value (line 1, column 1)"},
    };
    QStringList kept;
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        plantSettingsFile(d.text);
        EXPECT_EQ(readSetting(QStringLiteral("deep")), std::nullopt);
        EXPECT_EQ(readSetting(QStringLiteral("intro")), std::nullopt);
        const QString copy = settingsFilePath() + (kept.isEmpty() ? QStringLiteral(".damaged")
                                                                  : QStringLiteral(".damaged-%1").arg(kept.size() + 1));
        EXPECT_EQ(settingsBytes(copy), d.text);
        const QStringList notices = takeDamagedStateNotices();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].contains(QString::fromUtf8(d.why))) << notices[0].toStdString();
        EXPECT_TRUE(notices[0].contains(copy)) << notices[0].toStdString();
        kept += QFileInfo(copy).fileName();

        ASSERT_EQ(storeSetting(QStringLiteral("intro"), true), std::nullopt);
        EXPECT_TRUE(readSetting(QStringLiteral("intro"))->toBool());
        EXPECT_TRUE(takeDamagedStateNotices().isEmpty());
    }
    // Every copy is still there, none written over.
    EXPECT_EQ(besideTheFile(), kept);
    for (const auto& d : damaged) EXPECT_EQ(settingsBytes(folder() + '/' + kept[&d - damaged]), d.text) << d.name;

    // Nesting as deep as a setting may (the settings object and 127 arrays) goes on reading.
    const QByteArray deepest = "{\"deep\": " + nested("[", 127, "7", "]") + "}";
    plantSettingsFile(deepest);
    QVariant value = *readSetting(QStringLiteral("deep"));
    for (int i = 0; i < 127; ++i) value = value.toList().value(0);
    EXPECT_EQ(value, QVariant(qulonglong(7)));
    EXPECT_TRUE(takeDamagedStateNotices().isEmpty());
}

// Anything but a regular file at the settings path (a pipe, a folder) is no settings file: it is
// refused at once, never waited on (a pipe held the start for ever, with no window), kept aside
// and told as a damaged file is, and the settings start from their defaults.
TEST_F(SettingsFile, AnItemThatIsNoFileIsRefusedUnreadAndKeptAside) {
    const QByteArray path = QFile::encodeName(settingsFilePath());
    for (const char* kind : {"pipe", "folder"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(QDir().mkpath(folder()));
        const bool pipe = QByteArray(kind) == "pipe";
        ASSERT_EQ(pipe ? ::mkfifo(path.constData(), 0600) : ::mkdir(path.constData(), 0700), 0);

        auto reading = std::async(std::launch::async, [] { return readSetting(QStringLiteral("intro")); });
        // Not a measure of speed: only a guard, so that a read stuck on the pipe fails the test
        // instead of holding it.
        const bool answered = reading.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!answered) ::close(::open(path.constData(), O_WRONLY | O_NONBLOCK)); // the stuck read ends
        ASSERT_TRUE(answered) << "the read waited on the " << kind;
        EXPECT_EQ(reading.get(), std::nullopt);

        const QStringList notices = takeDamagedStateNotices();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].contains(QStringLiteral("it is not a regular file"))) << notices[0].toStdString();
        EXPECT_TRUE(notices[0].contains(settingsFilePath() + ".damaged")) << notices[0].toStdString();
        struct stat kept {};
        ASSERT_EQ(::lstat((path + ".damaged").constData(), &kept), 0);
        EXPECT_EQ(pipe ? S_ISFIFO(kept.st_mode) : S_ISDIR(kept.st_mode), true);

        ASSERT_EQ(storeSetting(QStringLiteral("intro"), true), std::nullopt);
        EXPECT_TRUE(readSetting(QStringLiteral("intro"))->toBool());
        ASSERT_EQ(pipe ? ::unlink((path + ".damaged").constData()) : ::rmdir((path + ".damaged").constData()), 0);
        removeBoth();
    }
}

// A settings file far larger than any settings file is refused at once, unread, and kept like a
// damaged one; and what a change writes is never many times what was read, however the values
// nest (indentation that grew with the depth once made 20 KB into 200 MB).
TEST_F(SettingsFile, SizeIsBoundedBothWays) {
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile f(settingsFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.write("{\"big\": \"") > 0);
        ASSERT_TRUE(f.resize(200LL * 1024 * 1024)); // holes: no disk taken
    }
    EXPECT_EQ(readSetting(QStringLiteral("big")), std::nullopt);
    EXPECT_EQ(QFileInfo(settingsFilePath() + QStringLiteral(".damaged")).size(), 200LL * 1024 * 1024);
    const QStringList notices = takeDamagedStateNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("larger than 16 MB"))) << notices[0].toStdString();

    QByteArray manyDeep = "{";
    for (int i = 0; i < 150; ++i) manyDeep += "\"v" + QByteArray::number(i) + "\": " + nested("[", 120, "0", "]") + ",";
    QByteArray manySmall = "{\"a\": {\"b\": [";
    for (int i = 0; i < 20'000; ++i) manySmall += "0,";
    manySmall += "1]}, \"r\": [1e5, 1E5, 9e20, -2E3, 1.5e-3]";
    const QByteArray shapes[] = {manyDeep + "\"x\": 1}", manySmall + "}"};
    for (const QByteArray& read : shapes) {
        plantSettingsFile(read);
        ASSERT_EQ(storeSetting(QStringLiteral("changed"), true), std::nullopt);
        const qint64 written = QFileInfo(settingsFilePath()).size();
        EXPECT_LE(written, 8 * read.size()) << read.size();
        ASSERT_TRUE(readSetting(QStringLiteral("changed"))->toBool());
    }
    EXPECT_TRUE(takeDamagedStateNotices().isEmpty());
}

// The temporary file of a save killed between naming it and putting it in place is removed by
// the next save; a newer one (a save of this run under way), a link or a folder of that name, and
// names that only look alike are left. So are the user's own files beside the settings file, and
// "<file>." with six letters or digits, what earlier versions named their temporary file, which
// cannot be told from a user's "OstrelMac.json.before1".
TEST_F(SettingsFile, LeftoversOfAKilledSaveAreTidiedAndNothingOfTheUsers) {
    ASSERT_EQ(storeSetting(QStringLiteral("a"), 1), std::nullopt);
    const QString file = QFileInfo(settingsFilePath()).fileName();
    auto plant = [&](const QString& name, bool old) {
        QFile f(folder() + '/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"half\": ");
        f.close();
        if (!old) return;
        const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(f.fileName()).constData(), times, 0), 0);
    };
    const QString ours = '.' + file + QStringLiteral(".ostrel-save-");
    plant(ours + QStringLiteral("Ab12Cd"), true);
    plant(ours + QStringLiteral("zzzzzz"), true);
    const QStringList left{
        ours + QStringLiteral("Ab12C"),    // not six
        ours + QStringLiteral("Ab-2Cd"),   // not letters and digits
        QStringLiteral(".Other.json.ostrel-save-Ab12Cd"), // another file's
        file + QStringLiteral(".backup"),  // the user's
        file + QStringLiteral(".before"),
        file + QStringLiteral(".Ab12Cd"),
        file + QStringLiteral(".zzzzzz"),
    };
    for (const QString& name : left) plant(name, true);
    plant(ours + QStringLiteral("new123"), false); // this run's
    ASSERT_TRUE(QDir(folder()).mkdir(ours + QStringLiteral("folder")));
    ASSERT_TRUE(QFile::link(settingsFilePath(), folder() + '/' + ours + QStringLiteral("linked")));

    ASSERT_EQ(storeSetting(QStringLiteral("a"), 2), std::nullopt);
    QStringList found = QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    found.removeAll(file);
    found.removeAll(QFileInfo(formerSettingsFilePath()).fileName());
    QStringList expected = left;
    expected << ours + QStringLiteral("new123") << ours + QStringLiteral("folder") << ours + QStringLiteral("linked");
    found.sort();
    expected.sort();
    EXPECT_EQ(found, expected);
    QDir(folder() + '/' + ours + QStringLiteral("folder")).removeRecursively();
    EXPECT_EQ(readSetting(QStringLiteral("a"))->toInt(), 2);
}

// The forms a number may take in the file read as the value they name, whole numbers as such up
// to the edges of 64 bits and beyond them as reals.
TEST_F(SettingsFile, NumbersReadInEveryFormTheyMayTake) {
    plantSettingsFile(R"({"a": 1e5, "b": 1E5, "c": -2E3, "d": 1.5e-3, "e": 5E3, "f": 18446744073709551615,)"
                      R"( "g": 18446744073709551616, "h": -9223372036854775808, "i": -9223372036854775809,)"
                      R"( "j": 9223372036854775808, "k": 0E0, "l": -0, "m": 2e+2})");
    const std::pair<const char*, QVariant> expected[] = {
        {"a", 100000.0}, {"b", 100000.0}, {"c", -2000.0}, {"d", 0.0015}, {"e", 5000.0},
        {"f", qulonglong(18446744073709551615ULL)}, {"g", 18446744073709551616.0},
        {"h", qlonglong(std::numeric_limits<qint64>::min())}, {"i", -9223372036854775809.0},
        {"j", qulonglong(9223372036854775808ULL)}, {"k", 0.0}, {"l", qulonglong(0)}, {"m", 200.0},
    };
    for (const auto& [key, value] : expected) {
        const auto read = readSetting(QString::fromLatin1(key));
        ASSERT_TRUE(read.has_value()) << key;
        EXPECT_EQ(read->typeId(), value.typeId()) << key;
        EXPECT_EQ(*read, value) << key;
    }
}

// A settings file that is not JSON (edited by hand) is kept aside, never written over, and the
// change is made in a new file.
TEST_F(SettingsFile, ADamagedFileIsKeptAsideByTheNextChange) {
    const QString path = settingsFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"cut\": tr");
    }
    EXPECT_EQ(readSetting(QStringLiteral("cut")), std::nullopt);
    ASSERT_EQ(storeSetting(QStringLiteral("new"), true), std::nullopt);
    EXPECT_TRUE(readSetting(QStringLiteral("new"))->toBool());
    EXPECT_EQ(settingsBytes(path + QStringLiteral(".damaged")), QByteArray("{\"cut\": tr"));
    QFile::remove(path + QStringLiteral(".damaged"));
}

namespace {

QVariant utcDate(int y, int mo, int d, int h, int mi, int s, int ms) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

// A settings file the program wrote before reads back as the kinds of values it read before (a whole
// number stays whole, unsigned unless it is negative; a real stays real; the largest numbers keep
// every digit), and storing a value it already holds writes the same bytes again.
TEST_F(SettingsFile, ASettingsFileWrittenBeforeReadsTheSameAndIsWrittenTheSame) {
    const QString path = settingsFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(OSTREL_STORAGE_FIXTURES "/settings-before.json"), path));
    const QByteArray before = settingsBytes(path);

    const std::pair<const char*, QVariant> expected[] = {
        {"OstrelMac.intro.shown.v1", true},
        {"Sample/bytes", QStringLiteral("raw bytes")},
        {"Sample/date", QStringLiteral("2026-12-01T10:20:30.456Z")},
        {"Sample/emptyList", QVariantList{}},
        {"Sample/integer", qulonglong(42)},
        {"Sample/list", QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {"Sample/map", QVariantMap{{QStringLiteral("z"), qulonglong(1)},
                                   {QStringLiteral("a"), QVariantList{true, QVariant(), 2.5}},
                                   {QStringLiteral("m"), QVariantMap{}}}},
        {"Sample/negative", qlonglong(-9007199254740993LL)},
        {"Sample/real", 0.1},
        {"Sample/unsigned", qulonglong(18446744073709551615ULL)},
        {"Sample/wholeReal", 250.0},
        {"Sample/\u00e9t\u00e9", QString::fromUtf8("\u00e9\U0001F642\x02")},
    };
    for (const auto& [key, value] : expected) {
        const auto read = readSetting(QString::fromUtf8(key));
        ASSERT_TRUE(read.has_value()) << key;
        EXPECT_EQ(read->typeId(), value.typeId()) << key;
        EXPECT_EQ(*read, value) << key;
    }
    // The records inside keep their text exactly.
    EXPECT_EQ(readSetting(QStringLiteral("OstrelMac.filters.v1"))->toString(),
              QStringLiteral(R"({"deviceName":"Heart","macAddress":"","serviceUuid":"180D","minRssi":-70,)"
                             R"("onlyConnectable":true,"showOnlyNamed":false})"));
    EXPECT_EQ(readSetting(QStringLiteral("Sample/date"))->toDateTime(), utcDate(2026, 12, 1, 10, 20, 30, 456));

    ASSERT_EQ(storeSetting(QStringLiteral("OstrelMac.intro.shown.v1"), true), std::nullopt);
    EXPECT_EQ(settingsBytes(path), before);
}

// Keys stay in the order of their UTF-8 bytes, as the file has always had them, also where UTF-16
// orders them the other way (beyond U+FFFF).
TEST_F(SettingsFile, KeysAreWrittenInTheOrderOfTheirUtf8Bytes) {
    const QString beyond = QString::fromUtf8("\U0001F642 smile");
    const QString below = QString::fromUtf8("\uFB01 ligature");
    ASSERT_LT(beyond, below); // UTF-16 units
    ASSERT_EQ(storeSetting(beyond, QVariantMap{{beyond, 1}, {below, 2}}), std::nullopt);
    ASSERT_EQ(storeSetting(below, true), std::nullopt);
    const QByteArray text = settingsBytes(settingsFilePath());
    EXPECT_LT(text.indexOf(below.toUtf8()), text.indexOf(beyond.toUtf8()));
    EXPECT_LT(text.indexOf("\"" + below.toUtf8() + "\": 2"), text.indexOf("\"" + beyond.toUtf8() + "\": 1"));
    EXPECT_EQ(readSetting(beyond), QVariant(QVariantMap{{beyond, qulonglong(1)}, {below, qulonglong(2)}}));
}
