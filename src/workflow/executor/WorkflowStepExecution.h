#pragma once

// How each step family runs its kinds: every kind's handler, whether the user must allow the step
// before a run reaches outside the application with it, and how a token reaches and leaves it.
// Each family lists its kinds in a file of its own (DeviceStepExecution.cpp, ...); the executor and
// the permission store ask the registry here.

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

// How a token reaches a step.
enum class WorkflowStepArrival {
    direct,        // the step starts at once
    joinsBranches, // the step starts once a token has come along every incoming edge
    debounce,      // the step's gate lets a token through once tokens stop coming for a while
    throttle,      // the step's gate lets at most one token through in each interval
};

// How a token leaves a step that succeeded.
enum class WorkflowStepRoute {
    everyEdge,       // along every outgoing edge; with none, the branch is done
    endRun,          // nowhere: the run stops
    repeat,          // the first edge until the count is reached, then the second
    ifBranch,        // the first edge when the condition holds, else the second
    switchCase,      // the edge of the first matching case, else the default's
    foreach,         // the first edge once per item, then the second
    tryCatch,        // the first edge, with a failure below it caught by the second
    retry,           // the first edge, with a failure below it tried again
    rearmingTrigger, // every edge, and the trigger waits again when it repeats
    timer,           // every edge, and again at the next interval unless the timer was stopped
};

struct WorkflowStepExecutionEntry {
    WorkflowStepKind kind;
    WorkflowStepHandler handler;
    WorkflowStepPermission permission = WorkflowStepPermission::none;
    WorkflowStepReach (*reach)(const WorkflowStepConfig&) = nullptr; // every gated kind has one
    WorkflowStepArrival arrival = WorkflowStepArrival::direct;
    WorkflowStepRoute route = WorkflowStepRoute::everyEdge;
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
