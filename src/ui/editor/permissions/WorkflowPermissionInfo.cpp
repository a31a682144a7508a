#include "ui/editor/permissions/WorkflowPermissionInfo.h"

#include "text/TextRules.h"
#include "workflow/model/WorkflowBundle.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace ostrel {

namespace {

using Info = WorkflowPermissionInfo;

QString httpMethodText(WorkflowHttpMethod method) {
    switch (method) {
    case WorkflowHttpMethod::get: return QStringLiteral("GET");
    case WorkflowHttpMethod::post: return QStringLiteral("POST");
    case WorkflowHttpMethod::put: return QStringLiteral("PUT");
    case WorkflowHttpMethod::patch: return QStringLiteral("PATCH");
    case WorkflowHttpMethod::delete_: return QStringLiteral("DELETE");
    }
    return QString();
}

// The text cut into the characters a reader sees.
QStringList graphemes(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

void sortByCodePoint(QStringList& names) { std::stable_sort(names.begin(), names.end(), &Info::codePointLess); }

} // namespace

bool WorkflowPermissionInfo::codePointLess(const QString& a, const QString& b) {
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.cbegin(), ua.cend(), ub.cbegin(), ub.cend());
}

QStringList WorkflowPermissionInfo::referencedVariables(const QStringList& texts) {
    const QString dollar = QStringLiteral("$");
    const QString open = QStringLiteral("{");
    const QString close = QStringLiteral("}");
    QStringList names;
    for (const QString& text : texts) {
        const QStringList chars = graphemes(text);
        qsizetype i = 0;
        while (i < chars.size()) {
            if (chars[i] != dollar || i + 1 >= chars.size() || chars[i + 1] != open) {
                ++i;
                continue;
            }
            qsizetype end = i + 2;
            while (end < chars.size() && chars[end] != close) ++end;
            if (end >= chars.size()) {
                ++i;
                continue;
            }
            QString name;
            for (qsizetype k = i + 2; k < end; ++k) name += chars[k];
            if (!name.isEmpty() && !names.contains(name)) names.append(name);
            i = end + 1;
        }
    }
    sortByCodePoint(names);
    return names;
}

QStringList WorkflowPermissionInfo::csvColumnNames(const QString& csvColumns) {
    QStringList names;
    for (const QString& piece : csvColumns.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = trimSpacesAndTabs(piece);
        if (!name.isEmpty()) names.append(name);
    }
    sortByCodePoint(names);
    return names;
}

std::optional<WorkflowPermissionInfo::GatedNode> WorkflowPermissionInfo::gatedNode(const WorkflowNode& node) {
    const WorkflowStepConfig& c = node.config;
    if (!WorkflowPermissionStore::isGated(c.kind)) return std::nullopt;
    GatedNode out;
    out.id = node.id;
    out.name = c.label.isEmpty() ? displayName(c.kind) : c.label;
    switch (c.kind) {
    case WorkflowStepKind::httpRequest:
        out.method = httpMethodText(c.httpMethod);
        out.destination = c.httpUrl;
        out.variables = referencedVariables({c.httpUrl, c.httpHeaders, c.httpBody});
        out.hasInlineContent = !c.httpBody.isEmpty();
        break;
    case WorkflowStepKind::appendCSV:
        out.method = QStringLiteral("APPEND CSV");
        out.destination = c.filePath;
        out.variables = csvColumnNames(c.csvColumns);
        break;
    case WorkflowStepKind::saveToFile:
        out.method = QStringLiteral("WRITE FILE");
        out.destination = c.filePath;
        // Without a variable the step writes the text kept in its body; that text is its own
        // content and is not searched for references.
        if (!c.saveVariableName.isEmpty()) out.variables = {c.saveVariableName};
        else out.hasInlineContent = !c.httpBody.isEmpty();
        break;
    case WorkflowStepKind::gps:
        out.method = QStringLiteral("LOCATION");
        out.destination = (c.gpsMode == WorkflowGPSMode::currentLocation ? QStringLiteral("current location")
                                                                         : QStringLiteral("manual coordinate")) +
                          QStringLiteral(" \u2192 ${") + c.gpsOutputName + QStringLiteral("}");
        break;
    default:
        return std::nullopt;
    }
    return out;
}

QList<WorkflowPermissionInfo::GatedNode> WorkflowPermissionInfo::gatedNodes(const QList<WorkflowNode>& nodes) {
    QList<GatedNode> out;
    for (const WorkflowNode& node : nodes) {
        if (auto gated = gatedNode(node)) out.append(std::move(*gated));
    }
    return out;
}

QList<WorkflowPermissionSheetItem> permissionSheetItems(const QList<WorkflowNode>& nodes,
                                                        const std::optional<QString>& fileKey,
                                                        const WorkflowPermissionStore& store) {
    QList<WorkflowPermissionSheetItem> items;
    for (const WorkflowNode& node : nodes) {
        std::optional<WorkflowPermissionInfo::GatedNode> gated = WorkflowPermissionInfo::gatedNode(node);
        if (!gated) continue;
        WorkflowPermissionSheetItem item{std::move(*gated), WorkflowPermissionChoice::approve};
        if (store.decision(fileKey, node) == WorkflowNodePermission::skip) item.initial = WorkflowPermissionChoice::skip;
        items.append(std::move(item));
    }
    return items;
}

QString WorkflowPermissionReview::countLine(const std::optional<QString>& fileName, qsizetype count) {
    const QString subject = fileName && !fileName->isEmpty()
                                ? QStringLiteral("\u201C") + *fileName + QStringLiteral("\u201D")
                                : QStringLiteral("This workflow");
    // One step "reaches", several "reach".
    return subject + QStringLiteral(" has ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" step that reaches") : QStringLiteral(" steps that reach")) +
           QStringLiteral(" outside the app.");
}

QString WorkflowPermissionReview::footerNote(const std::optional<QString>& fileName) {
    return fileName && !fileName->isEmpty()
               ? QStringLiteral("Saved for this workflow \u2014 you can change it later in the Workflow Permission tab.")
               : QStringLiteral("Save the workflow to remember these choices.");
}

WorkflowPermissionReview::Answer WorkflowPermissionReview::answer(
    const QList<WorkflowPermissionSheetItem>& items, const QHash<QUuid, WorkflowPermissionChoice>& choices) {
    Answer out;
    for (const WorkflowPermissionSheetItem& item : items) {
        const QUuid id = item.node.id;
        switch (choices.value(id, WorkflowPermissionChoice::approve)) {
        case WorkflowPermissionChoice::approve:
            out.decisions.insert(WorkflowPermissionStore::nodeIdText(id), WorkflowNodePermission::approve);
            break;
        case WorkflowPermissionChoice::skip:
            out.decisions.insert(WorkflowPermissionStore::nodeIdText(id), WorkflowNodePermission::skip);
            break;
        case WorkflowPermissionChoice::delete_: out.deleted.insert(id); break;
        }
    }
    return out;
}

std::optional<QString> WorkflowPermissionReview::fileName(const std::optional<QString>& currentFile) {
    if (!currentFile) return std::nullopt;
    return bundleDisplayName(*currentFile);
}

} // namespace ostrel
