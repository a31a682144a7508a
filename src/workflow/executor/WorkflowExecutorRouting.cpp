// Routing after a step: which outgoing edges a token follows, Join counting, loops, decisions,
// the re-entry of repeating triggers and timers, and the End node.

#include "workflow/executor/WorkflowExecutor.h"

#include "workflow/executor/WorkflowCompareInterpretations.h"
#include "workflow/executor/WorkflowRoutingScope.h"
#include "workflow/executor/WorkflowStepExecution.h"
#include "text/TextRules.h"

#include "storage/JsonRecord.h"

#include <cmath>

namespace ostrel {

// Retires the arriving token and picks the route by the step's kind. Whatever goes on does so as a
// new token made in deliverToNode. A case other than endRun that sends nothing on must still apply
// the finish rule, itself or through followEdges or deliverAlongEdge.
void WorkflowExecutor::advanceAfterStep(Token token, const WorkflowNode& node, const RunGraphPtr& graph) {
    if (m_terminated) return;
    WorkflowRoutingScope scope(*this);
    m_activeTokens.remove(token.id);
    const WorkflowStepConfig& config = *node.config;
    const auto& edges = graph->outgoing(node.id);
    switch (stepExecution(config.kind).route) {
    case WorkflowStepRoute::endRun:
        stopByEndNode();
        break;
    case WorkflowStepRoute::repeat:
        routeRepeat(token, node, edges, graph);
        break;
    case WorkflowStepRoute::ifBranch:
        routeIf(token, node, edges, graph);
        break;
    case WorkflowStepRoute::switchCase:
        routeSwitch(token, node, edges, graph);
        break;
    case WorkflowStepRoute::foreach:
        routeForeach(token, node, edges, graph);
        break;
    case WorkflowStepRoute::tryCatch: {
        QList<CatchEntry> stack = token.catchStack;
        // The entry rides along with the tokens of the branch. On a failure handleStepFailure
        // takes it off as the innermost scope and follows edge 1; edge 0 is the guarded body.
        stack.append(CatchEntry{node.id, CatchEntry::TryCatch{}});
        deliverAlongEdge(edges, 0, stack, token.iteration, graph);
        break;
    }
    case WorkflowStepRoute::retry: {
        CatchEntry::Retry retry;
        // retryTimes counts the runs in all, the first included. With 3, remaining starts at 2:
        // two failures each use one up and rerun edge 0, and the third finds 0 left. A value of 0
        // or less still gives one run.
        retry.remaining = config.retryTimes > 0 ? config.retryTimes - 1 : 0;
        retry.delaySec = config.retryDelaySec >= 0 ? config.retryDelaySec : 0; // NaN gives 0 too
        if (config.retryScope == WorkflowRetryScope::immediate && !edges.empty())
            retry.immediateTargetId = edges.front()->toNodeId;
        QList<CatchEntry> stack = token.catchStack;
        stack.append(CatchEntry{node.id, retry});
        deliverAlongEdge(edges, 0, stack, token.iteration, graph);
        break;
    }
    case WorkflowStepRoute::rearmingTrigger:
        followEdges(edges, token, graph);
        if (config.triggerRepeat) deliverToNode(node.id, token.catchStack, token.iteration, graph);
        break;
    case WorkflowStepRoute::timer:
        // A stopped timer lets its token end here: no edge is followed and interval mode does not
        // re-enter the node.
        if (m_stoppedTimers.contains(timerKey(node))) {
            applyFinishRuleNow();
            break;
        }
        followEdges(edges, token, graph);
        if (config.timerMode == WorkflowTimerMode::interval)
            deliverToNode(node.id, token.catchStack, token.iteration, graph);
        break;
    case WorkflowStepRoute::everyEdge:
        followEdges(edges, token, graph);
        break;
    }
}

// Each edge gets a token of its own with the same catch stack and iteration, so a failure in one
// branch unwinds its own copy and leaves the scopes of the others as they were.
void WorkflowExecutor::followEdges(const std::vector<const WorkflowEdge*>& edges, const Token& token,
                                   const RunGraphPtr& graph) {
    if (edges.empty()) {
        applyFinishRuleNow();
        return;
    }
    WorkflowRoutingScope scope(*this);
    for (const WorkflowEdge* edge : edges) {
        markEdgeTraversed(edge->id);
        deliverToNode(edge->toNodeId, token.catchStack, token.iteration, graph);
    }
}

// An index past the last edge is a normal end of a branch. An If with one edge and a false verdict
// asks for index 1, 1 >= 1 holds, and only the finish rule is applied.
void WorkflowExecutor::deliverAlongEdge(const std::vector<const WorkflowEdge*>& edges, std::size_t index,
                                        const QList<CatchEntry>& catchStack, qint64 iteration,
                                        const RunGraphPtr& graph) {
    if (index >= edges.size()) {
        applyFinishRuleNow();
        return;
    }
    const WorkflowEdge* edge = edges[index];
    markEdgeTraversed(edge->id);
    deliverToNode(edge->toNodeId, catchStack, iteration, graph);
}

// At a step that joins branches the earlier arrivals are only counted and make no token. The one
// that enters carries the catch stack and iteration of the last arrival.
void WorkflowExecutor::deliverToNode(const QUuid& target, const QList<CatchEntry>& catchStack, qint64 iteration,
                                     const RunGraphPtr& graph) {
    const WorkflowNode* node = graph->node(target);
    if (!node) {
        applyFinishRule();
        return;
    }
    if (stepExecution(node->config->kind).arrival == WorkflowStepArrival::joinsBranches) {
        auto it = m_joinPending.find(target);
        // The first arrival starts from the number of incoming edges, later ones from the stored
        // rest. With 3 edges the arrivals leave 2, 1 and 0, and the third goes through; with 1
        // edge the first passes at once.
        const qint64 awaited = (it == m_joinPending.end() ? qint64(graph->incomingCount(target)) : *it) - 1;
        if (awaited > 0) {
            m_joinPending.insert(target, awaited);
            applyFinishRule();
            return;
        }
        // Forgetting the count lets a Join inside a loop wait for all its edges again on the next
        // pass.
        m_joinPending.remove(target);
    }
    enterNode(Token{nextTokenId(), target, catchStack, iteration, std::nullopt}, node, graph);
}

void WorkflowExecutor::routeRepeat(const Token& token, const WorkflowNode& node,
                                   const std::vector<const WorkflowEdge*>& edges, const RunGraphPtr& graph) {
    // Arrivals 1 to N run the body, numbered 1 to N, as the card's "× N times" says; arrival
    // N + 1 (the body's last return) takes the exit. A count of 0 or less takes it at once.
    const qint64 times = node.config->repeatTimes;
    qint64& count = m_repeatCounts[node.id];
    ++count;
    if (count <= times) {
        deliverAlongEdge(edges, 0, token.catchStack, count, graph);
    } else {
        // The count belongs to the node, not to a token, so it is reset here for a later arrival,
        // say from an outer loop, to start at 1 again.
        count = 0;
        deliverAlongEdge(edges, 1, token.catchStack, 0, graph);
    }
}

namespace {

const QString separator = QStringLiteral(" \u00B7 ");

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// Switch case lines: one per line feed (a carriage return and line feed together count as one
// line break character that does not split), empty pieces between separators dropped, each piece
// trimmed of blanks and tabs; a blank-only line stays as an empty case.
QStringList switchCaseLines(const QString& text) {
    QStringList cases;
    qsizetype start = 0;
    auto take = [&](qsizetype end) {
        // Emptiness is tested before trimming. A dropped line takes no index: a, an empty line and
        // b give two cases, and b is case 1.
        if (end > start) cases.append(trimBlanks(text.mid(start, end - start)));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\n')) continue;
        if (i > 0 && text[i - 1] == QLatin1Char('\r')) continue;
        take(i);
        start = i + 1;
    }
    take(text.size());
    return cases;
}

} // namespace

// Makes the choice of a branching step without following an edge. The route methods use a choice
// the token already carries instead of deciding again. For Foreach this is vital: each decision
// moves the pass on, so a second one for the same arrival would skip an item.
std::optional<WorkflowExecutor::RouteChoice> WorkflowExecutor::decideRoute(const Token& token, const WorkflowNode& node,
                                                                          const RunGraphPtr& graph) {
    switch (stepExecution(node.config->kind).route) {
    case WorkflowStepRoute::ifBranch: return decideIf(token, node);
    case WorkflowStepRoute::switchCase: return decideSwitch(token, node, graph->outgoing(node.id).size());
    case WorkflowStepRoute::foreach: return decideForeach(node);
    default: return std::nullopt;
    }
}

// True takes edge 0, false edge 1. The recorded text gives both sides with their character counts,
// so abc against abcd reads "abc"[3], the operator, "abcd"[4]; with an empty right side only the
// left value follows the verdict.
WorkflowExecutor::RouteChoice WorkflowExecutor::decideIf(const Token& token, const WorkflowNode& node) {
    const IfVerdict verdict = evaluateIf(node);
    QString text = verdict.verdict ? QStringLiteral("true") : QStringLiteral("false");
    text += separator;
    if (verdict.right.isEmpty()) {
        text += verdict.left;
    } else {
        text += quoted(verdict.left) + QLatin1Char('[') + QString::number(characterCount(verdict.left)) +
                QStringLiteral("] ") + symbol(node.config->ifOp) + QLatin1Char(' ') + quoted(verdict.right) +
                QLatin1Char('[') + QString::number(characterCount(verdict.right)) + QLatin1Char(']');
    }
    recordNodeResult(node.id, WorkflowNodeResult::Kind::text(text));
    return RouteChoice{verdict.verdict ? std::size_t(0) : std::size_t(1), token.iteration};
}

// Case i goes to edge i and the last edge is the default: with 3 edges, cases 0 and 1 take edges 0
// and 1, and a value without a match takes edge 2. The first match wins.
WorkflowExecutor::RouteChoice WorkflowExecutor::decideSwitch(const Token& token, const WorkflowNode& node,
                                                             std::size_t edgeCount) {
    // Without an edge to choose from nothing is evaluated and nothing recorded.
    if (edgeCount == 0) return RouteChoice{0, token.iteration};
    const QString value = switchValue(node);
    const CompareInterpretations left(value);
    const QStringList cases = switchCaseLines(node.config->switchCases);
    std::size_t target = edgeCount - 1;
    QString text = QStringLiteral("default") + separator + quoted(value);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        if (!left.matches(CompareInterpretations(cases[i]))) continue;
        // A case beyond the last edge shares that edge: case 5 with 3 edges gives min(5, 2) = 2,
        // while the recorded text still names case 5.
        target = std::min<std::size_t>(static_cast<std::size_t>(i), edgeCount - 1);
        text = QStringLiteral("case[") + QString::number(i) + QLatin1Char(']') + separator + quoted(value);
        break;
    }
    recordNodeResult(node.id, WorkflowNodeResult::Kind::text(text));
    return RouteChoice{target, token.iteration};
}

