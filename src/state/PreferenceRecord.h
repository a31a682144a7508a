#pragma once

// Small state records live in the settings file (storage/SettingsFile.h) as JSON text under their
// own versioned keys. These helpers are the only place that knows how a record is kept there.
//
// A record is a JSON object. One that is stored but cannot be read (not text, not JSON, not an
// object, or, as its reader finds, not holding what it must) is damaged: its text is copied to a
// file of its own beside the settings file ("<key>.damaged", "-2", ...) and the user is told
// (storage/DamagedState.h). The record itself is left where it is: only the next save replaces
// it, and a start before that finds the copy already made and tells nothing new.

#include "storage/JsonRecord.h"
#include "storage/SettingsFile.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace ostrel {

// The JSON object stored under `key`; none when the key is absent or the record is damaged.
std::optional<JsonDocument> loadPreferenceRecord(const QString& key);

// Keeps and tells the record under `key` as damaged, `why` saying how ("it is not a JSON object"):
// for a reader that finds a record it cannot use after loadPreferenceRecord read it.
void keepDamagedPreferenceRecord(const QString& key, const QString& why);

// Writes the record `record` holds as compact JSON text under `key` (storeSetting), replacing the
// previous value. Returns false, and leaves the stored value untouched, when the record could not
// be written whole (a real that is not finite) or the settings file cannot be written.
bool savePreferenceRecord(const QString& key, JsonWriter& record);

} // namespace ostrel
