/*
 * Turns the sync state into JSON text and back, and loads and saves that text as a file. Reading
 * runs from loadSyncState through decodeSyncState to decode, whose small readers throw Unreadable
 * at the first defect; decodeSyncState turns that into no value, and loadSyncState turns no value
 * into the empty state. For writing, saveSyncState takes its text from encodeSyncState, which
 * fixes the order of the keys. Both directions share one date form, kept by syncDateText and
 * parseSyncDate.
 */
#include "workspace/CloudSyncState.h"

#include "storage/JsonRecord.h"
#include "storage/LocalItems.h"
#include "storage/SafeFileWriter.h"
#include "workflow/model/WorkflowFileError.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace ostrel {
namespace {

// Thrown inside the decoder only; any defect means the whole file is disregarded.
struct Unreadable {};

const JsonValue& object(const JsonValue& value) {
    if (!value.IsObject()) throw Unreadable{};
    return value;
}

// The reference points into the parsed document, so it is good only as long as that lives. The
// type of `object` is not checked here; the callers pass it through object() first.
const JsonValue& member(const JsonValue& object, const char* key) {
    const JsonValue* value = jsonMember(object, key);
    if (!value) throw Unreadable{};
    return *value;
}

QString text(const JsonValue& value) {
    if (!value.IsString()) throw Unreadable{};
    return jsonText(value);
}

QDateTime date(const JsonValue& value) {
    auto parsed = parseSyncDate(text(value));
    if (!parsed) throw Unreadable{};
    return *parsed;
}

// QUuid::fromString also takes other spellings, such as one in braces, and answers bad text with a
// null id instead of a failure, so the pattern has to decide first.
QUuid uuid(const JsonValue& value) {
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString t = text(value);
    if (!form.match(t).hasMatch()) throw Unreadable{};
    return QUuid::fromString(t);
}

// Each member of an object, named; a name given twice keeps its last value.
template <class Read>
void eachMember(const JsonValue& value, Read read) {
    for (const auto& m : object(value).GetObject()) {
        const std::string_view name(m.name.GetString(), m.name.GetStringLength());
        // Addresses are compared, not contents: of two members with one name only the one
        // jsonMember finds is read, and a defect in the other goes unnoticed.
        if (jsonMember(value, name) == &m.value) read(jsonText(m.name), m.value);
    }
}

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

CloudSyncState decode(const JsonValue& root) {
    object(root);
    CloudSyncState state;
    eachMember(member(root, "entries"), [&](const QString& name, const JsonValue& value) {
        object(value);
        // The fields are filled by position, so their order here must stay that of the struct; two
        // swapped dates would still compile.
        state.entries[name] = CloudSyncEntry{
            text(member(value, "driveFileId")),
            date(member(value, "lastDriveModifiedTime")),
            date(member(value, "lastLocalModifiedAt")),
        };
    });
    // Absence leaves the field unset, but a date that is present and malformed still rejects the
    // whole file.
    if (const JsonValue* v = jsonOptionalMember(root, "lastSyncAt")) state.lastSyncAt = date(*v);
    const JsonValue& conflicts = member(root, "pendingConflicts");
    if (!conflicts.IsArray()) throw Unreadable{};
    for (const JsonValue& value : conflicts.GetArray()) {
        object(value);
        state.pendingConflicts.append(SyncConflict{
            uuid(member(value, "id")),
            text(member(value, "localName")),
            text(member(value, "driveFileId")),
            date(member(value, "localModifiedAt")),
            date(member(value, "remoteModifiedAt")),
        });
    }
    if (const JsonValue* v = jsonOptionalMember(root, "targetFolderId")) state.targetFolderId = text(*v);
    eachMember(member(root, "tombstones"), [&](const QString& name, const JsonValue& value) {
        object(value);
        state.tombstones[name] = CloudSyncTombstone{
            text(member(value, "driveFileId")),
            date(member(value, "deletedAt")),
        };
    });
    return state;
}

// The items of a map keyed by file name in the order of the names' UTF-8 bytes, the file's order
// since its first version (std::map orders QString by UTF-16 units, which differs beyond U+FFFF).
template <class Item>
std::vector<std::pair<QByteArray, const Item*>> byUtf8Name(const std::map<QString, Item>& items) {
    // The pointers refer to the map's own items, so the list must not outlive the map.
    std::vector<std::pair<QByteArray, const Item*>> sorted;
    sorted.reserve(items.size());
    for (const auto& [name, item] : items) sorted.emplace_back(name.toUtf8(), &item);
    // QByteArray compares byte by byte: U+FF5E (EF BD 9E) comes before U+1F600 (F0 9F 98 80),
    // whereas in UTF-16 the surrogate D83D would put the second one first.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return sorted;
}

} // namespace

