#include "storage/SettingsFile.h"

#include "storage/DamagedState.h"
#include "storage/JsonRecord.h"
#include "storage/LocalItems.h"
#include "storage/SafeFileWriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <utility>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace ostrel {

namespace {

// A settings file is a few kilobytes: one larger than this is no settings file the program wrote,
// and is refused at once, unread, like a damaged one.
constexpr qint64 kLargestSettingsFile = 16 * 1024 * 1024;
// No value the program stores nests deeper than a few levels; one deeper than this is refused
// with the file, before it is built, so that neither building nor freeing it can exhaust the stack.
constexpr int kDeepestSetting = 128;
// Values nested deeper than this (the settings object counting as the first level) are written
// on one line each: indentation that grows with the depth would make a file of many deep values
// many times the size of what it holds. Every value the program stores is laid out as before.
constexpr int kDeepestIndentedSetting = 3;

// `depth`: the values around this one.
void writeSetting(JsonWriter& out, const QVariant& value, int depth, bool indented) {
    const bool list = value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList;
    if (indented && (list || value.typeId() == QMetaType::QVariantMap) && depth >= kDeepestIndentedSetting) {
        JsonWriter line;
        writeSetting(line, value, depth, false);
        if (const auto text = line.take()) out.raw(std::string_view(text->constData(), size_t(text->size())));
        else out.real(std::nan("")); // a real in it that is not finite: refused here as in place
        return;
    }
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: out.null(); break;
    case QMetaType::Bool: out.boolean(value.toBool()); break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar: out.integer(value.toLongLong()); break;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: out.unsignedInteger(value.toULongLong()); break;
    case QMetaType::Float:
    case QMetaType::Double: out.real(value.toDouble()); break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        out.text(utf8Text(bytes.constData(), bytes.size()));
        break;
    }
    case QMetaType::QDateTime: out.text(value.toDateTime().toUTC().toString(Qt::ISODateWithMs)); break;
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        out.beginArray();
        for (const QVariant& item : value.toList()) writeSetting(out, item, depth + 1, indented);
        out.endArray();
        break;
    case QMetaType::QVariantMap: {
        // Keys in the order of their UTF-8 bytes, the file's order since its first version; a
        // QVariantMap orders them by UTF-16 units, which differs beyond U+FFFF.
        const QVariantMap values = value.toMap();
        std::vector<std::pair<QByteArray, const QVariant*>> members;
        members.reserve(size_t(values.size()));
        for (auto it = values.cbegin(); it != values.cend(); ++it) members.emplace_back(it.key().toUtf8(), &it.value());
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out.beginObject();
        for (const auto& [name, item] : members) {
            out.key(std::string_view(name.constData(), size_t(name.size())));
            writeSetting(out, *item, depth + 1, indented);
        }
        out.endObject();
        break;
    }
    default: out.text(value.toString()); break;
    }
}

// Builds the settings from the reader's pieces, with a stack of its own instead of the call stack.
// A whole number reads as unsigned unless it is negative, as the settings always read; a name
// given twice keeps its last value.
class SettingsBuilder {
public:
    QVariant root;
    bool tooDeep = false;

    bool Null() { return add(QVariant()); }
    bool Bool(bool b) { return add(b); }
    bool Int(int i) { return Int64(i); }
    bool Uint(unsigned u) { return Uint64(u); }
    bool Int64(int64_t i) {
        return i >= 0 ? add(QVariant::fromValue(qulonglong(i))) : add(QVariant::fromValue(qlonglong(i)));
    }
    bool Uint64(uint64_t u) { return add(QVariant::fromValue(qulonglong(u))); }
    bool Double(double d) { return add(d); }
    bool String(const char* s, rapidjson::SizeType n, bool) { return add(utf8Text(s, qsizetype(n))); }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        m_open.back().key = utf8Text(s, qsizetype(n));
        return true;
    }
    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool EndArray(rapidjson::SizeType) { return close(); }

