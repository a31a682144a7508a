// Typing into a node's label in a 2 000-node document: the bloc's commit alone, against one
// keystroke in the inspector (commit, the mirror's publish, the panel's refresh), which should
// cost at most twice the commit and create no widget. And a selection change that rebuilds the
// node's column, which should stay under 8 ms.

#include "ui/inspector/WorkflowInspectorView.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

using namespace ostrel;

namespace {

constexpr int kNodes = 2000;

std::shared_ptr<WorkflowBloc> largeBloc() {
    auto bloc = std::make_shared<WorkflowBloc>();
    WorkflowDocument doc;
    for (int i = 0; i < kNodes; ++i) {
        const auto kind = WorkflowStepKind(i % 54);
        doc.nodes.append(WorkflowNode{QUuid::createUuid(), QPointF(i % 50 * 220, i / 50 * 120), WorkflowStepConfig(kind)});
    }
    bloc->load(doc);
    return bloc;
}

void drain() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void BM_CommitAlone(benchmark::State& state) {
    auto bloc = largeBloc();
    const qsizetype target = kNodes / 2;
    WorkflowDocument doc = bloc->document.value();
    QString label = doc.nodes[target].config->label;
    for (auto _ : state) {
        label += QLatin1Char('a');
        doc.nodes[target].config.edit().label = label;
        bloc->commit(doc);
    }
}
BENCHMARK(BM_CommitAlone)->Unit(benchmark::kMicrosecond);

void BM_LabelKeystroke(benchmark::State& state) {
    auto bloc = largeBloc();
    WorkflowInspectorView panel(bloc, nullptr, nullptr, {});
    panel.resize(320, 860);
    panel.show();
    bloc->selectNode(bloc->document.value().nodes[kNodes / 2].id);
    drain();
    QLineEdit* field = panel.labelField();
    field->setFocus();
    const int widgetsBefore = panel.findChildren<QWidget*>().size();
    const int rebuildsBefore = panel.rebuildCount();
    for (auto _ : state) {
        QTest::keyClick(field, Qt::Key_A);
        drain();
    }
    state.counters["widgetsCreated"] = panel.findChildren<QWidget*>().size() - widgetsBefore;
    state.counters["rebuilds"] = panel.rebuildCount() - rebuildsBefore;
}
BENCHMARK(BM_LabelKeystroke)->Unit(benchmark::kMicrosecond);

void BM_SelectionRebuild(benchmark::State& state) {
    auto bloc = largeBloc();
    WorkflowInspectorView panel(bloc, nullptr, nullptr, {});
    panel.resize(320, 860);
    panel.show();
    const auto& nodes = bloc->document.value().nodes;
    const QUuid a = nodes[kNodes / 2].id;
    const QUuid b = nodes[kNodes / 2 + 1].id;
    bool flip = false;
    for (auto _ : state) {
        bloc->selectNode((flip = !flip) ? a : b);
        drain();
        // Widgets replaced by the rebuild go as the event loop would let them go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["rebuilds"] = panel.rebuildCount();
}
BENCHMARK(BM_SelectionRebuild)->Unit(benchmark::kMillisecond);

} // namespace
