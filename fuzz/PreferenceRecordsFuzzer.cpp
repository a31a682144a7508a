// The favourites, scanner filters and settings records: any bytes stored as the record's text.
// Each reads as a second JSON library (nlohmann/json) reads the same text, under the record's own
// rules (the favourites strictly, both lists of texts or nothing; the filters and settings key by
// key), and a record that does not read is copied whole beside the settings file and told, once.

#include "FuzzSupport.h"

#include "state/AppBloc.h"
#include "state/FavoritesStore.h"
#include "state/SettingsStore.h"
#include "storage/DamagedState.h"
#include "storage/JsonRecord.h"
#include "storage/SettingsFile.h"

#include <nlohmann/json.hpp>

#include <QFileInfo>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

using namespace ostrel;
using namespace ostrel::fuzz;
using Json = nlohmann::json;

namespace {

// The other library's reading: none where the text is not JSON as RFC 8259 has it. Where it
// takes a number beyond a double as infinity, the text is refused, as a number that cannot be
// held is.
std::optional<Json> oracleRead(const QByteArray& text) {
    // nlohmann/json's lexer takes a NUL byte for the end of the input, as a C string's; JSON has
    // no NUL byte outside a string's escapes, so a text holding one is not JSON.
    if (text.contains('\0')) return std::nullopt;
    Json value = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    std::vector<const Json*> open{&value};
    while (!open.empty()) {
        const Json* v = open.back();
        open.pop_back();
        if (v->is_number_float() && !std::isfinite(v->get<double>())) return std::nullopt;
        if (v->is_structured())
            for (const Json& item : *v) open.push_back(&item);
    }
    return value;
}

QString textOf(const Json& v) { return QString::fromStdString(v.get<std::string>()); }

std::optional<QSet<QString>> textSet(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return std::nullopt;
    QSet<QString> set;
    for (const Json& item : *it) {
        if (!item.is_string()) return std::nullopt;
        set.insert(textOf(item));
    }
    return set;
}

std::optional<FavoritesStore::State> expectedFavourites(const std::optional<Json>& record) {
    if (!record || !record->is_object()) return std::nullopt;
    auto devices = textSet(*record, "deviceMacs");
    auto workflows = textSet(*record, "workflowNames");
    if (!devices || !workflows) return std::nullopt;
    return FavoritesStore::State{*devices, *workflows};
}

AppFilters expectedFilters(const std::optional<Json>& record) {
    AppFilters f;
    if (!record || !record->is_object()) return f;
    const Json& o = *record;
    auto text = [&](const char* key, QString& field) {
        if (auto it = o.find(key); it != o.end() && it->is_string()) field = textOf(*it);
    };
    auto flag = [&](const char* key, bool& field) {
        if (auto it = o.find(key); it != o.end() && it->is_boolean()) field = it->get<bool>();
    };
    text("deviceName", f.deviceName);
    text("macAddress", f.macAddress);
    text("serviceUuid", f.serviceUuid);
    if (auto it = o.find("minRssi"); it != o.end() && it->is_number()) {
        // A whole number within an int, however written.
        const double v = it->get<double>();
        const bool whole = it->is_number_integer() ? true : v == std::trunc(v);
        if (it->is_number_integer() && !it->is_number_unsigned()) {
            const auto i = it->get<std::int64_t>();
            if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max()) f.minRssi = int(i);
        } else if (it->is_number_unsigned()) {
            const auto u = it->get<std::uint64_t>();
            if (u <= std::uint64_t(std::numeric_limits<int>::max())) f.minRssi = int(u);
        } else if (whole && v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) {
            f.minRssi = int(v);
        }
    }
    flag("onlyConnectable", f.onlyConnectable);
    flag("showOnlyNamed", f.showOnlyNamed);
    return f;
}

std::optional<SettingsStore::State> expectedSettings(const std::optional<Json>& record) {
    if (!record || !record->is_object()) return std::nullopt;
    const Json& o = *record;
    SettingsStore::State s;
    auto flag = [&](const char* key, bool& field) {
        if (auto it = o.find(key); it != o.end() && it->is_boolean()) field = it->get<bool>();
    };
    flag("autoReconnect", s.autoReconnect);
    flag("retryFailedConnections", s.retryFailedConnections);
    if (auto it = o.find("connectionTimeout"); it != o.end() && it->is_number()) s.connectionTimeout = it->get<double>();
    if (auto it = o.find("advertiseLocalName"); it != o.end() && it->is_string()) s.advertiseLocalName = textOf(*it);
    if (auto it = o.find("advertiseServiceUuids"); it != o.end() && it->is_array()) {
        QStringList uuids;
        bool allText = true;
        for (const Json& item : *it) {
            if (!item.is_string()) {
                allText = false;
                break;
            }
            uuids.append(textOf(item));
        }
        if (allText) s.advertiseServiceUuids = uuids;
    }
    if (auto it = o.find("appearance"); it != o.end() && it->is_string())
        if (auto a = appAppearanceFromRaw(textOf(*it))) s.appearance = *a;
    flag("autoSyncEnabled", s.autoSyncEnabled);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Sandbox& sandbox = settingsSandbox();
    const QString folder = QFileInfo(settingsFilePath()).path();
    OSTREL_FUZZ_CHECK(folder.startsWith(sandbox.root()), folder);
    QDir(folder).removeRecursively();
    (void)takeDamagedStateNotices();

    // The record's text is stored as the program stores it: as text, so only UTF-8 can be.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString stored = QString::fromUtf8(bytes);
    const QByteArray text = stored.toUtf8();
    const std::optional<Json> oracle = oracleRead(text);

    struct Record {
        QString key;
        bool damaged; // what the oracle makes of it
        std::function<void()> check;
    };
    const auto favourites = expectedFavourites(oracle);
    const auto settings = expectedSettings(oracle);
    const Record records[] = {
        {FavoritesStore::kPreferenceKey, !favourites,
         [&] {
             const auto read = FavoritesStore::loadFavorites();
             OSTREL_FUZZ_CHECK(read == favourites, QString::fromUtf8(text));
         }},
        {AppBloc::kFiltersPreferenceKey, !oracle || !oracle->is_object(),
         [&] { OSTREL_FUZZ_CHECK(AppBloc::loadFilters() == expectedFilters(oracle), QString::fromUtf8(text)); }},
        {SettingsStore::kPreferenceKey, !settings,
         [&] { OSTREL_FUZZ_CHECK(SettingsStore::loadSettings() == settings, QString::fromUtf8(text)); }},
    };
    for (const Record& record : records) {
        OSTREL_FUZZ_CHECK(!storeSetting(record.key, stored), record.key);
        record.check();
        const QStringList notices = takeDamagedStateNotices();
        const QString copy = folder + u'/' + record.key + QStringLiteral(".damaged");
        if (record.damaged) {
            OSTREL_FUZZ_CHECK(bytesAt(copy) == text, record.key + u' ' + QString::fromUtf8(text));
            OSTREL_FUZZ_CHECK(notices.size() == 1 && notices[0].contains(copy), notices.join(u'\n'));
            // Read again: the same copy, nothing told.
            record.check();
            OSTREL_FUZZ_CHECK(takeDamagedStateNotices().isEmpty(), record.key);
            OSTREL_FUZZ_CHECK(!QFileInfo::exists(copy + QStringLiteral("-2")), record.key);
        } else {
            OSTREL_FUZZ_CHECK(notices.isEmpty(), notices.join(u'\n'));
            OSTREL_FUZZ_CHECK(!QFileInfo::exists(copy), record.key);
        }
    }
    return 0;
}
