#include "workflow/executor/WorkflowStepExecution.h"

#include "text/TextRules.h"
#include "workflow/executor/WorkflowOutsideSteps.h"
#include "workflow/executor/WorkflowPermissionStore.h"
#include "workflow/model/MaskedUrlText.h"
#include "workflow/model/WorkflowStepConfig.h"
#include "workflow/model/WorkflowStepTexts.h"

namespace ostrel {

namespace {

WorkflowStepReach httpRequestReach(const WorkflowStepConfig& c) {
    return {.boundTo = {toRaw(c.httpMethod), trimBlanksAndLineBreaks(c.httpUrl)},
            .method = detail::httpMethodText(c.httpMethod),
            // Shown to the user when asked for access: a password in it is masked, as everywhere.
            .destination = maskedUrlText(c.httpUrl),
            .variables = referencedVariableNames({c.httpUrl, c.httpHeaders, c.httpBody}),
            .hasInlineContent = !c.httpBody.isEmpty()};
}

WorkflowStepReach appendCSVReach(const WorkflowStepConfig& c) {
    return {.boundTo = {trimBlanksAndLineBreaks(c.filePath)},
            .method = QStringLiteral("APPEND CSV"),
            .destination = c.filePath,
            .variables = csvColumnVariableNames(c.csvColumns)};
}

WorkflowStepReach saveToFileReach(const WorkflowStepConfig& c) {
    WorkflowStepReach reach{.boundTo = {trimBlanksAndLineBreaks(c.filePath)},
                            .method = QStringLiteral("WRITE FILE"),
                            .destination = c.filePath};
    // Without a variable the step writes the text kept in its body; that text is its own content
    // and is not searched for references.
    if (!c.saveVariableName.isEmpty()) reach.variables = {c.saveVariableName};
    else reach.hasInlineContent = !c.httpBody.isEmpty();
    return reach;
}

WorkflowStepReach gpsReach(const WorkflowStepConfig& c) {
    return {.boundTo = {toRaw(c.gpsMode)},
            .method = QStringLiteral("LOCATION"),
            .destination = (c.gpsMode == WorkflowGPSMode::currentLocation ? QStringLiteral("current location")
                                                                          : QStringLiteral("manual coordinate")) +
                           QStringLiteral(" \u2192 ${") + c.gpsOutputName + QStringLiteral("}")};
}

} // namespace

const WorkflowStepExecutionFamily& outsideStepExecution() {
    using K = WorkflowStepKind;
    using P = WorkflowStepPermission;
    static const WorkflowStepExecutionFamily family{WorkflowStepFamily::outside, {
        {K::httpRequest, &executeHttpRequest, P::network, &httpRequestReach},
        {K::appendCSV, &executeAppendCSV, P::file, &appendCSVReach},
        {K::saveToFile, &executeSaveToFile, P::file, &saveToFileReach},
        // A desktop notification stays on the user's own screen and is not asked for.
        {K::macNotification, &executeDesktopNotification},
        {K::gps, &executeGPS, P::location, &gpsReach},
    }};
    return family;
}

} // namespace ostrel