private:
    struct Open {
        bool object = false;
        QVariantList list;
        QVariantMap map;
        QString key;
    };

    bool add(QVariant value) {
        if (m_open.empty()) root = std::move(value);
        else if (m_open.back().object) m_open.back().map.insert(m_open.back().key, std::move(value));
        else m_open.back().list.append(std::move(value));
        return true;
    }
    bool open(bool object) {
        if (m_open.size() >= size_t(kDeepestSetting)) {
            tooDeep = true;
            return false;
        }
        m_open.push_back(Open{object, {}, {}, {}});
        return true;
    }
    bool close() {
        Open done = std::move(m_open.back());
        m_open.pop_back();
        return done.object ? add(std::move(done.map)) : add(std::move(done.list));
    }

    std::vector<Open> m_open;
};

// The settings as the file's text; none when a value holds text that is not UTF-8 or a real that
// is not finite.
std::optional<QByteArray> encodeSettings(const QVariantMap& values) {
    JsonWriter out(JsonLayout::pretty);
    writeSetting(out, values, 0, true);
    auto text = out.take();
    if (text) text->append('\n');
    return text;
}

// The settings in the file's text, else why it is not a settings file.
struct DecodedSettings {
    QVariantMap values;
    std::optional<QString> refusal;
};

QString tooLarge() {
    return QStringLiteral("it is larger than %1 MB, which no settings file is").arg(kLargestSettingsFile >> 20);
}

DecodedSettings decodeSettings(const QByteArray& text) {
    if (text.size() > kLargestSettingsFile) return {{}, tooLarge()};
    SettingsBuilder built;
    if (auto failure = parseJsonEvents(QByteArrayView(text), built)) {
        if (built.tooDeep) return {{}, QStringLiteral("it nests values deeper than %1 levels").arg(kDeepestSetting)};
        failure->chop(1); // its full stop
        return {{}, *failure};
    }
    if (built.root.typeId() != QMetaType::QVariantMap) return {{}, QStringLiteral("it is not a JSON object")};
    return {built.root.toMap(), {}};
}

bool readSettingsDevice(QIODevice& device, QSettings::SettingsMap& map) {
    if (device.size() > kLargestSettingsFile) return false;
    auto decoded = decodeSettings(device.readAll());
    if (decoded.refusal) return false;
    map = std::move(decoded.values);
    return true;
}

void forgetKeptSettings();

bool writeSettingsDevice(QIODevice& device, const QSettings::SettingsMap& map) {
    // QSettings is about to put a file of its own in place: what the program kept is read again.
    forgetKeptSettings();
    const auto text = encodeSettings(map);
    return text && device.write(*text) == text->size();
}

QSettings::Format settingsFormat() {
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("json"), readSettingsDevice, writeSettingsDevice);
    return format;
}

// Every QSettings made without a file name reads and writes the settings file.
void makeSettingsFileTheDefault() { QSettings::setDefaultFormat(settingsFormat()); }
Q_COREAPP_STARTUP_FUNCTION(makeSettingsFileTheDefault)

struct StoredSettings {
    QVariantMap values;
    std::optional<QString> failure; // the file is there and cannot be read, nor kept aside
};

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Which file is at the settings file's path, as far as the system tells without reading it: a
// file replaced, written or touched since is another. The program's own saves stamp the precise
// time (stampAfter), so a file written over in place after one is never taken for it.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec changed {};
    timespec statusChanged {};

    bool operator==(const FileIdentity& o) const {
        if (exists != o.exists) return false;
        return !exists || (device == o.device && inode == o.inode && size == o.size && sameTime(changed, o.changed) &&
                           sameTime(statusChanged, o.statusChanged));
    }
};

