// The first moves of a drag in the editing state: 50 of a workflow's 1 000 nodes dragged, each move
// a new document published, while a subscriber keeps the document it was shown last (as the canvas
// does to tell what a move changed) and the history keeps each drag's start as an undo step. The
// first moves of every drag are the ones that copy the document onto memory not touched before.
//
// The anchor, in the same rounds: the same drag as a Qt model with a QUndoStack makes it, the 50
// positions written in place in the one list of nodes, each move a command that merges into the
// drag's one undo step.
//
// Each round is one drag, the bloc's and the anchor's alternating which goes first; the history
// grows by one step a drag, as the user's does. Times are the thread's CPU time (page faults
// included), per move. Reported: "first_ms" and "first_p95_ms" over the first three moves of every
// drag, "later_ms" over moves 4 to 10, "anchor_ms" the anchor's mean move, "ratio" first_ms over
// anchor_ms.

#include "workflow/model/WorkflowBloc.h"

#include "BenchSamples.h"

#include <benchmark/benchmark.h>

#include <QUndoCommand>
#include <QUndoStack>

#include <ctime>
#include <numeric>
#include <vector>

using namespace ostrel;

namespace {

constexpr int nodeCount = 1000;
constexpr int draggedCount = 50;
constexpr int firstMoves = 3;
constexpr int movesPerDrag = 10;

WorkflowDocument thousandNodes() {
    WorkflowDocument document;
    const auto kinds = allCases<WorkflowStepKind>();
    for (int i = 0; i < nodeCount; ++i) {
        WorkflowStepConfig config(kinds[std::size_t(i) % kinds.size()]);
        config.comment = i % 7 == 0 ? QStringLiteral("note %1").arg(i) : QString();
        config.logMessage = QStringLiteral("value ${v%1}").arg(i);
        document.nodes.append(WorkflowNode{QUuid::createUuid(), QPointF(i % 40 * 260.0, i / 40 * 150.0), config});
    }
    return document;
}

double threadMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

QPointF moveOffset(int move) { return QPointF(move * 3.0, move * 2.0); }

// The anchor's model: one list of nodes, changed in place.
class MoveNodes final : public QUndoCommand {
public:
    MoveNodes(QList<WorkflowNode>& nodes, QList<qsizetype> indices, QList<QPointF> from, QPointF delta)
        : m_nodes(nodes), m_indices(std::move(indices)), m_from(std::move(from)), m_delta(delta) {}

    int id() const override { return 1; }
    bool mergeWith(const QUndoCommand* other) override {
        m_delta = static_cast<const MoveNodes*>(other)->m_delta; // the drag's start stays
        return true;
    }
    void redo() override { place(m_delta); }
    void undo() override { place({}); }

private:
    void place(QPointF delta) {
        for (qsizetype k = 0; k < m_indices.size(); ++k) m_nodes[m_indices[k]].position = m_from[k] + delta;
    }

    QList<WorkflowNode>& m_nodes;
    QList<qsizetype> m_indices;
    QList<QPointF> m_from;
    QPointF m_delta;
};

void WorkflowDragFirstMoves(benchmark::State& state) {
    const WorkflowDocument document = thousandNodes();
    QSet<QUuid> selection;
    QList<qsizetype> indices;
    for (int i = 0; i < draggedCount; ++i) {
        indices.append(qsizetype(i) * (nodeCount / draggedCount) + 3);
        selection.insert(document.nodes[indices.last()].id);
    }
    const QUuid grabbed = document.nodes[indices.first()].id;
    const QPointF grabbedAt = document.nodes[indices.first()].position;

    WorkflowBloc bloc;
    bloc.load(document);
    bloc.selectNodes(selection);
    WorkflowDocument shown = bloc.document.value();
    auto subscription = bloc.document.asObservable().subscribe([&](const WorkflowDocument& d) { shown = d; });

    QList<WorkflowNode> anchorNodes = document.nodes;
    QUndoStack anchorHistory;
    anchorHistory.setUndoLimit(WorkflowBloc::historyLimit);

    std::vector<double> first, later, anchor;
    const auto blocDrag = [&] {
        bloc.beginNodeDrag(grabbed);
        for (int move = 1; move <= movesPerDrag; ++move) {
            const QPointF to = grabbedAt + moveOffset(move);
            const double start = threadMilliseconds();
            bloc.dragNodes(grabbed, to);
            (move <= firstMoves ? first : later).push_back(threadMilliseconds() - start);
        }
        bloc.endNodeDrag();
    };
    const auto anchorDrag = [&] {
        QList<QPointF> from;
        for (qsizetype i : indices) from.append(anchorNodes[i].position);
        for (int move = 1; move <= movesPerDrag; ++move) {
            const double start = threadMilliseconds();
            anchorHistory.push(new MoveNodes(anchorNodes, indices, from, moveOffset(move)));
            anchor.push_back(threadMilliseconds() - start);
        }
    };

    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) blocDrag(), anchorDrag();
        else anchorDrag(), blocDrag();
        oursFirst = !oursFirst;
        state.SetIterationTime(std::accumulate(first.end() - firstMoves, first.end(), 0.0) / 1000);
    }
    subscription.dispose();
    const auto mean = [](const std::vector<double>& ms) { return std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size(); };
    state.counters["first_ms"] = mean(first);
    state.counters["first_p95_ms"] = bench::percentile(first, 0.95);
    state.counters["later_ms"] = mean(later);
    state.counters["anchor_ms"] = mean(anchor);
    state.counters["ratio"] = mean(first) / mean(anchor);
    state.counters["history_steps"] = double(bloc.past().size());
}

} // namespace

// 60 drags: fewer than the history keeps, so every drag's start stays held, as in a session.
BENCHMARK(WorkflowDragFirstMoves)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
