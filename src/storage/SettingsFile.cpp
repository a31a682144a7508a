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

bool writeSettingsDevice(QIODevice& device, const QSettings::SettingsMap& map) {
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

StoredSettings readStoredSettings() {
    StoredSettings stored;
    const QString path = settingsFilePath();
    tidySettingsFolder(path);
    if (!itemExists(path)) {
        const QString former = formerSettingsFilePath();
        if (!isRegularFile(former)) return stored;
        const QSettings settings(former, QSettings::NativeFormat);
        for (const QString& key : settings.allKeys()) stored.values.insert(key, settings.value(key));
        return stored;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        stored.failure = file.errorString();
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
    return stored;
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
    return QSettings(settingsFormat(), QSettings::UserScope, QCoreApplication::organizationName(),
                     QCoreApplication::applicationName())
        .fileName();
}

QString formerSettingsFilePath() {
    // Qt's native format, its INI text under the name ".conf".
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                     QCoreApplication::applicationName())
        .fileName();
}

std::optional<QString> storeSetting(const QString& key, const QVariant& value) {
    StoredSettings stored = readStoredSettings();
    const QString path = settingsFilePath();
    auto failed = [](const QString& reason) {
        qWarning("Couldn't save settings: %s", qPrintable(reason));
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
