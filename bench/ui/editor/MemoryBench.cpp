// Whether the application's memory stays flat with use: three tabs of one workspace, each with its
// editor frame shown offscreen, run their workflows again and again, one after the other. Each
// workflow is Start -> Counter -> Assertion -> Repeat (1 300 steps a run, as in an ordinary
// session); the Assertion's card shows the counter's value, as a read, a request or a check shows
// a new value at every visit, so the frames draw what changes during a run. Once every tab has
// finished its first run, nothing should be left behind by a later run.
//
// An hour of use: 400 rounds are 1 200 runs of 1 300 steps, a run every three seconds for an
// hour, more than a person starts by hand. What a run leaves behind grows with the count of runs,
// not with the time between them: the tabs hold no timer that allocates while idle. The one thing
// still filling after the first round is the cards' cache of shortened texts, which learns each
// value the Assertion's card is painted with (frames sample the run's 433 values at random) and is
// bounded at 20 000 texts: its growth falls from round to round, as the two halves show.
//
// The live heap is counted exactly: this program replaces the C library's allocation functions
// with ones that count the bytes of every block handed out and given back (the allocator's own
// figures move with its caches and free lists, which say nothing of what the program holds).
// Reported:
//   heap_after_first_MB     live heap once each tab has run once
//   heap_growth_B/round     live heap after the last round less after the middle one, per round:
//                           what every further run still adds once any warm-up is over
//   early_growth_B/round    the same over the first half of the rounds, to show the warm-up
//   blocks_growth/round     live blocks, second half, per round
//   rss_after_first_MB      resident memory once each tab has run once
//   rss_growth_KB/round     resident memory, second half, per round (after returning free pages)
//   rounds                  rounds after the first (one round runs every tab once)
//
// SixTabsAfterARun: six editor tabs, each a shown frame of a 100-node workflow (Start and a chain
// of 99 counters, ten to a row, so the canvas shows many cards), after one run in each.
//   rss_MB                  resident memory then. Budget 250 MB.
//   kept_pictures_MB        what the process's one budget of kept pictures holds (at most 64 MB)
//   view_pictures_MB        what the canvases' pictures of their views hold
//   backing_stores_MB       what the windows' backing stores hold (one per shown top-level window)
// Each frame there is a window of its own, all six shown at once. SixTabsInOneWindow holds the same
// six tabs as the application does, in one window whose stack shows one tab at a time (a hidden
// canvas keeps no picture of its view), each tab shown for its run; the same figures.

#include "BenchWidgetsMain.h"
#include "LoopTab.h"
#include "ProcessMemory.h"

#include "ui/canvas/WorkflowCanvasView.h"
#include "ui/editor/WorkflowView.h"
#include "ui/render/RenderBudget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <vector>

// ---- Counting allocation ----------------------------------------------------------------------

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<long long> liveBytes{0};
std::atomic<long long> liveBlocks{0};

