#include "storage/SettingsFile.h"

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
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace ostrel {

namespace {

void writeSetting(JsonWriter& out, const QVariant& value) {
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
    case QMetaType::QByteArray: out.text(QString::fromUtf8(value.toByteArray())); break;
    case QMetaType::QDateTime: out.text(value.toDateTime().toUTC().toString(Qt::ISODateWithMs)); break;
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        out.beginArray();
        for (const QVariant& item : value.toList()) writeSetting(out, item);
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
            writeSetting(out, *item);
        }
        out.endObject();
        break;
    }
    default: out.text(value.toString()); break;
    }
}

// A whole number reads as unsigned unless it is negative, as the settings always read.
QVariant settingFromJson(const JsonValue& json) {
    switch (json.GetType()) {
    case rapidjson::kFalseType:
    case rapidjson::kTrueType: return json.GetBool();
    case rapidjson::kNumberType:
        if (json.IsUint64()) return QVariant::fromValue(qulonglong(json.GetUint64()));
        if (json.IsInt64()) return QVariant::fromValue(qlonglong(json.GetInt64()));
        return json.GetDouble();
    case rapidjson::kStringType: return jsonText(json);
    case rapidjson::kArrayType: {
        QVariantList list;
        for (const JsonValue& item : json.GetArray()) list.append(settingFromJson(item));
        return list;
    }
    case rapidjson::kObjectType: {
        // A name given twice keeps its last value.
        QVariantMap map;
        for (const auto& member : json.GetObject()) map.insert(jsonText(member.name), settingFromJson(member.value));
        return map;
    }
    default: return QVariant();
    }
}

// The settings as the file's text; none when a value holds text that is not UTF-8 or a real that
// is not finite.
std::optional<QByteArray> encodeSettings(const QVariantMap& values) {
    JsonWriter out(JsonLayout::pretty);
    writeSetting(out, values);
    auto text = out.take();
    if (text) text->append('\n');
    return text;
}

// The settings in the file's text; none when it is not one JSON object.
std::optional<QVariantMap> decodeSettings(const QByteArray& text) {
    JsonDocument document;
    if (parseJson(text, document) || !document.IsObject()) return std::nullopt;
    return settingFromJson(document).toMap();
}

bool readSettingsDevice(QIODevice& device, QSettings::SettingsMap& map) {
    const auto values = decodeSettings(device.readAll());
    if (!values) return false;
    map = *values;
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
    std::optional<QString> failure; // the file is there and cannot be read
    bool damaged = false;           // the file is there and is not a settings object
};

StoredSettings readStoredSettings() {
    StoredSettings stored;
    const QString path = settingsFilePath();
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
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        stored.failure = file.errorString();
        return stored;
    }
    if (auto values = decodeSettings(text)) stored.values = std::move(*values);
    else stored.damaged = true;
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
    // Written over, a file that cannot be read would lose what it holds.
    if (stored.failure) return failed(*stored.failure);
    if (stored.damaged) {
        // Kept for the user beside the new one: nothing here can read it.
        const QString aside = path + QStringLiteral(".damaged");
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
            return failed(QString::fromLocal8Bit(std::strerror(errno)));
        qWarning("The settings file was not readable and is kept as %s", qPrintable(aside));
    }
    stored.values.insert(key, value);
    const auto text = encodeSettings(stored.values);
    if (!text) return failed(QStringLiteral("The settings could not be written as JSON."));
    (void)QDir().mkpath(QFileInfo(path).path());
    const auto replaced = changeTime(path);
    if (auto failure = safeWrite(path, *text)) return failed(*failure);
    stampAfter(path, replaced);
    return std::nullopt;
}

std::optional<QVariant> readSetting(const QString& key) {
    const StoredSettings stored = readStoredSettings();
    const auto found = stored.values.constFind(key);
    if (found == stored.values.cend()) return std::nullopt;
    return *found;
}

} // namespace ostrel