FileIdentity identityOf(const struct stat& info) {
    return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

FileIdentity identityAt(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
    return identityOf(info);
}

// The settings as last read or written, kept while the same file is at the same path: the file is
// the program's own, so each read is a look at the file's identity, not a read and parse of all of
// it (a dozen reads come before the first frame, and the file may hold megabytes). A file that
// cannot be read is never kept: each read tries it again.
struct KeptSettings {
    std::mutex lock;
    bool valid = false;
    QString path;
    FileIdentity identity;
    QVariantMap values;
};

KeptSettings& keptSettings() {
    static KeptSettings kept;
    return kept;
}

std::optional<QVariantMap> keptValues(const QString& path) {
    KeptSettings& kept = keptSettings();
    const std::lock_guard locked(kept.lock);
    if (!kept.valid || kept.path != path || !(kept.identity == identityAt(path))) return std::nullopt;
    return kept.values;
}

void keepSettings(const QString& path, const FileIdentity& identity, const QVariantMap& values) {
    KeptSettings& kept = keptSettings();
    const std::lock_guard locked(kept.lock);
    kept.valid = true;
    kept.path = path;
    kept.identity = identity;
    kept.values = values;
}

void forgetKeptSettings() {
    KeptSettings& kept = keptSettings();
    const std::lock_guard locked(kept.lock);
    kept.valid = false;
}

// The damaged file that could not be moved aside, told once: every read finds it again.
struct ToldDamage {
    std::mutex lock;
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed {};
    off_t size = -1;
};

ToldDamage& toldDamage() {
    static ToldDamage told;
    return told;
}

// Whether the damage of the file `info` describes is told for the first time.
bool firstTellingOf(const struct stat& info) {
    ToldDamage& told = toldDamage();
    const std::lock_guard locked(told.lock);
    if (told.device == info.st_dev && told.inode == info.st_ino && told.size == info.st_size &&
        told.changed.tv_sec == info.st_mtim.tv_sec && told.changed.tv_nsec == info.st_mtim.tv_nsec)
        return false;
    told.device = info.st_dev;
    told.inode = info.st_ino;
    told.size = info.st_size;
    told.changed = info.st_mtim;
    return true;
}

// A settings file that is not one: moved aside under a name of its own and told, and the settings
// start again from their defaults. Where it cannot be moved, it stays, nothing is written over it
// (the failure says why) and it is told once.
StoredSettings setDamagedFileAside(const QString& path, const QString& why) {
    static std::mutex moving;
    const std::lock_guard locked(moving);
    StoredSettings stored;
    struct stat info {};
    // Another thread's read may have moved it already.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return stored;
    const KeptCopy kept = moveDamagedFileAside(path);
    if (!kept.failure) {
        // The defaults, in a file: with none at all the INI file of before the settings file would
        // be read again, and settings the user has long changed would come back. Failing that, the
        // copy just kept tells the next start the same.
        if (const auto empty = encodeSettings({})) (void)safeWrite(path, *empty);
        tellDamagedState(QStringLiteral("The settings could not be read: %1. The file is kept as \u201C%2\u201D, and "
                                        "the settings start again from their defaults.")
                             .arg(why, kept.path));
        return stored;
    }
    stored.failure = QStringLiteral("The settings file could not be read (%1) nor kept aside (%2)").arg(why, *kept.failure);
    if (firstTellingOf(info))
        tellDamagedState(QStringLiteral("The settings could not be read: %1. The file \u201C%2\u201D is left as it is "
                                        "(it could not be kept aside: %3), and no setting is saved until it is moved.")
                             .arg(why, path, *kept.failure));
    return stored;
}

// What a save killed half-way left beside the settings file.
void removeSaveLeftovers(const QString& path) {
    const QFileInfo file(path);
    removeAtomicWriteLeftovers(file.path(), file.fileName());
}

// At the first read of a run, before any save.
void tidySettingsFolder(const QString& path) {
    static std::once_flag tidied;
    std::call_once(tidied, [&] { removeSaveLeftovers(path); });
}

// Whether a settings file was there before: a copy of one kept aside as damaged is beside it.
bool settingsFileWasKeptAside(const QString& path) {
    const QFileInfo file(path);
    return !QDir(file.path())
                .entryList({file.fileName() + QStringLiteral(".damaged*")}, QDir::AllEntries | QDir::Hidden | QDir::System)
                .isEmpty();
}

StoredSettings readFromDisk(const QString& path) {
    StoredSettings stored;
    if (!itemExists(path)) {
        // The INI file only while there never was a settings file: never in place of one that was
        // moved aside as damaged, whose values were long newer.
        const QString former = formerSettingsFilePath();
        if (!isRegularFile(former) || settingsFileWasKeptAside(path)) {
            keepSettings(path, {}, stored.values);
            return stored;
        }
        const QSettings settings(former, QSettings::NativeFormat);
        for (const QString& key : settings.allKeys()) stored.values.insert(key, settings.value(key));
        keepSettings(path, {}, stored.values);
        return stored;
    }
    // Opened without waiting: a pipe at the path would otherwise hold the start for ever, with
    // no window to tell why. Only a regular file (a link to one too) is a settings file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        stored.failure = QString::fromLocal8Bit(std::strerror(errno));
        return stored;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        stored.failure = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return stored;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return setDamagedFileAside(path, QStringLiteral("it is not a regular file"));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        stored.failure = file.errorString();
        ::close(fd);
        return stored;
    }
    // Refused by its size before any of it is read.
    if (file.size() > kLargestSettingsFile) {
        file.close();
        return setDamagedFileAside(path, tooLarge());
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        stored.failure = file.errorString();
        return stored;
    }
    file.close();
    DecodedSettings decoded = decodeSettings(text);
    if (decoded.refusal) return setDamagedFileAside(path, *decoded.refusal);
    stored.values = std::move(decoded.values);
    // As it was when opened: a file written over since is not the one read, and is read again.
    keepSettings(path, identityOf(info), stored.values);
    return stored;
}

