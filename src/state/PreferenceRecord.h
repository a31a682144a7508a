#pragma once

// Small state records live in the preference store (QSettings) as JSON text under their own
// versioned keys. These two helpers are the only place that knows how a record is kept there.

#include <nlohmann/json.hpp>

#include <QString>
#include <QVariant>

#include <optional>

namespace ostrel {

// The JSON stored under `key`; none when the key is absent, holds something that is not text,
// or is not valid JSON. A damaged record is left where it is: only the next save replaces it.
std::optional<nlohmann::json> loadPreferenceRecord(const QString& key);

// Writes `record` as compact JSON text under `key` (storeSetting), keys in the record's own order,
// replacing the previous value. Returns false, and leaves the stored value untouched, when the
// record cannot be encoded or the settings file cannot be written.
bool savePreferenceRecord(const QString& key, const nlohmann::ordered_json& record);

// Sets `key` to `value` in the application's settings and writes the settings file at once;
// nothing on success, else the reason. The file is written by Qt, whose last flush can fail
// unseen and leave a cut file in place of a whole one: the file is read back, and where it is
// not whole the last good file is put back (it is kept under a second name for the length of the
// write, which takes no space), so a full disk never costs the settings already stored.
std::optional<QString> storeSetting(const QString& key, const QVariant& value);

// The value stored under `key`; none when there is none. Every read of the application's settings
// goes through here: Qt keeps a change whose write it saw fail and writes it, unchecked, when the
// next QSettings is made anywhere, so after such a failure the read is made inside the same checked
// write as storeSetting's.
std::optional<QVariant> readSetting(const QString& key);

} // namespace ostrel
