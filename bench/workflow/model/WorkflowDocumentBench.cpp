// Reading and writing a large workflow file, measured against the JSON library alone parsing and
// dumping the same bytes. Both writers fill a buffer reserved once for the text: a first touch of
// a fresh memory page is costly on some machines, and a growing string pays it again at every
// regrowth, which would measure the allocation policy rather than the writer. The "ratio" counter is our read + write time over the library's; the
// "read_ratio" and "write_ratio" counters each direction's time over the library's parse and dump.

#include "workflow/model/WorkflowJson.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <iomanip>
#include <ostream>
#include <streambuf>
#include <string>

using namespace ostrel;

namespace {

WorkflowDocument largeDocument(int nodeCount, int edgeCount) {
    WorkflowDocument document;
    const auto kinds = allCases<WorkflowStepKind>();
    for (int i = 0; i < nodeCount; ++i) {
        WorkflowNode node{QUuid::createUuid(), QPointF(i % 100 * 240.5, i / 100 * 130.25),
                          WorkflowStepConfig(kinds[static_cast<size_t>(i) % kinds.size()])};
        node.config.comment = QStringLiteral("node %1").arg(i);
        node.config.deviceMac = QStringLiteral("SIM:%1").arg(i % 16);
        node.config.logMessage = QStringLiteral("value ${v%1}").arg(i);
        document.nodes.append(std::move(node));
    }
    for (int i = 0; i < edgeCount; ++i) {
        const auto& from = document.nodes[i % nodeCount];
        const auto& to = document.nodes[(i * 7 + 1) % nodeCount];
        document.edges.append(WorkflowEdge{QUuid::createUuid(), from.id, HandlePosition::right, to.id,
                                           HandlePosition::left});
    }
    for (int g = 0; g < 50; ++g) {
        WorkflowGroup group{QUuid::createUuid(), {}, QStringLiteral("group %1").arg(g)};
        for (int k = 0; k < 10; ++k) group.nodeIds.insert(document.nodes[g * 10 + k].id);
        document.groups.append(group);
    }
    return document;
}

// A stream that appends what the library writes to a string reserved beforehand.
class ReservedText : public std::streambuf {
public:
    explicit ReservedText(std::string& out) : m_out(out) {}

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) m_out.push_back(char(c));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        m_out.append(s, size_t(n));
        return n;
    }

private:
    std::string& m_out;
};

// The library's pretty dump into a string reserved once, as the document writer reserves its own.
std::string dumpReserved(const nlohmann::json& value, std::size_t reserve) {
    std::string out;
    out.reserve(reserve);
    ReservedText buffer(out);
    std::ostream stream(&buffer);
    stream << std::setw(2) << value;
    return out;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void WorkflowDocumentReadWrite(benchmark::State& state) {
    const QByteArray bytes =
        encodeWorkflowDocument(largeDocument(5000, 10000), WorkflowJsonLayout::pretty).value();
    // One untimed pass of each first, so that neither pays for the process's first large
    // allocations.
    benchmark::DoNotOptimize(
        encodeWorkflowDocument(decodeWorkflowDocument(bytes).value(), WorkflowJsonLayout::pretty));
    benchmark::DoNotOptimize(nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size()).dump(2));

    double ours = 0;
    double library = 0;
    double reading = 0, writing = 0, parsing = 0, dumping = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto document = decodeWorkflowDocument(bytes);
        const double readThis = seconds(std::chrono::steady_clock::now() - start);
        start = std::chrono::steady_clock::now();
        auto written = encodeWorkflowDocument(document.value(), WorkflowJsonLayout::pretty);
        benchmark::DoNotOptimize(written);
        const double writeThis = seconds(std::chrono::steady_clock::now() - start);

        start = std::chrono::steady_clock::now();
        auto value = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
        const double parseThis = seconds(std::chrono::steady_clock::now() - start);
        start = std::chrono::steady_clock::now();
        // The reservation the document writer makes for the same document.
        std::string dumped = dumpReserved(value, std::size_t(5000) * 4096 + std::size_t(10000) * 320 + 64);
        benchmark::DoNotOptimize(dumped);
        const double dumpThis = seconds(std::chrono::steady_clock::now() - start);

        reading += readThis;
        writing += writeThis;
        parsing += parseThis;
        dumping += dumpThis;
        ours += readThis + writeThis;
        library += parseThis + dumpThis;
        state.SetIterationTime(readThis + writeThis);
    }
    const double megabytes = static_cast<double>(bytes.size()) / 1e6 * static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["library_ms"] = library * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio"] = ours / library;
    // Each direction on its own, against the library's own parse and dump of the same bytes.
    state.counters["read_MBps"] = megabytes / reading;
    state.counters["parse_MBps"] = megabytes / parsing;
    state.counters["read_ratio"] = reading / parsing;
    state.counters["write_MBps"] = megabytes / writing;
    state.counters["dump_MBps"] = megabytes / dumping;
    state.counters["write_ratio"] = writing / dumping;
}

} // namespace

BENCHMARK(WorkflowDocumentReadWrite)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