const QString& cloudSyncStateFileName() {
    static const QString name = QStringLiteral(".cloud-sync-v2.json");
    return name;
}

// Milliseconds are cut off, not rounded: 05:06:07.900 is written as 05:06:07. A date read back can
// thus lie up to 999 ms before the one saved. An invalid time gives an empty text, which
// parseSyncDate refuses, so the state must hold valid dates to be readable again.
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
    // The pattern checks digits only; 2025-02-30 or 24:00:00 gets this far and is refused here.
    if (!day.isValid() || !clock.isValid()) return std::nullopt;
    QDateTime result(day, clock, Qt::UTC);
    if (m.captured(7) != QLatin1String("Z")) {
        const int hours = m.captured(9).toInt();
        const int minutes = m.captured(10).toInt();
        if (hours > 23 || minutes > 59) return std::nullopt;
        // For "2025-03-04T05:06:07+02:00" the offset is (2 * 60 + 0) * 60 = 7200 seconds; a clock
        // ahead of UTC has it subtracted, giving 03:06:07 UTC.
        const int offset = (hours * 60 + minutes) * 60;
        result = result.addSecs(m.captured(8) == QLatin1String("+") ? -offset : offset);
    }
    return result;
}

QByteArray encodeSyncState(const CloudSyncState& state) {
    // Every object's keys are written in sorted order, which is the order the file promises.
    JsonWriter out(JsonLayout::pretty);
    out.beginObject().key("entries").beginObject();
    for (const auto& [name, entry] : byUtf8Name(state.entries)) {
        out.key(std::string_view(name.constData(), size_t(name.size())))
            .beginObject()
            .member("driveFileId", entry->driveFileId)
            .member("lastDriveModifiedTime", syncDateText(entry->lastDriveModifiedTime))
            .member("lastLocalModifiedAt", syncDateText(entry->lastLocalModifiedAt))
            .endObject();
    }
    out.endObject();
    if (state.lastSyncAt) out.member("lastSyncAt", syncDateText(*state.lastSyncAt));
    out.key("pendingConflicts").beginArray();
    for (const SyncConflict& c : state.pendingConflicts) {
        out.beginObject()
            .member("driveFileId", c.driveFileId)
            .member("id", uuidText(c.id))
            .member("localModifiedAt", syncDateText(c.localModifiedAt))
            .member("localName", c.localName)
            .member("remoteModifiedAt", syncDateText(c.remoteModifiedAt))
            .endObject();
    }
    out.endArray();
    if (state.targetFolderId) out.member("targetFolderId", *state.targetFolderId);
    out.key("tombstones").beginObject();
    for (const auto& [name, tombstone] : byUtf8Name(state.tombstones)) {
        out.key(std::string_view(name.constData(), size_t(name.size())))
            .beginObject()
            .member("deletedAt", syncDateText(tombstone->deletedAt))
            .member("driveFileId", tombstone->driveFileId)
            .endObject();
    }
    out.endObject().endObject();
    // Nothing in the state is a real, so the text is always whole.
    return out.take().value_or(QByteArray());
}

std::optional<CloudSyncState> decodeSyncState(const QByteArray& text) {
    JsonDocument root;
    // parseJson answers with its failure, so a result here means the text could not be parsed.
    if (parseJson(text, root)) return std::nullopt;
    try {
        return decode(root);
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

// A missing, unreadable or defective file gives the same empty state, so the caller cannot tell
// these cases apart.
CloudSyncState loadSyncState(const QString& path) {
    // A pipe or device under the file's name would block the read or never end.
    if (!isRegularFile(path)) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return decodeSyncState(file.readAll()).value_or(CloudSyncState{});
}

rx::Result<rx::Unit> saveSyncState(const CloudSyncState& state, const QString& path) {
    // safeWrite returns something only on failure, which is passed on with the operation and the
    // path.
    if (const auto failure = safeWrite(path, encodeSyncState(state)))
        return workflowFileWriteError(QStringLiteral("write"), path, *failure);
    return rx::Unit{};
}

} // namespace ostrel
