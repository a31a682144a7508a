#pragma once

// A small world for executor tests: a document built node by node, a device layer whose "SIM:"
// addresses reach the real simulator (other addresses a scripted stand-in), virtual time, and
// helpers that run the event loop until the run has settled.

#include "DataStepTestPrinters.h"
#include "EventLoop.h"

#include "ble/BLEDeviceRouter.h"
#include "ble/BLESimulator.h"
#include "ble/RandomResponder.h"
#include "workflow/executor/WorkflowExecutor.h"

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

// The real side of the router: every call waits until the test answers it.
class ScriptedDevice final : public BLEDevice {
public:
    struct Call {
        QString name;
        QString mac;
        std::function<void(rx::Result<rx::Unit>)> answer;
        bool disposed = false;
    };
    std::vector<std::shared_ptr<Call>> calls;
    // What discovery answers with.
    QList<BLEServicePtr> services;
    struct ChunkedWrite {
        QString characteristicUuid;
        QByteArray data;
        bool withResponse = true;
        int chunkSize = 0;
        BLEChunkProgress onProgress;
    };
    std::vector<ChunkedWrite> chunkedWrites;

    rx::Observable<BLEDeviceEvent> events() override { return m_events.asObservable(); }
    void prepare() override {}
    rx::Single<rx::Unit> startScan(const QStringList&, bool, std::optional<double>) override { return pending<rx::Unit>("startScan", {}, rx::Unit{}); }
    rx::Single<rx::Unit> stopScan() override { return pending<rx::Unit>("stopScan", {}, rx::Unit{}); }
    rx::Single<bool> connect(const QString& mac, std::optional<double>) override { return pending<bool>("connect", mac, true); }
    rx::Single<rx::Unit> disconnect(const QString& mac) override { return pending<rx::Unit>("disconnect", mac, rx::Unit{}); }
    rx::Single<QList<BLEServicePtr>> discoverServices(const QString& mac, std::optional<double>) override {
        return pending<QList<BLEServicePtr>>("discoverServices", mac, services);
    }
    rx::Single<QByteArray> read(const QString& mac, const QString&) override { return pending<QByteArray>("read", mac, QByteArray("\x01\x0A\xFF", 3)); }
    rx::Single<rx::Unit> write(const QString& mac, const QString&, const QByteArray&, bool) override { return pending<rx::Unit>("write", mac, rx::Unit{}); }
    rx::Single<rx::Unit> writeChunked(const QString& mac, const QString& uuid, const QByteArray& data, bool withResponse,
                                      int chunkSize, BLEChunkProgress onProgress) override {
        chunkedWrites.push_back({uuid, data, withResponse, chunkSize, std::move(onProgress)});
        return pending<rx::Unit>("writeChunked", mac, rx::Unit{});
    }
    rx::Single<bool> setNotify(const QString& mac, const QString&, bool enabled) override { return pending<bool>("setNotify", mac, enabled); }
    QStringList notifyingCharacteristics(const QString&) override { return {}; }
    rx::Single<int> readRSSI(const QString& mac) override { return pending<int>("readRSSI", mac, -60); }
    rx::Single<int> readMTU(const QString& mac) override { return pending<int>("readMTU", mac, 185); }
    rx::Single<QByteArray> readDescriptor(const QString& mac, const QString&, const QString&) override {
        return pending<QByteArray>("readDescriptor", mac, QByteArray(2, '\0'));
    }
    rx::Single<rx::Unit> writeDescriptor(const QString& mac, const QString&, const QString&, const QByteArray&) override {
        return pending<rx::Unit>("writeDescriptor", mac, rx::Unit{});
    }
    rx::Single<rx::Unit> startAdvertising(const std::optional<QString>&, const QStringList&) override { return pending<rx::Unit>("startAdvertising", {}, rx::Unit{}); }
    rx::Single<rx::Unit> stopAdvertising() override { return pending<rx::Unit>("stopAdvertising", {}, rx::Unit{}); }
    void shutdown() override {}

    // Publishes an event as the real side of the layer would.
    void emitEvent(BLEDeviceEvent event) { m_events.accept(std::move(event)); }
    // Answers the oldest open call: with its usual value, or with `error`.
    void succeed(std::size_t index) { calls.at(index)->answer(rx::Unit{}); }
    void fail(std::size_t index, const Error& error) { calls.at(index)->answer(error); }

private:
    template <class T>
    rx::Single<T> pending(const char* name, const QString& mac, T value) {
        return rx::Single<T>::create([this, name, mac, value](const typename rx::Single<T>::Callback& done) {
            auto call = std::make_shared<Call>();
            call->name = QString::fromLatin1(name);
            call->mac = mac;
            call->answer = [done, value](rx::Result<rx::Unit> r) {
                if (r.hasValue()) done(value);
                else done(r.error());
            };
            calls.push_back(call);
            return rx::Disposable::create([call] { call->disposed = true; });
        });
    }
    rx::PublishRelay<BLEDeviceEvent> m_events;
};

class ExecutorHarness : public ::testing::Test {
protected:
    using K = WorkflowStepKind;
    using Config = std::function<void(WorkflowStepConfig&)>;

    QUuid add(K kind, const Config& configure = {}) {
        WorkflowNode node;
        node.id = QUuid::createUuid();
        node.config = WorkflowStepConfig(kind);
        if (configure) configure(node.config);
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
    std::shared_ptr<ScriptedDevice> real = std::make_shared<ScriptedDevice>();
    std::shared_ptr<BLESimulator> simulator =
        std::make_shared<BLESimulator>(std::make_shared<RandomResponder>(4, 1.0), scheduler);
    std::shared_ptr<BLEDeviceRouter> router = std::make_shared<BLEDeviceRouter>(real, simulator);
    WorkflowDocument document;
    std::shared_ptr<WorkflowExecutor> executor =
        WorkflowExecutor::create(router, [this] { return document; }, scheduler);
};

inline QString label(const char* text) { return QString::fromUtf8(text); }

} // namespace ostrel::test
