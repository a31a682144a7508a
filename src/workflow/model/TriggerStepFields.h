#pragma once

// The settings of the trigger family: device events, notifications, timers and advertisement
// capture, with their defaults. `WorkflowStepConfig` holds them with every other family's;
// `forEachField` below is this family's part of the record's one list of fields.

#include "workflow/model/WorkflowStepFields.h"

namespace ostrel {

struct WorkflowTriggerStepFields {
    // Device triggers.
    QString triggerNameMatch;
    QString triggerManufacturerHex;
    std::optional<std::int64_t> triggerRssiMin;
    bool triggerAutoScan = true;
    std::optional<double> triggerTimeoutSec; // 30 by default on the notification trigger
    QString triggerStoreAs;
    bool triggerRepeat = false;

    // Timer and Stop Timer.
    WorkflowTimerMode timerMode = WorkflowTimerMode::after;
    double timerSeconds = 1;
    QString timerDateISO;
    QString timerName;

    // Capture Ad.
    QString captureAdMac;
    QString captureAdNameMatch;
    QString captureAdMfgHex;
    std::optional<double> captureAdTimeoutSec = 8;
    bool captureAdAutoScan = true;
    QString captureAdPrefix = QStringLiteral("ad");

    static constexpr int fieldCount = 17;

    // Calls `visit` for every field above, in order, with the member as one of `Config`, the whole
    // record.
    template <class Config, class Visitor>
    static constexpr void forEachField(Visitor&& visit) {
        visit("triggerNameMatch", configMember<Config>(&Config::triggerNameMatch));
        visit("triggerManufacturerHex", configMember<Config>(&Config::triggerManufacturerHex));
        visit("triggerRssiMin", configMember<Config>(&Config::triggerRssiMin));
        visit("triggerAutoScan", configMember<Config>(&Config::triggerAutoScan));
        visit("triggerTimeoutSec", configMember<Config>(&Config::triggerTimeoutSec), WorkflowNullRule::meansNone);
        visit("triggerStoreAs", configMember<Config>(&Config::triggerStoreAs));
        visit("triggerRepeat", configMember<Config>(&Config::triggerRepeat));
        visit("timerMode", configMember<Config>(&Config::timerMode));
        visit("timerSeconds", configMember<Config>(&Config::timerSeconds));
        visit("timerDateISO", configMember<Config>(&Config::timerDateISO));
        visit("timerName", configMember<Config>(&Config::timerName));
        visit("captureAdMac", configMember<Config>(&Config::captureAdMac));
        visit("captureAdNameMatch", configMember<Config>(&Config::captureAdNameMatch));
        visit("captureAdMfgHex", configMember<Config>(&Config::captureAdMfgHex));
        visit("captureAdTimeoutSec", configMember<Config>(&Config::captureAdTimeoutSec), WorkflowNullRule::meansNone);
        visit("captureAdAutoScan", configMember<Config>(&Config::captureAdAutoScan));
        visit("captureAdPrefix", configMember<Config>(&Config::captureAdPrefix));
    }
};

} // namespace ostrel