// Each arrival hands out one item of a pass kept per node. With 2 items the first two arrivals
// take edge 0 with iterations 0 and 1, and the third takes edge 1. The input is parsed on the
// first arrival alone, so a body that changes the variable does not alter the pass under way.
WorkflowExecutor::RouteChoice WorkflowExecutor::decideForeach(const WorkflowNode& node) {
    const WorkflowStepConfig& config = *node.config;
    auto it = m_foreachState.find(node.id);
    if (it == m_foreachState.end())
        it = m_foreachState.insert(node.id, ForeachPass{parseForeachItems(variable(config.foreachInputName)), 0});
    ForeachPass& pass = *it;
    const qint64 count = pass.items.size();
    if (pass.index < count) {
        const qint64 index = pass.index;
        const QString item = pass.items[index];
        if (!config.foreachItemName.isEmpty()) setVariable(config.foreachItemName, item);
        if (!config.foreachIndexName.isEmpty()) setVariable(config.foreachIndexName, QString::number(index));
        // The item is joined on after both arg calls, so a %1 inside its text stays as it is. The
        // position shown counts from 1, the index variable from 0.
        recordNodeResult(node.id, WorkflowNodeResult::Kind::text(QStringLiteral("item %1/%2: ")
                                                                     .arg(index + 1)
                                                                     .arg(count) +
                                                                 truncatedCharacters(item, 40)));
        pass.index = index + 1;
        return RouteChoice{0, index};
    }
    // pass refers into the erased entry and must not be used from here on; count is a copy. The
    // next arrival parses the input afresh.
    m_foreachState.erase(it);
    recordNodeResult(node.id, WorkflowNodeResult::Kind::text(QStringLiteral("done") + separator +
                                                             QString::number(count) +
                                                             (count == 1 ? QStringLiteral(" item")
                                                                         : QStringLiteral(" items"))));
    return RouteChoice{1, 0};
}

