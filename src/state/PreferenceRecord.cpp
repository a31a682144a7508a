/*
 * Loads and saves preference records, each a JSON object stored as text under its key. A stored
 * value that cannot be used is passed to `keepDamaged`, which has its bytes copied to the settings
 * file's folder and reports the loss; the caller then gets no record. Callers that find a fault
 * inside a well-formed object reach the same path through `keepDamagedPreferenceRecord`.
 */
#include "state/PreferenceRecord.h"

#include "storage/DamagedState.h"

#include <QFileInfo>
#include <QVariant>

namespace ostrel {

namespace {

struct RecordNames {
    QString what;  // what could not be read, as the user knows it
    QString until; // what the program does without it
};

// The parts are set into the sentences of `keepDamaged`: `what` opens the message, and `until`
// follows a semicolon, so it starts in lower case and has no full stop. A key not listed here gets
// the general wording with the key itself.
RecordNames namesOf(const QString& key) {
    if (key == QLatin1String("OstrelMac.settings.v1"))
        return {QStringLiteral("The connection, advertising and appearance settings"),
                QStringLiteral("they start from their defaults")};
    if (key == QLatin1String("OstrelMac.favorites.v1"))
        return {QStringLiteral("The favourite devices and workflows"),
                QStringLiteral("none is marked until the next mark replaces them")};
    if (key == QLatin1String("OstrelMac.filters.v1"))
        return {QStringLiteral("The scanner's filters"), QStringLiteral("they start from their defaults")};
    if (key == QLatin1String("OstrelMac.recentWorkflows.v1"))
        return {QStringLiteral("The list of recent workflows"),
                QStringLiteral("it starts again with the next workflow opened")};
    if (key == QLatin1String("OstrelMac.workflowPermissions.v1"))
        return {QStringLiteral("The decisions on workflow steps that reach outside the app"),
                QStringLiteral("each such step is asked about again before its next run")};
    return {QStringLiteral("The stored record \u201C%1\u201D").arg(key), QStringLiteral("it starts from its defaults")};
}

// The stored value's bytes: the text of a record, or a value of another kind as the file has it.
QByteArray storedBytes(const QVariant& stored) {
    switch (stored.typeId()) {
    case QMetaType::QString: return stored.toString().toUtf8();
    case QMetaType::QByteArray: return stored.toByteArray();
    default: return settingAsJson(stored).value_or(QByteArray());
    }
}

void keepDamaged(const QString& key, const QByteArray& bytes, const QString& why) {
    const RecordNames names = namesOf(key);
    const KeptBytes kept = keepDamagedBytes(QFileInfo(settingsFilePath()).path(), key, bytes);
    // A copy that was kept before goes to the program's log only; a new copy, or a failure to make
    // one, is announced through `tellDamagedState`.
    if (kept.failure) {
        // One `arg` call with all the texts fills the places in a single pass, so a "%1" inside a
        // reason or a path is left as it is.
        tellDamagedState(QStringLiteral("%1 could not be read: %2, and no copy of it could be kept (%3); %4.")
                             .arg(names.what, why, *kept.failure, names.until));
    } else if (kept.alreadyKept) {
        qWarning("%s could not be read: %s; its copy is kept as \u201C%s\u201D.", qPrintable(names.what),
                 qPrintable(why), qPrintable(kept.path));
    } else {
        tellDamagedState(QStringLiteral("%1 could not be read: %2. A copy is kept as \u201C%3\u201D; %4.")
                             .arg(names.what, why, kept.path, names.until));
    }
}

} // namespace

std::optional<JsonDocument> loadPreferenceRecord(const QString& key) {
    const std::optional<QVariant> stored = readSetting(key);
    // Nothing stored is not damage: no copy is made and nothing is reported.
    if (!stored) return std::nullopt;
    const QByteArray text = storedBytes(*stored);
    if (stored->typeId() != QMetaType::QString && stored->typeId() != QMetaType::QByteArray) {
        keepDamaged(key, text, QStringLiteral("it is not text"));
        return std::nullopt;
    }
    JsonDocument record;
    if (auto failure = parseJson(text, record)) {
        // `keepDamaged` continues the sentence after the reason with its own punctuation.
        failure->chop(1); // its full stop
        keepDamaged(key, text, *failure);
        return std::nullopt;
    }
    // Text such as "[]" is valid JSON but has no members to look up by key.
    if (!record.IsObject()) {
        keepDamaged(key, text, QStringLiteral("it is not a JSON object"));
        return std::nullopt;
    }
    return record;
}

void keepDamagedPreferenceRecord(const QString& key, const QString& why) {
    // Reads the setting again, so the copy holds the bytes as stored and not a rewritten form of
    // the parsed document.
    if (const std::optional<QVariant> stored = readSetting(key)) keepDamaged(key, storedBytes(*stored), why);
}

bool savePreferenceRecord(const QString& key, JsonWriter& record) {
    const auto text = record.take();
    // Without finished text nothing is stored, and the earlier record stays. `storeSetting`
    // returns a value that tests true on failure, hence the negation below.
    if (!text) return false;
    return !storeSetting(key, QString::fromUtf8(*text));
}

} // namespace ostrel
