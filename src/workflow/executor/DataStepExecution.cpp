/*
 * Pairs the data step kinds with the functions that run them. The table is built on the first call
 * and the same object is returned from then on, so a caller may keep the reference.
 */
#include "workflow/executor/WorkflowStepExecution.h"

#include "workflow/executor/WorkflowDataSteps.h"

namespace ostrel {

const WorkflowStepExecutionFamily& dataStepExecution() {
    using K = WorkflowStepKind;
    // The entries give only kind and handler, which leaves the remaining fields at their defaults.
    static const WorkflowStepExecutionFamily family{WorkflowStepFamily::data, {
        {K::setVariable, &executeSetVariable},
        {K::transform, &executeTransform},
        {K::payloadParser, &executePayloadParser},
        {K::log, &executeLog},
        {K::expression, &executeExpression},
        {K::counter, &executeCounter},
        {K::stopwatch, &executeStopwatch},
        {K::crc, &executeCRC},
        {K::jsonExtract, &executeJSONExtract},
        {K::random, &executeRandom},
        {K::base64, &executeBase64},
        {K::bitMask, &executeBitMask},
    }};
    return family;
}

} // namespace ostrel
