#pragma once

// Handlers of the timing, Write Char, notification and device-trigger steps. Each is called on the
// main thread when a token enters its node, checks what it can at once, and returns a cold
// operation: waits, device calls and listening start when the executor subscribes and end when
// the run is stopped or ends. What a step records on success is applied on the main thread,
// through the run's guard, before the executor routes the token on.

#include "workflow/executor/WorkflowStepContext.h"

#include <QDateTime>

#include <optional>

namespace ostrel {

WorkflowExecutor::DispatchedStep executeTimerTrigger(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeStopTimer(WorkflowStepContext& run, const WorkflowNode& node);

WorkflowExecutor::DispatchedStep executeWriteCharacteristic(WorkflowStepContext& run, const WorkflowNode& node);

// Subscribe or Unsubscribe every notifiable characteristic of `mac`.
WorkflowExecutor::StepOperation executeSubscribeAll(WorkflowStepContext& run, const WorkflowNode& node,
                                                    const QString& mac, bool subscribe);
// Wait Notification and On Notification: one characteristic, or every notifiable one.
WorkflowExecutor::StepOperation executeWaitForNotification(WorkflowStepContext& run, const WorkflowNode& node,
                                                           const QString& mac);
WorkflowExecutor::StepOperation executeWaitForAnyNotification(WorkflowStepContext& run, const WorkflowNode& node,
                                                              const QString& mac);

WorkflowExecutor::DispatchedStep executeDeviceDiscoveredTrigger(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeConnectionTrigger(WorkflowStepContext& run, const WorkflowNode& node,
                                                         bool connected);
WorkflowExecutor::DispatchedStep executeDeviceConnectedTrigger(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeDeviceDisconnectedTrigger(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeCaptureAdvertisement(WorkflowStepContext& run, const WorkflowNode& node);

// An exact-date Timer's date: an internet date and time ("2026-12-31T23:00:00Z", with an
// optional fraction of a second and "Z" or an offset such as "+01:00"), as seconds since
// 1970-01-01 UTC. A text without the "T", a zone or any part of the date and time is refused.
std::optional<double> parseTimerDate(const QString& text);

// A Notification wait's pattern: the match text of a value ("0X" and its bytes in upper-case
// hex) must begin with it; an empty pattern matches every value.
QString notificationPattern(const QString& notifyMatchHex);
bool notificationMatches(const QString& pattern, const QByteArray& value);

} // namespace ostrel
