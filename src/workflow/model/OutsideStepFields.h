#pragma once

// The settings of the outside family: HTTP requests, CSV appends and file saves, desktop
// notifications and the GPS step, with their defaults. `WorkflowStepConfig` holds them with every
// other family's; `forEachField` below is this family's part of the record's one list of fields.

#include "workflow/model/WorkflowStepFields.h"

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

} // namespace ostrel
