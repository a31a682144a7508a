#pragma once

// How each step family runs its kinds: every kind's handler, and whether the user must allow the
// step before a run reaches outside the application with it. Each family lists its kinds in a
// file of its own (DeviceStepExecution.cpp, ...); the executor and the permission store ask the
// registry here.

#include "workflow/executor/WorkflowStepHandlers.h"
#include "workflow/model/WorkflowStepFamily.h"

#include <QList>
#include <QStringList>

namespace ostrel {

// What a step reaches that the user decides on before a run.
enum class WorkflowStepPermission {
    none,     // nothing outside the application (or only the devices the user connects)
    network,  // a web address
    file,     // a file of the user's
    location, // the computer's position
};

// What a gated step reaches: what the user's decision is bound to, and what the pre-run review
// shows of it.
struct WorkflowStepReach {
    // The settings a decision holds for, after the kind's name; a decision for another reach does
    // not apply.
    QStringList boundTo = {};
    QString method = {};        // "GET" … "DELETE", "APPEND CSV", "WRITE FILE", "LOCATION"
    QString destination = {};   // as stored: no interpolation, no path resolution
    QStringList variables = {}; // names whose values the step sends or writes
    bool hasInlineContent = false;
};

struct WorkflowStepExecutionEntry {
    WorkflowStepKind kind;
    WorkflowStepHandler handler;
    WorkflowStepPermission permission = WorkflowStepPermission::none;
    WorkflowStepReach (*reach)(const WorkflowStepConfig&) = nullptr; // every gated kind has one
};

struct WorkflowStepExecutionFamily {
    WorkflowStepFamily family;
    QList<WorkflowStepExecutionEntry> kinds;
};

const WorkflowStepExecutionFamily& deviceStepExecution();
const WorkflowStepExecutionFamily& flowStepExecution();
const WorkflowStepExecutionFamily& triggerStepExecution();
const WorkflowStepExecutionFamily& dataStepExecution();
const WorkflowStepExecutionFamily& outsideStepExecution();

// The five families, in the order of WorkflowStepFamily.
QList<const WorkflowStepExecutionFamily*> allStepExecutionFamilies();

// The entry of `kind`. A kind no family lists runs as "<title> is not available yet.".
const WorkflowStepExecutionEntry& stepExecution(WorkflowStepKind kind);

} // namespace ostrel
