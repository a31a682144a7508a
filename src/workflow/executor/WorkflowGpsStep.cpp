// GPS Location: a typed coordinate or the current position, as "lat,lng" text in a variable.

#include "workflow/executor/WorkflowOutsideSteps.h"

#include "workflow/executor/LocationService.h"
#include "workflow/executor/WorkflowStepHandlers.h"
#include "workflow/model/GPSCoordinateText.h"

#include <cmath>

namespace ostrel {

using StepOperation = WorkflowExecutor::StepOperation;
using DispatchedStep = WorkflowExecutor::DispatchedStep;

// Manual mode finishes before this function returns, either failing or setting the variable at
// once. Any other mode returns an operation that asks for the position when it runs and reports
// through done, once per result. Both ways end with the same formatted text in the variable and in
// the node's result. The node must have a config, as it is dereferenced unchecked.
DispatchedStep executeGPS(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& c = *node.config;
    const QString name = c.gpsOutputName.isEmpty() ? QStringLiteral("location") : c.gpsOutputName;
    const std::int64_t precision = c.gpsPrecision;
    const QUuid nodeId = node.id;

    if (c.gpsMode == WorkflowGPSMode::manualInput) {
        const QString latitude = run.interpolateVariables(c.gpsManualLatitude);
        const QString longitude = run.interpolateVariables(c.gpsManualLongitude);
        const std::optional<GPSCoordinate> coordinate = parseGPSCoordinate(latitude, longitude);
        if (!coordinate) {
            // Stands in for a text that is empty after interpolation, so a blank latitude with
            // longitude 200 reads "(lat —, lng 200)".
            const QString dash = QStringLiteral("\u2014");
            return failStep(QStringLiteral("GPS node has invalid coordinates (lat ") +
                            (latitude.isEmpty() ? dash : latitude) + QStringLiteral(", lng ") +
                            (longitude.isEmpty() ? dash : longitude) +
                            QStringLiteral("). Latitude must be -90\u202690 and longitude -180\u2026180."));
        }
        const QString text = formatGPSCoordinate(precision, coordinate->latitude, coordinate->longitude);
        run.setVariable(name, text);
        run.recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(name + QStringLiteral(" = ") + text));
        return succeedStep();
    }

    // NaN is tested first because std::max(NaN, 1.0) would return NaN. Zero, negative and
    // sub-second settings become one second.
    const double timeout = std::isnan(c.gpsTimeoutSec) ? 1.0 : std::max(c.gpsTimeoutSec, 1.0);
    // The callback may run after this function has returned, so it holds this guard and copies of
    // the settings instead of references to run and node.
    const WorkflowStepContext::RunGuard guard = run.runGuard();
    return StepOperation::create([guard, nodeId, name, precision, timeout](const StepOperation::Callback& done) {
        // Disposing (the run was stopped) withdraws the request: its position, should one
        // still come, is written nowhere, and the next run may ask at once.
        return LocationService::shared()->requestOneShotLocation(timeout).subscribe(
            [guard, nodeId, name, precision, done](rx::Result<GPSCoordinate> result) {
                if (!result.hasValue()) {
                    done(WorkflowExecutionError{result.error().message}.toError());
                    return;
                }
                const QString text = formatGPSCoordinate(precision, result.value().latitude, result.value().longitude);
                // When the run is gone nothing is written, yet the step still completes. Otherwise
                // variable and result are in place before done is called.
                if (auto ex = guard.lock()) {
                    ex->setVariable(name, text);
                    ex->recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(name + QStringLiteral(" = ") + text));
                }
                done(rx::Unit{});
            });
    });
}

} // namespace ostrel
