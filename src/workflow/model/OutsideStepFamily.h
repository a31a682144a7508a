#pragma once

// The outside family: steps that reach beyond the application, to the network, files, the
// desktop and the location service.
//
// Everything the model knows of each kind, in one place: its settings with their defaults
// (`WorkflowStepConfig` holds them with every other family's, and `forEachField` below is this
// family's part of the record's one list of fields), then its entry: name, palette section, help,
// card and run-log texts. The entries are written against the whole record `Config`, which is
// complete only after every family's settings, so the registry builds them where it is.

#include "text/TextRules.h"
#include "workflow/model/MaskedUrlText.h"
#include "workflow/model/WorkflowStepFamily.h"
#include "workflow/model/WorkflowStepFields.h"
#include "workflow/model/WorkflowStepTexts.h"

namespace ostrel {

struct WorkflowOutsideStepFields {
    // HTTP Request.
    QString httpUrl;
    WorkflowHttpMethod httpMethod = WorkflowHttpMethod::post;
    QString httpHeaders;
    QString httpBody;
    QString httpStoreAs;
    double httpTimeoutSec = 15;

    // Append CSV and Save File.
    QString filePath;
    QString csvColumns;
    QString saveVariableName;
    bool saveAppend = false;

    // Notify Desktop.
    QString macNotifyTitle;
    QString macNotifyBody;
    bool macNotifySound = true;

    // GPS.
    WorkflowGPSMode gpsMode = WorkflowGPSMode::currentLocation;
    QString gpsManualLatitude;
    QString gpsManualLongitude;
    QString gpsOutputName = QStringLiteral("location");
    std::int64_t gpsPrecision = 6;
    static constexpr WorkflowFieldRange gpsPrecisionRange{0, 10};
    double gpsTimeoutSec = 10;

    static constexpr int fieldCount = 19;