void WorkflowExecutor::routeIf(const Token& token, const WorkflowNode& node,
                               const std::vector<const WorkflowEdge*>& edges, const RunGraphPtr& graph) {
    const RouteChoice choice = token.choice ? *token.choice : decideIf(token, node);
    deliverAlongEdge(edges, choice.edge, token.catchStack, choice.iteration, graph);
}

void WorkflowExecutor::routeSwitch(const Token& token, const WorkflowNode& node,
                                   const std::vector<const WorkflowEdge*>& edges, const RunGraphPtr& graph) {
    if (edges.empty()) {
        applyFinishRuleNow();
        return;
    }
    const RouteChoice choice = token.choice ? *token.choice : decideSwitch(token, node, edges.size());
    deliverAlongEdge(edges, choice.edge, token.catchStack, choice.iteration, graph);
}

void WorkflowExecutor::routeForeach(const Token& token, const WorkflowNode& node,
                                    const std::vector<const WorkflowEdge*>& edges, const RunGraphPtr& graph) {
    const RouteChoice choice = token.choice ? *token.choice : decideForeach(node);
    deliverAlongEdge(edges, choice.edge, token.catchStack, choice.iteration, graph);
}

namespace {

// Null becomes empty text. Booleans, arrays, objects and fractional numbers fall through to the
// JSON writer, and if that fails the item is empty.
QString foreachItemText(const JsonValue& element) {
    if (element.IsString()) return jsonText(element);
    if (element.IsNull()) return QString();
    if (element.IsInt64()) return QString::number(element.GetInt64());
    if (element.IsUint64()) return QString::number(element.GetUint64());
    if (element.IsDouble()) {
        // The bound 9.0e15 lies below 2^53, so the cast to qint64 is exact: 3.0 gives 3.
        const double d = element.GetDouble();
        // Whole numbers print without a fraction; others as the shortest text that reads back.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return QString::number(qint64(d));
    }
    // Objects with their keys sorted, so that the same item always reads the same.
    JsonWriter out;
    out.value(element, JsonWriter::KeyOrder::sorted);
    return QString::fromUtf8(out.take().value_or(QByteArray()));
}

} // namespace

