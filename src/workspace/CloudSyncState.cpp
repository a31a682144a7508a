#include "workspace/CloudSyncState.h"

#include "storage/LocalItems.h"
#include "storage/SafeFileWriter.h"
#include "workflow/model/WorkflowFileError.h"

#include <QFile>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

using nlohmann::json;

// Thrown inside the decoder only; any defect means the whole file is disregarded.
struct Unreadable {};

const json& member(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw Unreadable{};
    return *it;
}

QString text(const json& value) {
    if (!value.is_string()) throw Unreadable{};
    return QString::fromStdString(value.get<std::string>());
}

QDateTime date(const json& value) {
    auto parsed = parseSyncDate(text(value));
    if (!parsed) throw Unreadable{};
    return *parsed;
}

QUuid uuid(const json& value) {
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString t = text(value);
    if (!form.match(t).hasMatch()) throw Unreadable{};
    return QUuid::fromString(t);
}

const json& object(const json& value) {
    if (!value.is_object()) throw Unreadable{};
    return value;
}

// An optional field may be missing or null.
const json* optionalMember(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

CloudSyncState decode(const json& root) {
    object(root);
    CloudSyncState state;
    for (const auto& [name, value] : object(member(root, "entries")).items()) {
        object(value);
        state.entries[QString::fromStdString(name)] = CloudSyncEntry{
            text(member(value, "driveFileId")),
            date(member(value, "lastDriveModifiedTime")),
            date(member(value, "lastLocalModifiedAt")),
        };
    }
    if (const json* v = optionalMember(root, "lastSyncAt")) state.lastSyncAt = date(*v);
    const json& conflicts = member(root, "pendingConflicts");
    if (!conflicts.is_array()) throw Unreadable{};
    for (const json& value : conflicts) {
        object(value);
        state.pendingConflicts.append(SyncConflict{
            uuid(member(value, "id")),
            text(member(value, "localName")),
            text(member(value, "driveFileId")),
            date(member(value, "localModifiedAt")),
            date(member(value, "remoteModifiedAt")),
        });
    }
    if (const json* v = optionalMember(root, "targetFolderId")) state.targetFolderId = text(*v);
    for (const auto& [name, value] : object(member(root, "tombstones")).items()) {
        object(value);
        state.tombstones[QString::fromStdString(name)] = CloudSyncTombstone{
            text(member(value, "driveFileId")),
            date(member(value, "deletedAt")),
        };
    }
    return state;
}

} // namespace

const QString& cloudSyncStateFileName() {
    static const QString name = QStringLiteral(".cloud-sync-v2.json");
    return name;
}

QString syncDateText(const QDateTime& time) {
    const QDateTime utc = time.toUTC();
    const QDateTime whole = utc.addMSecs(-utc.time().msec());
    return whole.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> parseSyncDate(const QString& text) {
    // ASCII digits only: a locale's own digits are no date of this file.
    static const QRegularExpression form(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(Z|([+-])([0-9]{2}):([0-9]{2}))$"));
    const auto m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime clock(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!day.isValid() || !clock.isValid()) return std::nullopt;
    QDateTime result(day, clock, Qt::UTC);
    if (m.captured(7) != QLatin1String("Z")) {
        const int hours = m.captured(9).toInt();
        const int minutes = m.captured(10).toInt();
        if (hours > 23 || minutes > 59) return std::nullopt;
        const int offset = (hours * 60 + minutes) * 60;
        result = result.addSecs(m.captured(8) == QLatin1String("+") ? -offset : offset);
    }
    return result;
}

QByteArray encodeSyncState(const CloudSyncState& state) {
    // nlohmann's object keeps its keys sorted, which is the order the file promises.
    json root = json::object();
    json entries = json::object();
    for (const auto& [name, entry] : state.entries) {
        entries[utf8(name)] = json{
            {"driveFileId", utf8(entry.driveFileId)},
            {"lastDriveModifiedTime", utf8(syncDateText(entry.lastDriveModifiedTime))},
            {"lastLocalModifiedAt", utf8(syncDateText(entry.lastLocalModifiedAt))},
        };
    }
    root["entries"] = std::move(entries);
    if (state.lastSyncAt) root["lastSyncAt"] = utf8(syncDateText(*state.lastSyncAt));
    json conflicts = json::array();
    for (const SyncConflict& c : state.pendingConflicts) {
        conflicts.push_back(json{
            {"driveFileId", utf8(c.driveFileId)},
            {"id", utf8(uuidText(c.id))},
            {"localModifiedAt", utf8(syncDateText(c.localModifiedAt))},
            {"localName", utf8(c.localName)},
            {"remoteModifiedAt", utf8(syncDateText(c.remoteModifiedAt))},
        });
    }
    root["pendingConflicts"] = std::move(conflicts);
    if (state.targetFolderId) root["targetFolderId"] = utf8(*state.targetFolderId);
    json tombstones = json::object();
    for (const auto& [name, tombstone] : state.tombstones) {
        tombstones[utf8(name)] = json{
            {"deletedAt", utf8(syncDateText(tombstone.deletedAt))},
            {"driveFileId", utf8(tombstone.driveFileId)},
        };
    }
    root["tombstones"] = std::move(tombstones);
    return QByteArray::fromStdString(root.dump(2));
}

std::optional<CloudSyncState> decodeSyncState(const QByteArray& text) {
    try {
        const json root = json::parse(text.constBegin(), text.constEnd());
        return decode(root);
    } catch (const Unreadable&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

CloudSyncState loadSyncState(const QString& path) {
    // A pipe or device under the file's name would block the read or never end.
    if (!isRegularFile(path)) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return decodeSyncState(file.readAll()).value_or(CloudSyncState{});
}

rx::Result<rx::Unit> saveSyncState(const CloudSyncState& state, const QString& path) {
    if (const auto failure = safeWrite(path, encodeSyncState(state)))
        return workflowFileWriteError(QStringLiteral("write"), path, *failure);
    return rx::Unit{};
}

} // namespace ostrel