    // Calls `visit` for every field above, in order, with the member as one of `Config`, the whole
    // record.
    template <class Config, class Visitor>
    static constexpr void forEachField(Visitor&& visit) {
        visit("httpUrl", configMember<Config>(&Config::httpUrl));
        visit("httpMethod", configMember<Config>(&Config::httpMethod));
        visit("httpHeaders", configMember<Config>(&Config::httpHeaders));
        visit("httpBody", configMember<Config>(&Config::httpBody));
        visit("httpStoreAs", configMember<Config>(&Config::httpStoreAs));
        visit("httpTimeoutSec", configMember<Config>(&Config::httpTimeoutSec));
        visit("filePath", configMember<Config>(&Config::filePath));
        visit("csvColumns", configMember<Config>(&Config::csvColumns));
        visit("saveVariableName", configMember<Config>(&Config::saveVariableName));
        visit("saveAppend", configMember<Config>(&Config::saveAppend));
        visit("macNotifyTitle", configMember<Config>(&Config::macNotifyTitle));
        visit("macNotifyBody", configMember<Config>(&Config::macNotifyBody));
        visit("macNotifySound", configMember<Config>(&Config::macNotifySound));
        visit("gpsMode", configMember<Config>(&Config::gpsMode));
        visit("gpsManualLatitude", configMember<Config>(&Config::gpsManualLatitude));
        visit("gpsManualLongitude", configMember<Config>(&Config::gpsManualLongitude));
        visit("gpsOutputName", configMember<Config>(&Config::gpsOutputName));
        visit("gpsPrecision", configMember<Config>(&Config::gpsPrecision));
        visit("gpsTimeoutSec", configMember<Config>(&Config::gpsTimeoutSec));
    }
};

namespace detail {

// appendCSV, saveToFile
template <class Config>
QString appendCSVSummary(const Config& c) {
    return orText(c.filePath, QStringLiteral("no path"));
}

// appendCSV, saveToFile
template <class Config>
std::optional<QString> appendCSVSubtitle(const Config& c) {
    return unlessEmpty(c.filePath);
}

} // namespace detail

// The family's kinds in the order it lists them.
template <class Config>
WorkflowStepFamilyDescriptor outsideStepFamilyDescriptor() {
    using namespace detail;
    using K = WorkflowStepKind;
    return WorkflowStepFamilyDescriptor{WorkflowStepFamily::outside, {
        {.kind = WorkflowStepKind::httpRequest,
         .title = QStringLiteral("HTTP Request"),
         .category = WorkflowStepCategory::egress,
         .symbol = QStringLiteral("network"),
         .guideFlow = {K::readCharacteristic, K::transform, K::httpRequest, K::jsonExtract},
         .card = {.resultLine = true},
         .cardHeight = 134,
         .docs = {QStringLiteral("Sends an HTTPS request to a URL with optional headers and body. Variables are interpolated with `${name}`."),
                  {
                   {QStringLiteral("URL"),
                    QStringLiteral("Full HTTPS URL with `${var}` allowed. Must be `https://` — App Transport Security blocks cleartext `http://`.")},
                   {QStringLiteral("Method"),
                    QStringLiteral("GET / POST / PUT / DELETE / PATCH.")},
                   {QStringLiteral("Headers"),
                    QStringLiteral("Key: value pairs, one per line. Values support `${var}`.")},
                   {QStringLiteral("Body"),
                    QStringLiteral("Raw body string. `${var}` interpolation applies.")},},
                  {
                   {QStringLiteral("Ship a reading"),
                    QStringLiteral("Read Char (store as=temp) → HTTP Request (POST https://example.com/ingest, body=`{\"temp\":${temp}}`).")},}},
         .summary = [](const Config& c) -> QString {
             return httpMethodText(c.httpMethod) + u' ' + orText(maskedUrlText(c.httpUrl), QStringLiteral("no URL"));
         },
         .chips = [](const Config& c) {
             QStringList chips;
             if (!c.httpHeaders.isEmpty()) {
                 const auto n = nonEmptyLines(c.httpHeaders).size();
                 chips.append(plural(n, QStringLiteral(" header")));
             }
             if (!c.httpBody.isEmpty()) {
                 QString body = c.httpBody;
                 body.replace(u'\n', u' ');
                 chips.append(QStringLiteral("body: ") + firstCharacters(body, 60));
             }
             appendIfSet(chips, QStringLiteral("\u2192 "), c.httpStoreAs);
             return chips;
         },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             if (c.httpUrl.isEmpty()) return std::nullopt;
             // A password typed into the URL is a credential: the run log keeps and shows it masked.
             return toRaw(c.httpMethod) + QLatin1Char(' ') + maskedUrlText(c.httpUrl);
         }},
        {.kind = WorkflowStepKind::appendCSV,
         .title = QStringLiteral("Append CSV"),
         .category = WorkflowStepCategory::egress,
         .symbol = QStringLiteral("tablecells"),
         .guideFlow = {K::readCharacteristic, K::transform, K::appendCSV},
         .cardHeight = 94,
         .docs = {QStringLiteral("Appends a row to a CSV file on disk. Creates the file with the configured header on first run."),
                  {
                   {QStringLiteral("File path"),
                    QStringLiteral("Absolute path to the CSV file.")},
                   {QStringLiteral("Header"),
                    QStringLiteral("Comma-separated column names. Written once when the file is created.")},
                   {QStringLiteral("Row"),
                    QStringLiteral("Comma-separated values. `${var}` interpolation applies.")},},
                  {
                   {QStringLiteral("Telemetry log"),
                    QStringLiteral("Loop: Read RSSI → Append CSV (header=`ts,rssi`, row=`${now},${rssi}`).")},}},
         .summary = &appendCSVSummary<Config>,
         .chips = [](const Config& c) { return chipIfSet(QStringLiteral("columns: "), c.csvColumns); },
         .runSubtitle = &appendCSVSubtitle<Config>},
        {.kind = WorkflowStepKind::saveToFile,
         .title = QStringLiteral("Save File"),
         .category = WorkflowStepCategory::egress,
         .symbol = QStringLiteral("square.and.arrow.down.on.square"),
         .guideFlow = {K::httpRequest, K::saveToFile},
         .cardHeight = 94,
         .docs = {QStringLiteral("Writes a payload to disk in one shot (overwrites if exists). Use for snapshots, not append-style logs."),
                  {
                   {QStringLiteral("File path"),
                    QStringLiteral("Absolute path to the destination.")},
                   {QStringLiteral("Content"),
                    QStringLiteral("Raw text content with `${var}` interpolation.")},},
                  {
                   {QStringLiteral("Dump last read"),
                    QStringLiteral("Read Char → Save File (path=`/tmp/last.bin`, content=`${lastReadHex}`).")},}},
         .summary = &appendCSVSummary<Config>,
         .chips = [](const Config& c) {
             QStringList chips;
             appendIfSet(chips, QStringLiteral("var: "), c.saveVariableName);
             chips.append(c.saveAppend ? QStringLiteral("append") : QStringLiteral("overwrite"));
             return chips;
         },
         .runSubtitle = &appendCSVSubtitle<Config>},
        {.kind = WorkflowStepKind::macNotification,
         .title = QStringLiteral("Notify Desktop"),
         .category = WorkflowStepCategory::data,
         .symbol = QStringLiteral("bell.badge.fill"),
         .guideFlow = {K::readRSSI, K::ifBranch, K::macNotification},
         .cardHeight = 94,
         .docs = {QStringLiteral("Posts a notification to your system's notification center. First run prompts for permission; subsequent runs reuse the granted status. Title and body support `${var}` substitution."),
                  {
                   {QStringLiteral("Title"),
                    QStringLiteral("Short notification heading. Supports ${var}.")},
                   {QStringLiteral("Body"),
                    QStringLiteral("Multiline body text. Supports ${var}.")},
                   {QStringLiteral("Play sound"),
                    QStringLiteral("Uses your system's default notification sound when on. Off = silent banner.")},},
                  {
                   {QStringLiteral("Low-battery alert"),
                    QStringLiteral("Read Char (battery) → Transform → If (battery < 20) → Notify Desktop (title=`Low battery`, body=`${name} is at ${battery}%`).")},
                   {QStringLiteral("Disconnect heads-up"),
                    QStringLiteral("On Device Disconnected (repeat) → Notify Desktop (title=`Device lost`, body=`${mac}`).")},}},
         .summary = [](const Config& c) -> QString {
             return orText(c.macNotifyTitle, QStringLiteral("no title"));
         },
         .chips = [](const Config& c) {
             QStringList chips;
             if (!c.macNotifyBody.isEmpty()) chips.append(c.macNotifyBody);
             if (!c.macNotifySound) chips.append(QStringLiteral("silent"));
             return chips;
         },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             return unlessEmpty(c.macNotifyTitle);
         }},
        {.kind = WorkflowStepKind::gps,
         .title = QStringLiteral("GPS"),
         .category = WorkflowStepCategory::data,
         .symbol = QStringLiteral("location.fill"),
         .guideFlow = {K::gps, K::writeCharacteristic},
         .cardHeight = 74,
         .docs = {QStringLiteral("Produces a geographic coordinate as a single \"lat,lng\" string variable. Reads the computer's current location via the system's location service, or uses a latitude / longitude you type in. Feed the value to a Write Char or HTTP step via `${var}`."),
                  {
                   {QStringLiteral("Source"),
                    QStringLiteral("Current location (needs location permission) or Manual input (you type the coordinate).")},
                   {QStringLiteral("Latitude / Longitude"),
                    QStringLiteral("Manual mode only. Validated to lat -90…90, lng -180…180. `${var}` is resolved at run time.")},
                   {QStringLiteral("Fix timeout (s)"),
                    QStringLiteral("Current-location mode only — how long to wait for a GPS fix before the step fails.")},
                   {QStringLiteral("Store as"),
                    QStringLiteral("Variable that receives the `\"lat,lng\"` string (default `location`).")},
                   {QStringLiteral("Decimals"),
                    QStringLiteral("Decimal places used when formatting the stored coordinate.")},},
                  {
                   {QStringLiteral("Tag a device with location"),
                    QStringLiteral("GPS (Current location, store=loc) → Write Char (String payload `${loc}`).")},
                   {QStringLiteral("Fixed coordinate"),
                    QStringLiteral("GPS (Manual, lat=37.7749, lng=-122.4194, store=hq) → HTTP Request (body=`{\"at\":\"${hq}\"}`).")},}},
         .summary = [](const Config& c) -> QString {
             const QString out = orText(c.gpsOutputName, question);
             if (c.gpsMode == WorkflowGPSMode::currentLocation) return QStringLiteral("current location") + arrow + out;
             return orText(c.gpsManualLatitude, question) + u',' + orText(c.gpsManualLongitude, question) + arrow + out;
         },
         .chips = [](const Config& c) {
             QStringList chips;
             chips.append(c.gpsMode == WorkflowGPSMode::currentLocation ? QStringLiteral("current location")
                                                                      : QStringLiteral("manual"));
             appendIfSet(chips, QStringLiteral("\u2192 "), c.gpsOutputName);
             return chips;
         }},
    }};
}

} // namespace ostrel
