// Reading and writing a large workflow file (5 000 nodes, 10 000 edges, about 20 MB pretty),
// measured against the libraries the document code is built on, each side with the same buffer
// policy:
//
// - reading, against simdjson's DOM parse of the same bytes plus the building of the same model
//   from values already parsed. Both sides start from the same array of bytes (so both parse it in
//   place, or both copy it, by the same rule), each with a parser kept from round to round (the
//   document reader keeps its thread's): simdjson's own figures are for a parser used again, whose
//   buffers are already in memory. A fresh parser's parse is measured beside, for the record;
// - writing, against RapidJSON's PrettyWriter writing the same document from its own DOM into a
//   buffer reserved once with the size the document writer reserves, fresh for the round as the
//   document writer's is.
//
// Rounds alternate the sides (ours first in one round, the library's first in the next). Times are
// the thread's CPU time, and the counters medians over the rounds: "read_ratio" our read over
// parse + build, "write_ratio" our write over RapidJSON's, beside each side's milliseconds.

#include "workflow/model/WorkflowJson.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <simdjson.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

using namespace ostrel;

namespace {

WorkflowDocument largeDocument(int nodeCount, int edgeCount) {
    WorkflowDocument document;
    const auto kinds = allCases<WorkflowStepKind>();
    for (int i = 0; i < nodeCount; ++i) {
        WorkflowNode node{QUuid::createUuid(), QPointF(i % 100 * 240.5, i / 100 * 130.25),
                          WorkflowStepConfig(kinds[static_cast<size_t>(i) % kinds.size()])};
        node.config.edit().comment = QStringLiteral("node %1").arg(i);
        node.config.edit().deviceMac = QStringLiteral("SIM:%1").arg(i % 16);
        node.config.edit().logMessage = QStringLiteral("value ${v%1}").arg(i);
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

// ---- The model built from values already parsed -------------------------------------------------

// A setting as a parser hands it over: UTF-8 text, a number, a flag, a list of texts.
using ParsedValue = std::variant<std::monostate, bool, std::int64_t, double, std::string, std::vector<std::string>>;

struct ParsedNode {
    std::string id;
    double x = 0, y = 0;
    std::string kind;
    std::vector<ParsedValue> settings; // in field order, "kind" left out
};
struct ParsedEdge {
    std::string id, from, to, fromHandle, toHandle;
};
struct ParsedGroup {
    std::string id, label;
    std::vector<std::string> members;
};
struct ParsedDocument {
    std::vector<ParsedNode> nodes;
    std::vector<ParsedEdge> edges;
    std::vector<ParsedGroup> groups;
};

std::string utf8Of(const QString& text) { return text.toStdString(); }
std::string uuidOf(const QUuid& id) { return workflowUuidText(id).toStdString(); }

template <class E>
std::string enumOf(E value) {
    if constexpr (RawTextEnum<E>) return std::string(rawText(value));
    else return toRaw(value).toStdString();
}

template <class T>
ParsedValue parsedOf(const T& value) {
    if constexpr (std::is_same_v<T, QString>) return utf8Of(value);
    else if constexpr (std::is_same_v<T, QStringList>) {
        std::vector<std::string> list;
        for (const QString& s : value) list.push_back(utf8Of(s));
        return list;
    } else if constexpr (std::is_enum_v<T>) return enumOf(value);
    else if constexpr (requires { value.has_value(); }) return value ? parsedOf(*value) : ParsedValue();
    else return value;
}

ParsedDocument parsedOf(const WorkflowDocument& document) {
    ParsedDocument parsed;
    for (const WorkflowNode& node : document.nodes) {
        ParsedNode n{uuidOf(node.id), node.position.x(), node.position.y(), enumOf(node.config->kind), {}};
        WorkflowStepConfig::forEachField([&](const char* key, auto field, WorkflowNullRule = {}) {
            if (std::string_view(key) != "kind") n.settings.push_back(parsedOf((*node.config).*field));
        });
        parsed.nodes.push_back(std::move(n));
    }
    for (const WorkflowEdge& edge : document.edges)
        parsed.edges.push_back({uuidOf(edge.id), uuidOf(edge.fromNodeId), uuidOf(edge.toNodeId),
                                enumOf(edge.fromHandle), enumOf(edge.toHandle)});
    for (const WorkflowGroup& group : document.groups) {
        ParsedGroup g{uuidOf(group.id), utf8Of(group.label), {}};
        for (const QUuid& id : group.nodeIds) g.members.push_back(uuidOf(id));
        parsed.groups.push_back(std::move(g));
    }
    return parsed;
}

QString textOf(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }
QUuid idOf(const std::string& text) { return *parseWorkflowUuid(QString::fromLatin1(text.data(), qsizetype(text.size()))); }

template <class T>
void assign(const ParsedValue& value, T& out) {
    if constexpr (std::is_same_v<T, QString>) out = textOf(std::get<std::string>(value));
    else if constexpr (std::is_same_v<T, QStringList>) {
        QStringList list;
        for (const std::string& s : std::get<std::vector<std::string>>(value)) list.append(textOf(s));
        out = std::move(list);
    } else if constexpr (std::is_same_v<T, BLEValueFormat>) out = *bleValueFormatFromRaw(textOf(std::get<std::string>(value)));
    else if constexpr (std::is_same_v<T, BLEEndian>) out = *bleEndianFromRaw(textOf(std::get<std::string>(value)));
    else if constexpr (std::is_enum_v<T>) out = *fromRawUtf8<T>(std::get<std::string>(value));
    else if constexpr (requires { out.reset(); }) {
        if (std::holds_alternative<std::monostate>(value)) {
            out.reset();
        } else {
            typename T::value_type v{};
            assign(value, v);
            out = v;
        }
    } else out = std::get<T>(value);
}

// What any reader must do once the text is parsed: make the nodes, edges and groups of the model.
WorkflowDocument buildModel(const ParsedDocument& parsed) {
    WorkflowDocument document;
    document.nodes.reserve(qsizetype(parsed.nodes.size()));
    for (const ParsedNode& n : parsed.nodes) {
        WorkflowStepConfig config(*fromRawUtf8<WorkflowStepKind>(n.kind));
        std::size_t i = 0;
        WorkflowStepConfig::forEachField([&](const char* key, auto field, WorkflowNullRule = {}) {
            if (std::string_view(key) != "kind") assign(n.settings[i++], config.*field);
        });
        document.nodes.append(WorkflowNode{idOf(n.id), QPointF(n.x, n.y), std::move(config)});
    }
    document.edges.reserve(qsizetype(parsed.edges.size()));
    for (const ParsedEdge& e : parsed.edges)
        document.edges.append(WorkflowEdge{idOf(e.id), idOf(e.from), *fromRawUtf8<HandlePosition>(e.fromHandle),
                                           idOf(e.to), *fromRawUtf8<HandlePosition>(e.toHandle)});
    for (const ParsedGroup& g : parsed.groups) {
        QSet<QUuid> members;
        for (const std::string& m : g.members) members.insert(idOf(m));
        document.groups.append(WorkflowGroup{idOf(g.id), std::move(members), textOf(g.label)});
    }
    return document;
}

// ---- Rounds ---------------------------------------------------------------------------------------

// The calling thread's CPU time, page faults included: on a machine shared with other work the
// wall clock also counts the time the thread waited for a core, which differs from round to round.
double threadMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double millisecondsOf(auto&& run) {
    const double start = threadMilliseconds();
    run();
    return threadMilliseconds() - start;
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void WorkflowDocumentReadWrite(benchmark::State& state) {
    const WorkflowDocument source = largeDocument(5000, 10000);
    const QByteArray bytes = encodeWorkflowDocument(source, WorkflowJsonLayout::pretty).value();
    const ParsedDocument parsed = parsedOf(decodeWorkflowDocument(bytes).value());
    rapidjson::Document tree;
    tree.Parse(bytes.constData(), std::size_t(bytes.size()));
    // The reservation the document writer makes for the same document.
    const std::size_t reserve = std::size_t(5000) * 4096 + std::size_t(10000) * 320 + 64;
    const bool padded = std::size_t(bytes.capacity() - bytes.size()) >= simdjson::SIMDJSON_PADDING;

    std::vector<double> read, parse, fresh, build, write, library;
    simdjson::dom::parser keptParser;
    const auto oursRead = [&] {
        read.push_back(millisecondsOf([&] { benchmark::DoNotOptimize(decodeWorkflowDocument(bytes)); }));
    };
    const auto libraryParse = [&](simdjson::dom::parser& parser) {
        simdjson::dom::element root;
        if (parser.parse(bytes.constData(), std::size_t(bytes.size()), !padded).get(root)) state.SkipWithError("simdjson refused the text");
        benchmark::DoNotOptimize(root);
    };
    const auto libraryRead = [&] {
        parse.push_back(millisecondsOf([&] { libraryParse(keptParser); }));
        fresh.push_back(millisecondsOf([&] {
            simdjson::dom::parser parser;
            libraryParse(parser);
        }));
        build.push_back(millisecondsOf([&] { benchmark::DoNotOptimize(buildModel(parsed)); }));
    };
    const auto oursWrite = [&] {
        write.push_back(millisecondsOf([&] { benchmark::DoNotOptimize(encodeWorkflowDocument(source, WorkflowJsonLayout::pretty)); }));
    };
    const auto libraryWrite = [&] {
        library.push_back(millisecondsOf([&] {
            rapidjson::StringBuffer text(nullptr, reserve);
            rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(text);
            writer.SetIndent(' ', 2);
            tree.Accept(writer);
            benchmark::DoNotOptimize(text.GetString());
        }));
    };
    // One untimed pass of each first, so that neither pays for the process's first large allocations.
    oursRead(), libraryRead(), oursWrite(), libraryWrite();
    read.clear(), parse.clear(), fresh.clear(), build.clear(), write.clear(), library.clear();

    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) oursRead(), libraryRead(), oursWrite(), libraryWrite();
        else libraryRead(), oursRead(), libraryWrite(), oursWrite();
        oursFirst = !oursFirst;
        state.SetIterationTime((read.back() + write.back()) / 1000);
    }
    std::vector<double> parseAndBuild;
    for (std::size_t i = 0; i < parse.size(); ++i) parseAndBuild.push_back(parse[i] + build[i]);
    state.counters["MB"] = double(bytes.size()) / 1e6;
    state.counters["read_ms"] = median(read);
    state.counters["simdjson_ms"] = median(parse);
    state.counters["fresh_parser_ms"] = median(fresh);
    state.counters["build_ms"] = median(build);
    state.counters["read_ratio"] = median(read) / median(parseAndBuild);
    state.counters["write_ms"] = median(write);
    state.counters["rapidjson_ms"] = median(library);
    state.counters["write_ratio"] = median(write) / median(library);
}

} // namespace

BENCHMARK(WorkflowDocumentReadWrite)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);
