#pragma once

// The large workflow the canvas benchmarks draw: a seeded document of 1 000 nodes of every kind
// laid out on a grid, with 1 500 edges (mostly between neighbouring cards), 20 groups and 10 Retry
// nodes, all within 7 680 × 4 320 canvas points.

#include "ui/canvas/WorkflowCanvasView.h"
#include "workflow/model/WorkflowDocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollBar>
#include <QThread>
#include <QThreadPool>

#include <QSet>
#include <QSize>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

namespace ostrel::bench {

constexpr int nodeCount = 1000;
constexpr int edgeCount = 1500;
constexpr int groupCount = 20;
constexpr int retryCount = 10;
constexpr int columns = 34;
constexpr double columnStep = 225;
constexpr double rowStep = 144;
inline const QSize screen(1920, 1080);

inline QUuid seededId(std::mt19937& random) {
    std::uniform_int_distribution<int> byte(0, 255);
    auto b = [&] { return uchar(byte(random)); };
    return QUuid(uint(random()), ushort(random()), ushort(random()), b(), b(), b(), b(), b(), b(), b(), b());
}

inline WorkflowDocument seededDocument() {
    std::mt19937 random(20261213);
    WorkflowDocument doc;
    std::vector<WorkflowStepKind> kinds;
    for (int i = 0; i < 54; ++i)
        if (static_cast<WorkflowStepKind>(i) != WorkflowStepKind::retry) kinds.push_back(static_cast<WorkflowStepKind>(i));
    for (int i = 0; i < nodeCount; ++i) {
        // Every 100th node is a Retry node; the others cycle through the remaining kinds.
        const WorkflowStepKind kind = i % 100 == 50 ? WorkflowStepKind::retry : kinds[i % kinds.size()];
        WorkflowNode node{seededId(random), QPointF((i % columns) * columnStep, (i / columns) * rowStep),
                          WorkflowStepConfig(kind)};
        node.config.edit().retryTimes = 1 + i % 5;
        doc.nodes.append(node);
    }
    // As people draw workflows: most edges join a card to a neighbour (right, below, or a step
    // back), with their natural handles most of the time; one in thirty crosses the document.
    std::uniform_int_distribution<int> anyNode(0, nodeCount - 1), pick(0, 29), handle(0, 3);
    const int neighbours[] = {1, columns, columns + 1, columns - 1, -1, 2};
    for (int i = 0; i < edgeCount; ++i) {
        const int from = anyNode(random);
        const int kind = pick(random);
        int to = kind == 0 ? anyNode(random) : from + neighbours[kind % 6];
        if (to < 0 || to >= nodeCount || to == from) to = (from + 1) % nodeCount;
        const bool below = std::abs(to - from) >= columns - 1;
        HandlePosition out = below ? HandlePosition::bottom : HandlePosition::right;
        HandlePosition in = below ? HandlePosition::top : HandlePosition::left;
        if (kind % 5 == 4) {
            out = static_cast<HandlePosition>(handle(random));
            in = static_cast<HandlePosition>(handle(random));
        }
        doc.edges.append(WorkflowEdge{seededId(random), doc.nodes[from].id, out, doc.nodes[to].id, in});
    }
    for (int g = 0; g < groupCount; ++g) {
        const int first = g * 47;
        QSet<QUuid> members;
        for (int k = 0; k < 3 + g % 4; ++k) members.insert(doc.nodes[first + k].id);
        doc.groups.append(WorkflowGroup{seededId(random), members, g % 2 ? QStringLiteral("Group %1").arg(g) : QString()});
    }
    return doc;
}

inline const WorkflowDocument& document() {
    static const WorkflowDocument doc = seededDocument();
    return doc;
}

// The view at `zoom` (at zoom 1, the middle of the document) with a few selected nodes, a
// traversed path and a running node, as during a run.
inline void placeAsDuringARun(WorkflowBloc& bloc, WorkflowCanvasView& view, double zoom) {
    view.setZoom(zoom);
    if (zoom == 1.0) {
        view.horizontalScrollBar()->setValue(2880);
        view.verticalScrollBar()->setValue(1620);
    }
    QSet<QUuid> selected;
    for (int i = 0; i < 12; ++i) selected.insert(document().nodes[i * 83].id);
    bloc.selectNodes(selected);
    WorkflowCanvasView::RunState run;
    for (int i = 0; i < 40; ++i) run.traversedEdgeIds.insert(document().edges[i * 37].id);
    run.activeNodeIds.insert(document().nodes[500].id);
    view.setRunState(run);
}

// The first of the dragged cards: rows 14 and 15, in view at the middle of the document.
constexpr int dragFirst = 14 * columns + 12;
// The document index of the `i`th of the 50 dragged cards.
inline int draggedIndex(int i) { return dragFirst + (i / 25) * columns + i % 25; }
// Where the pointer grabs the dragged cards (canvas points), and how far it has gone at a move.
inline QPointF dragStart() { return document().nodes[dragFirst].position + QPointF(40, 30); }
inline QPointF dragTravel(int move) { return QPointF(move * 0.5, std::sin(move / 20.0) * 40); }

// The processor time of the whole process (every thread, the pool's included) in milliseconds.
inline double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The processor time of the whole process once the global thread pool has finished what it was
// handed (at most a second later): work a move left to the pool (letting a drawing go, a map's
// picture) is that move's, not the next sample's. The wait sleeps, so that it adds next to nothing.
inline double settledProcessCpuMs() {
    QElapsedTimer guard;
    guard.start();
    while (QThreadPool::globalInstance()->activeThreadCount() > 0 && guard.elapsed() < 1000) QThread::usleep(100);
    return processCpuMs();
}

// What one move cost: wall-clock milliseconds, and the processor time of the process meanwhile.
struct MoveCost {
    double ms = 0;
    double cpuMs = 0;
};

// A selection of 50 neighbouring cards in the middle of the view, grabbed and dragged by the
// pointer over `moves` moves: each sample is one move, from the mouse event through the bloc's
// publish reaching the canvas to the frame `paintFrame` paints. The move is undone after.
// `between(by)`, if given, runs before each move is timed (an anchor making the same move, `by`
// canvas points from where the pointer was pressed).
inline std::vector<MoveCost> dragFiftyCards(WorkflowBloc& bloc, WorkflowCanvasView& view,
                                            const std::function<void()>& paintFrame,
                                            const std::function<void(QPointF)>& between = {}, int moves = 300) {
    QSet<QUuid> selection;
    for (int i = 0; i < 50; ++i) selection.insert(document().nodes[draggedIndex(i)].id);
    bloc.selectNodes(selection);
    QCoreApplication::processEvents();
    QWidget* viewport = view.viewport();
    auto send = [&](QEvent::Type type, QPointF canvasPoint, Qt::MouseButton button, Qt::MouseButtons held) {
        const QPointF at = view.viewportPointOf(canvasPoint);
        QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    const QPointF start = dragStart();
    std::vector<MoveCost> costs;
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (int move = 1; move <= moves; ++move) {
        const QPointF to = start + dragTravel(move);
        if (between) between(to - start);
        const double cpu = settledProcessCpuMs();
        QElapsedTimer timer;
        timer.start();
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        QCoreApplication::processEvents(); // the bloc's publish reaches the canvas
        paintFrame();
        const double ms = timer.nsecsElapsed() / 1e6;
        costs.push_back({ms, settledProcessCpuMs() - cpu});
    }
    send(QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    bloc.undo();
    QCoreApplication::processEvents();
    return costs;
}

} // namespace ostrel::bench
