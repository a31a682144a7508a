#pragma once

// The settings of the flow family: loops, waits, conditions, assertions, retries, switches, rate
// limits and loops over arrays, with their defaults. `WorkflowStepConfig` holds them with every
// other family's; `forEachField` below is this family's part of the record's one list of fields.

#include "workflow/model/WorkflowStepFields.h"

namespace ostrel {

struct WorkflowFlowStepFields {
    // Repeat and Delay.
    std::int64_t repeatTimes = 3;
    double delaySec = 1;

    // If and Assert.
    WorkflowIfSource ifSource = WorkflowIfSource::variable;
    QString ifVariableName;
    WorkflowCompareOp ifOp = WorkflowCompareOp::eq;
    QString ifValue;
    QString assertMessage;

    // Wait Notification.
    QString notifyMatchHex;
    std::optional<double> notifyTimeoutSec;
    QString notifyStoreAs;

    // Retry.
    std::int64_t retryTimes = 3;
    double retryDelaySec = 0.5;
    WorkflowRetryScope retryScope = WorkflowRetryScope::downstream;

    // Switch.
    WorkflowIfSource switchSource = WorkflowIfSource::variable;
    QString switchVariableName;
    QString switchCases;

    // Debounce.
    double debounceMs = 300;

    // Throttle.
    double throttleMs = 500;

    // Foreach.
    QString foreachInputName;
    QString foreachItemName = QStringLiteral("item");
    QString foreachIndexName;

    static constexpr int fieldCount = 21;

    // Calls `visit` for every field above, in order, with the member as one of `Config`, the whole
    // record.
    template <class Config, class Visitor>
    static constexpr void forEachField(Visitor&& visit) {
        visit("repeatTimes", configMember<Config>(&Config::repeatTimes));
        visit("delaySec", configMember<Config>(&Config::delaySec));
        visit("ifSource", configMember<Config>(&Config::ifSource));
        visit("ifVariableName", configMember<Config>(&Config::ifVariableName));
        visit("ifOp", configMember<Config>(&Config::ifOp));
        visit("ifValue", configMember<Config>(&Config::ifValue));
        visit("assertMessage", configMember<Config>(&Config::assertMessage));
        visit("notifyMatchHex", configMember<Config>(&Config::notifyMatchHex));
        visit("notifyTimeoutSec", configMember<Config>(&Config::notifyTimeoutSec));
        visit("notifyStoreAs", configMember<Config>(&Config::notifyStoreAs));
        visit("retryTimes", configMember<Config>(&Config::retryTimes));
        visit("retryDelaySec", configMember<Config>(&Config::retryDelaySec));
        visit("retryScope", configMember<Config>(&Config::retryScope));
        visit("switchSource", configMember<Config>(&Config::switchSource));
        visit("switchVariableName", configMember<Config>(&Config::switchVariableName));
        visit("switchCases", configMember<Config>(&Config::switchCases));
        visit("debounceMs", configMember<Config>(&Config::debounceMs));
        visit("throttleMs", configMember<Config>(&Config::throttleMs));
        visit("foreachInputName", configMember<Config>(&Config::foreachInputName));
        visit("foreachItemName", configMember<Config>(&Config::foreachItemName));
        visit("foreachIndexName", configMember<Config>(&Config::foreachIndexName));
    }
};

} // namespace ostrel
