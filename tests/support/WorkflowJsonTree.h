#pragma once

// The workflow document's tree form: a document as the JSON library's own value and back. The
// program reads and writes documents as text (workflow/model/WorkflowJson.h); the tests and the
// document fuzz target hold that text path to what this, the library's reading, makes of the
// same text.

#include "rx/Result.h"
#include "workflow/model/WorkflowDocument.h"
#include "workflow/model/WorkflowJson.h"
#include "workflow/model/WorkflowStepConfig.h"

#include <nlohmann/json_fwd.hpp>

namespace ostrel {

nlohmann::json toJson(const WorkflowStepConfig& config);
nlohmann::json toJson(const WorkflowNode& node);
nlohmann::json toJson(const WorkflowEdge& edge);
nlohmann::json toJson(const WorkflowGroup& group);
nlohmann::json toJson(const WorkflowDocument& document);

rx::Result<WorkflowStepConfig> readWorkflowStepConfig(const nlohmann::json& value);
rx::Result<WorkflowNode> readWorkflowNode(const nlohmann::json& value);
rx::Result<WorkflowEdge> readWorkflowEdge(const nlohmann::json& value);
rx::Result<WorkflowGroup> readWorkflowGroup(const nlohmann::json& value);
rx::Result<WorkflowDocument> readWorkflowDocument(const nlohmann::json& value);

// The library's text of a tree, keys sorted. Fails, writing nothing, when the tree holds a real
// that is not finite, as the document writer does.
rx::Result<QByteArray> writeJsonText(const nlohmann::json& value, WorkflowJsonLayout layout);

} // namespace ostrel