StoredSettings readStoredSettings() {
    const QString path = settingsFilePath();
    tidySettingsFolder(path);
    if (auto values = keptValues(path)) return {std::move(*values), {}};
    return readFromDisk(path);
}

// The time the file at `path` was last changed, if it is there.
std::optional<timespec> changeTime(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return info.st_mtim;
}

// The kernel stamps a written file with the time of its last clock tick, so two changes made
// within one tick can carry the same time, and QSettings (the tests read the file through it) reads
// the file again only when its time or size changed: a change of the same size would go unseen.
// The new file takes the precise time instead, at least a millisecond (QFileInfo's precision) after
// the file it replaced. Failing to set it loses nothing but that.
void stampAfter(const QString& path, const std::optional<timespec>& replaced) {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (replaced) {
        timespec least = *replaced;
        least.tv_nsec += 1'000'000;
        if (least.tv_nsec >= 1'000'000'000) {
            least.tv_nsec -= 1'000'000'000;
            ++least.tv_sec;
        }
        if (now.tv_sec < least.tv_sec || (now.tv_sec == least.tv_sec && now.tv_nsec < least.tv_nsec)) now = least;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, now};
    (void)::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

} // namespace

QString settingsFilePath() {
    // Asked at every read. A QSettings of the file's own format, made to ask it, would read and
    // parse all of the file first (a second parse of megabytes before the first frame): the path
    // is the INI file's, whose QSettings reads only that small file, with the file's own ending.
    // It follows only the application's names.
    static std::mutex lock;
    static QString organization, application, path;
    const std::lock_guard locked(lock);
    const QString org = QCoreApplication::organizationName();
    const QString app = QCoreApplication::applicationName();
    if (path.isEmpty() || org != organization || app != application) {
        path = formerSettingsFilePath();
        path.chop(qsizetype(std::strlen("conf")));
        path += QStringLiteral("json");
        organization = org;
        application = app;
    }
    return path;
}

QString formerSettingsFilePath() {
    // Qt's native format, its INI text under the name ".conf".
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                     QCoreApplication::applicationName())
        .fileName();
}

