#pragma once

// A small world for executor tests: a document built node by node, a device layer whose "SIM:"
// addresses reach the real simulator (other addresses a scripted stand-in), virtual time, and
// helpers that run the event loop until the run has settled.

#include "DataStepTestPrinters.h"
#include "EventLoop.h"
#include "ScriptedBLEDevice.h"

#include "ble/BLEDeviceRouter.h"
#include "ble/BLESimulator.h"
#include "ble/RandomResponder.h"
#include "workflow/executor/WorkflowExecutor.h"
#include "workflow/executor/WorkflowStepContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace ostrel {

inline void PrintTo(const WorkflowRunStep::Outcome& outcome, std::ostream* os) {
    switch (outcome.kind()) {
    case WorkflowRunStep::Outcome::Case::pending: *os << "pending"; break;
    case WorkflowRunStep::Outcome::Case::success: *os << "success"; break;
    case WorkflowRunStep::Outcome::Case::error: *os << "error(\"" << outcome.message().toStdString() << "\")"; break;
    }
}

inline void PrintTo(const WorkflowExecutionState& state, std::ostream* os) {
    static const char* names[] = {"running", "failed", "idle", "finished", "cancelled"};
    *os << names[static_cast<int>(state.kind())];
    if (!state.message().isEmpty()) *os << "(\"" << state.message().toStdString() << "\")";
}

} // namespace ostrel

namespace ostrel::test {

inline const QString simMac = QStringLiteral("SIM:00000000-0000-0000-0000-000000000001");
// A real adapter\'s device, which the simulator does not own.
inline const QString realMac = QStringLiteral("AA:BB:CC:DD:EE:FF");

// The real side of the router: every call waits until the test answers it, by default with a
// value a small device would give.
inline std::shared_ptr<ScriptedBLEDevice> pendingCentral() {
    auto device = std::make_shared<ScriptedBLEDevice>();
    device->leaveAllPending();
    device->leavePending(QStringLiteral("read"), QByteArray("\x01\x0A\xFF", 3));
    device->leavePending(QStringLiteral("readMTU"), 185);
    device->leavePending(QStringLiteral("readDescriptor"), QByteArray(2, '\0'));
    return device;
}

class ExecutorHarness : public ::testing::Test {
protected:
    using K = WorkflowStepKind;
    using Config = std::function<void(WorkflowStepConfig&)>;

    QUuid add(K kind, const Config& configure = {}) {
        WorkflowNode node;
        node.id = QUuid::createUuid();
        node.config = WorkflowStepConfig(kind);
        if (configure) configure(node.config.edit());
        document.nodes.append(node);
        return node.id;
    }
    QUuid link(const QUuid& from, const QUuid& to) {
        WorkflowEdge edge;
        edge.id = QUuid::createUuid();
        edge.fromNodeId = from;
        edge.toNodeId = to;
        document.edges.append(edge);
        return edge.id;
    }
    // A chain of edges through the given nodes.
    void chain(std::initializer_list<QUuid> nodes) {
        const QUuid* previous = nullptr;
        for (const QUuid& node : nodes) {
            if (previous) link(*previous, node);
            previous = &node;
        }
    }

    // Runs the event loop until everything posted so far has been delivered.
    void settle() { processEvents(); }
    void advance(int ms) {
        scheduler->advanceBy(rx::Duration(ms));
        settle();
    }
    void runAndSettle() {
        executor->run();
        settle();
    }

    // What a step sees of the executor's run, for setting up what earlier steps would have left.
    WorkflowStepContext run() const { return WorkflowStepContext(executor); }

    WorkflowExecutionState state() const { return executor->state.value(); }
    WorkflowRunLog log() const { return executor->stepRuns.value(); }
    QStringList labels() const {
        QStringList out;
        for (const WorkflowRunStep& step : log()) out << step.label;
        return out;
    }
    std::optional<QString> resultOf(const QUuid& node) const {
        const auto results = executor->nodeResults.value();
        if (!results.contains(node)) return std::nullopt;
        const auto& kind = results.value(node).kind;
        if (kind.is(WorkflowNodeResult::Kind::Case::text) || kind.is(WorkflowNodeResult::Kind::Case::error))
            return kind.text();
        return QStringLiteral("<other>");
    }
    int visits(const QUuid& node) const {
        int n = 0;
        for (const WorkflowRunStep& step : log()) n += step.nodeId == node;
        return n;
    }

    std::shared_ptr<rx::VirtualScheduler> scheduler = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<ScriptedBLEDevice> real = pendingCentral();
    std::shared_ptr<BLESimulator> simulator =
        std::make_shared<BLESimulator>(std::make_shared<RandomResponder>(4, 1.0), scheduler);
    std::shared_ptr<BLEDeviceRouter> router = std::make_shared<BLEDeviceRouter>(real, simulator);
    WorkflowDocument document;
    std::shared_ptr<WorkflowExecutor> executor =
        WorkflowExecutor::create(router, [this] { return document; }, scheduler);
};

inline QString label(const char* text) { return QString::fromUtf8(text); }

} // namespace ostrel::test