// Tries a JSON array, then lines, then pieces between commas. JSON that is no array, such as an
// object, is split as plain text. Blank lines and pieces are dropped, but empty strings and nulls
// in an array stay as empty items.
QStringList WorkflowExecutor::parseForeachItems(const QString& text) {
    const QString trimmed = trimBlanksAndLineBreaks(text);
    if (trimmed.isEmpty()) return {};
    const QByteArray utf8 = trimmed.toUtf8();
    JsonDocument parsed;
    if (!parseJson(utf8, parsed) && parsed.IsArray()) {
        QStringList items;
        items.reserve(static_cast<qsizetype>(parsed.Size()));
        for (const JsonValue& element : parsed.GetArray()) items.append(foreachItemText(element));
        return items;
    }
    QStringList lines;
    // Windows line ends count as one line break, like a lone line feed.
    for (QString line : trimmed.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        line = trimBlanks(line);
        if (!line.isEmpty()) lines.append(line);
    }
    // Commas split only when there are fewer than two lines: a,b above c gives the items a,b and
    // c, while a,b alone gives a and b.
    if (lines.size() >= 2) return lines;
    QStringList parts;
    for (const QString& part : trimmed.split(QLatin1Char(','))) {
        const QString p = trimBlanks(part);
        if (!p.isEmpty()) parts.append(p);
    }
    return parts;
}

// Falls back from the timer name to the label to the id. Timers with equal keys are stopped
// together, since m_stoppedTimers is looked up by key.
QString WorkflowExecutor::timerKey(const WorkflowNode& node) {
    QString key = trimBlanksAndLineBreaks(node.config->timerName);
    if (key.isEmpty()) key = trimBlanksAndLineBreaks(node.config->label);
    if (key.isEmpty()) key = node.id.toString(QUuid::WithoutBraces).toUpper();
    return key;
}

} // namespace ostrel
