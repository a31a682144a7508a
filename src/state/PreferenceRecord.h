#pragma once

// Small state records live in the settings file (storage/SettingsFile.h) as JSON text under their
// own versioned keys. These two helpers are the only place that knows how a record is kept there.

#include "storage/JsonRecord.h"
#include "storage/SettingsFile.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace ostrel {

// The JSON stored under `key`; none when the key is absent, holds something that is not text,
// or is not valid JSON. A damaged record is left where it is: only the next save replaces it.
std::optional<JsonDocument> loadPreferenceRecord(const QString& key);

// Writes the record `record` holds as compact JSON text under `key` (storeSetting), replacing the
// previous value. Returns false, and leaves the stored value untouched, when the record could not
// be written whole (a real that is not finite) or the settings file cannot be written.
bool savePreferenceRecord(const QString& key, JsonWriter& record);

} // namespace ostrel