namespace {

struct SaveFailures {
    std::mutex lock;
    std::optional<QString> told;    // the reason of the failures in a row told already
    std::optional<QString> untold;  // the notice the window has not taken yet
    std::optional<QString> lasting; // while changes are not being saved, what the window keeps up
    std::function<void()> listener;
    std::function<void()> stateListener;
};

SaveFailures& saveFailures() {
    static SaveFailures failures;
    return failures;
}

// A change that could not be saved is told, once for failures in a row of one reason.
void tellSaveFailure(const QString& path, QString reason) {
    qWarning("Couldn't save settings: %s", qPrintable(reason));
    if (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
    SaveFailures& failures = saveFailures();
    std::function<void()> listener;
    std::function<void()> stateListener;
    {
        const std::lock_guard locked(failures.lock);
        if (failures.told == reason) return;
        failures.told = reason;
        failures.untold = QStringLiteral("The change could not be written to \u201C%1\u201D: %2. It holds until Ostrel "
                                         "quits; the next start shows the settings as they were last saved.")
                              .arg(path, reason);
        failures.lasting = QStringLiteral("Settings are not being saved: \u201C%1\u201D cannot be written (%2). Changes "
                                          "hold until Ostrel quits.")
                               .arg(path, reason);
        listener = failures.listener;
        stateListener = failures.stateListener;
    }
    if (listener) listener();
    if (stateListener) stateListener();
}

void saveSucceeded() {
    SaveFailures& failures = saveFailures();
    std::function<void()> stateListener;
    {
        const std::lock_guard locked(failures.lock);
        failures.told.reset();
        if (!failures.lasting) return;
        failures.lasting.reset();
        stateListener = failures.stateListener;
    }
    if (stateListener) stateListener();
}

} // namespace

std::optional<QString> takeSettingsSaveFailure() {
    SaveFailures& failures = saveFailures();
    const std::lock_guard locked(failures.lock);
    return std::exchange(failures.untold, std::nullopt);
}

void setSettingsSaveFailureListener(std::function<void()> listener) {
    SaveFailures& failures = saveFailures();
    const std::lock_guard locked(failures.lock);
    failures.listener = std::move(listener);
}

std::optional<QString> settingsNotBeingSaved() {
    SaveFailures& failures = saveFailures();
    const std::lock_guard locked(failures.lock);
    return failures.lasting;
}

void setSettingsSaveStateListener(std::function<void()> listener) {
    SaveFailures& failures = saveFailures();
    const std::lock_guard locked(failures.lock);
    failures.stateListener = std::move(listener);
}

std::optional<QString> storeSetting(const QString& key, const QVariant& value) {
    StoredSettings stored = readStoredSettings();
    const QString path = settingsFilePath();
    auto failed = [&path](const QString& reason) {
        tellSaveFailure(path, reason);
        return std::optional<QString>(reason);
    };
    // Written over, a file that cannot be read would lose what it holds (a damaged one was moved
    // aside as it was read).
    if (stored.failure) return failed(*stored.failure);
    stored.values.insert(key, value);
    const auto text = encodeSettings(stored.values);
    if (!text) return failed(QStringLiteral("The settings could not be written as JSON."));
    (void)QDir().mkpath(QFileInfo(path).path());
    removeSaveLeftovers(path);
    const auto replaced = changeTime(path);
    if (auto failure = safeWrite(path, *text)) return failed(*failure);
    stampAfter(path, replaced);
    keepSettings(path, identityAt(path), stored.values);
    saveSucceeded();
    return std::nullopt;
}

std::optional<QByteArray> settingAsJson(const QVariant& value) {
    JsonWriter out;
    writeSetting(out, value, 0, false);
    return out.take();
}

std::optional<QVariant> readSetting(const QString& key) {
    const StoredSettings stored = readStoredSettings();
    const auto found = stored.values.constFind(key);
    if (found == stored.values.cend()) return std::nullopt;
    return *found;
}

} // namespace ostrel