void* counted(void* block) {
    if (block) {
        liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
        liveBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

void uncount(void* block) {
    if (!block) return;
    liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace

extern "C" {
void* malloc(std::size_t size) { return counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return counted(__libc_calloc(count, size)); }
void free(void* block) {
    uncount(block);
    __libc_free(block);
}
void* realloc(void* block, std::size_t size) {
    const long long before = block ? static_cast<long long>(malloc_usable_size(block)) : 0;
    void* moved = __libc_realloc(block, size);
    if (!moved && block && size != 0) return nullptr; // failed: the old block stands as it was
    if (block) {
        liveBytes.fetch_sub(before, std::memory_order_relaxed);
        liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    }
    return counted(moved);
}
void* memalign(std::size_t alignment, std::size_t size) { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
void* valloc(std::size_t size) { return memalign(4096, size); }
void* pvalloc(std::size_t size) { return memalign(4096, (size + 4095) & ~std::size_t(4095)); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = memalign(alignment, size);
    if (!block && size != 0) return ENOMEM;
    *out = block;
    return 0;
}
}

// ---- The benchmark ----------------------------------------------------------------------------

using namespace ostrel;

namespace {

// Start, then a Counter "n", an Assertion that n > 0 (its card shows the value) and a Repeat of
// `repeatTimes` that loops back to the Counter: 1 + 3 × (repeatTimes + 1) visits.
WorkflowDocument checkedLoopDocument(qint64 repeatTimes) {
    WorkflowDocument document = bench::loopDocument(repeatTimes);
    // In view, side by side: Start, Counter, Repeat, and the Assertion below.
    for (qsizetype i = 0; i < document.nodes.size(); ++i) document.nodes[i].position = QPointF(60 + 260 * i, 80);
    WorkflowNode check;
    check.id = QUuid::createUuid();
    check.position = QPointF(320, 300);
    check.config = WorkflowStepConfig(WorkflowStepKind::assertion);
    check.config.edit().ifSource = WorkflowIfSource::variable;
    check.config.edit().ifVariableName = QStringLiteral("n");
    check.config.edit().ifOp = WorkflowCompareOp::gt;
    check.config.edit().ifValue = QStringLiteral("0");
    document.nodes.append(check);
    // Counter -> Assertion -> Repeat instead of Counter -> Repeat.
    WorkflowEdge& counterToRepeat = document.edges[1];
    WorkflowEdge toRepeat = counterToRepeat;
    toRepeat.id = QUuid::createUuid();
    toRepeat.fromNodeId = check.id;
    counterToRepeat.toNodeId = check.id;
    document.edges.append(toRepeat);
    return document;
}

// Each tab's editor frame, shown offscreen at an ordinary window's size.
std::vector<std::unique_ptr<WorkflowView>> showFrames(const bench::LoopTab& loop,
                                                      const std::vector<WorkflowEditorTabPtr>& tabs) {
    std::vector<std::unique_ptr<WorkflowView>> frames;
    for (const WorkflowEditorTabPtr& tab : tabs) {
        WorkflowViewServices services = loop.frameServices();
        services.bloc = tab->bloc;
        services.executor = tab->executor;
        auto frame = std::make_unique<WorkflowView>(services);
        frame->resize(1440, 900);
        frame->show();
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Runs each tab's workflow once, one after the other.
void runEach(const std::vector<WorkflowEditorTabPtr>& tabs) {
    for (const WorkflowEditorTabPtr& tab : tabs) {
        tab->executor->run();
        while (!tab->executor->terminated()) QCoreApplication::processEvents(QEventLoop::AllEvents);
        // What a user sees after a run: the frame settled and painted.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

struct Sample {
    long long heapBytes = 0;
    long long heapBlocks = 0;
    double rssKiB = 0;
};

Sample sample() {
    malloc_trim(0);
    return {liveBytes.load(), liveBlocks.load(), bench::processStatusKiB("VmRSS")};
}

void ThreeTabsRunningAgain(benchmark::State& state) {
    constexpr qint64 repeatTimes = 432;
    constexpr qint64 visits = 1 + 3 * (repeatTimes + 1);
    const int rounds = int(state.range(0));
    bench::LoopTab loop(1);
    // Three tabs in the same workspace, each with the same workflow.
    std::vector<WorkflowEditorTabPtr> tabs{loop.tab, loop.workspace->newTab(), loop.workspace->newTab()};
    for (const WorkflowEditorTabPtr& tab : tabs) tab->bloc->load(checkedLoopDocument(repeatTimes));
    const auto frames = showFrames(loop, tabs);
    QCoreApplication::processEvents();

    auto runEveryTab = [&] { runEach(tabs); };

    Sample first, middle, last;
    for (auto _ : state) {
        runEveryTab();
        first = sample();
        for (int r = 0; r < rounds; ++r) {
            runEveryTab();
            if (r + 1 == rounds / 2) middle = sample();
        }
        last = sample();
    }
    for (const WorkflowEditorTabPtr& tab : tabs)
        if (tab->executor->stepRuns.value().size() != visits) state.SkipWithError("a run did not make its visits");
    const int early = rounds / 2;
    const int late = rounds - early;
    state.counters["heap_after_first_MB"] = double(first.heapBytes) / (1024.0 * 1024.0);
    state.counters["heap_growth_B/round"] = double(last.heapBytes - middle.heapBytes) / late;
    state.counters["early_growth_B/round"] = double(middle.heapBytes - first.heapBytes) / early;
    state.counters["blocks_growth/round"] = double(last.heapBlocks - middle.heapBlocks) / late;
    state.counters["rss_after_first_MB"] = first.rssKiB / 1024.0;
    state.counters["rss_growth_KB/round"] = (last.rssKiB - middle.rssKiB) / late;
    state.counters["rounds"] = rounds;
}
BENCHMARK(ThreeTabsRunningAgain)->Arg(400)->Iterations(1)->Unit(benchmark::kMillisecond);

// Start and 99 counters in a chain, ten cards to a row.
WorkflowDocument hundredNodeDocument() {
    WorkflowDocument document;
    for (int i = 0; i < 100; ++i) {
        WorkflowNode node;
        node.id = QUuid::createUuid();
        node.config = WorkflowStepConfig(i == 0 ? WorkflowStepKind::start : WorkflowStepKind::counter);
        if (i > 0) node.config.edit().counterName = QStringLiteral("n%1").arg(i);
        node.position = QPointF(60 + 260 * (i % 10), 80 + 160 * (i / 10));
        if (i > 0) {
            WorkflowEdge edge;
            edge.id = QUuid::createUuid();
            edge.fromNodeId = document.nodes.last().id;
            edge.toNodeId = node.id;
            document.edges.append(edge);
        }
        document.nodes.append(node);
    }
    return document;
}

std::vector<WorkflowEditorTabPtr> sixTabs(const bench::LoopTab& loop) {
    std::vector<WorkflowEditorTabPtr> tabs{loop.tab};
    while (tabs.size() < 6) tabs.push_back(loop.workspace->newTab());
    for (const WorkflowEditorTabPtr& tab : tabs) tab->bloc->load(hundredNodeDocument());
    return tabs;
}

// The figures of the six tabs' runs, `windows` being the shown top-level windows.
void reportSixTabs(benchmark::State& state, const Sample& after, const std::vector<QWidget*>& windows) {
    state.counters["rss_MB"] = after.rssKiB / 1024.0;
    state.counters["kept_pictures_MB"] = double(RenderBudget::shared().keptBytes()) / (1024.0 * 1024.0);
    qint64 views = 0, stores = 0;
    for (QWidget* window : windows) {
        for (WorkflowCanvasView* canvas : window->findChildren<WorkflowCanvasView*>()) views += canvas->painter().pictureBytes();
        if (QBackingStore* store = window->backingStore())
            if (const auto* image = dynamic_cast<const QImage*>(store->paintDevice())) stores += image->sizeInBytes();
    }
    state.counters["view_pictures_MB"] = double(views) / (1024.0 * 1024.0);
    state.counters["backing_stores_MB"] = double(stores) / (1024.0 * 1024.0);
}

void SixTabsAfterARun(benchmark::State& state) {
    bench::LoopTab loop(1);
    const auto tabs = sixTabs(loop);
    const auto frames = showFrames(loop, tabs);
    Sample after;
    for (auto _ : state) {
        runEach(tabs);
        after = sample();
    }
    std::vector<QWidget*> windows;
    for (const auto& frame : frames) windows.push_back(frame.get());
    reportSixTabs(state, after, windows);
}
BENCHMARK(SixTabsAfterARun)->Iterations(1)->Unit(benchmark::kMillisecond);

void SixTabsInOneWindow(benchmark::State& state) {
    bench::LoopTab loop(1);
    const auto tabs = sixTabs(loop);
    QWidget window;
    auto* stack = new QStackedWidget(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack);
    for (const WorkflowEditorTabPtr& tab : tabs) {
        WorkflowViewServices services = loop.frameServices();
        services.bloc = tab->bloc;
        services.executor = tab->executor;
        stack->addWidget(new WorkflowView(services));
    }
    window.resize(1440, 900);
    window.show();
    Sample after;
    for (auto _ : state) {
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            stack->setCurrentIndex(int(i));
            runEach({tabs[i]});
        }
        after = sample();
    }
    reportSixTabs(state, after, {&window});
}
BENCHMARK(SixTabsInOneWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::runWidgetBenchmarks<QApplication>(argc, argv); }
