#pragma once

// Small state records live in the settings file (storage/SettingsFile.h) as JSON text under their
// own versioned keys. These two helpers are the only place that knows how a record is kept there.

#include "storage/SettingsFile.h"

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

} // namespace ostrel
