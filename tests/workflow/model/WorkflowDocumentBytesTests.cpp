#include "workflow/model/WorkflowJson.h"
#include "workflow/model/WorkflowTemplate.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

using namespace ostrel;

// Saved files and clipboard fragments must stay byte for byte what earlier builds wrote: other
// copies of the program read them, and version control shows every changed byte. The files
// beside this test were written by the program; a change to what is written shows here first.
// Setting OSTREL_REWRITE_DOCUMENT_FIXTURES writes them anew, for a change of format made on purpose.

namespace {

const QString kFixtures = QStringLiteral(OSTREL_WORKFLOW_MODEL_FIXTURES "/documents/");

// Identities are fresh on every build of a document; written ones are numbered in order of
// appearance so the bytes can be compared.
QUuid numbered(int n) {
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

WorkflowDocument withNumberedIdentities(WorkflowDocument document) {
    QHash<QUuid, QUuid> renamed;
    int next = 1;
    auto rename = [&](const QUuid& id) {
        if (!renamed.contains(id)) renamed.insert(id, numbered(next++));
        return renamed.value(id);
    };
    for (WorkflowNode& node : document.nodes) node.id = rename(node.id);
    for (WorkflowEdge& edge : document.edges) {
        edge.id = rename(edge.id);
        edge.fromNodeId = rename(edge.fromNodeId);
        edge.toNodeId = rename(edge.toNodeId);
    }
    for (WorkflowGroup& group : document.groups) {
        group.id = rename(group.id);
        QSet<QUuid> members;
        for (const QUuid& id : group.nodeIds) members.insert(rename(id));
        group.nodeIds = members;
    }
    return document;
}

// One node of every kind with the kind's own defaults, chained in kind order and grouped in
// threes, so every default and every kind's name is written.
WorkflowDocument everyKindDocument() {
    WorkflowDocument document;
    const auto kinds = allCases<WorkflowStepKind>();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const int n = static_cast<int>(i);
        document.nodes.append(WorkflowNode{QUuid::createUuid(), QPointF(40 + (n % 9) * 260.5, 60 + (n / 9) * 180.25),
                                           WorkflowStepConfig(kinds[i])});
    }
    for (qsizetype i = 1; i < document.nodes.size(); ++i)
        document.edges.append(WorkflowEdge{QUuid::createUuid(), document.nodes[i - 1].id, HandlePosition::right,
                                           document.nodes[i].id, HandlePosition::left});
    for (qsizetype i = 0; i + 2 < document.nodes.size(); i += 18)
        document.groups.append(WorkflowGroup{QUuid::createUuid(),
                                             {document.nodes[i].id, document.nodes[i + 1].id, document.nodes[i + 2].id},
                                             QStringLiteral("Group %1").arg(i / 18 + 1)});
    return document;
}

struct WrittenDocument {
    std::string fileName;
    WorkflowDocument document;
    WorkflowJsonLayout layout;
};

void PrintTo(const WrittenDocument& written, std::ostream* os) { *os << written.fileName; }

std::vector<WrittenDocument> writtenDocuments() {
    std::vector<WrittenDocument> out;
    for (const WorkflowTemplate& t : WorkflowTemplate::all()) {
        const QString slug = t.id.section(QLatin1Char('.'), 1);
        out.push_back({"template-" + slug.toStdString() + ".json", withNumberedIdentities(t.buildDocument()),
                       WorkflowJsonLayout::pretty});
    }
    const WorkflowDocument everyKind = withNumberedIdentities(everyKindDocument());
    out.push_back({"every-kind.json", everyKind, WorkflowJsonLayout::pretty});
    out.push_back({"every-kind-fragment.json", everyKind, WorkflowJsonLayout::compact});
    return out;
}

class WrittenDocumentBytes : public testing::TestWithParam<WrittenDocument> {};

TEST_P(WrittenDocumentBytes, AreTheBytesEarlierBuildsWrote) {
    const WrittenDocument& c = GetParam();
    const auto written = encodeWorkflowDocument(c.document, c.layout);
    ASSERT_TRUE(written.hasValue());
    QFile file(kFixtures + QString::fromStdString(c.fileName));
    if (qEnvironmentVariableIsSet("OSTREL_REWRITE_DOCUMENT_FIXTURES")) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(written.value()), written.value().size());
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.fileName;
    const QByteArray expected = file.readAll();
    // Compared as text so a failure shows where the bytes part.
    EXPECT_EQ(written.value().toStdString(), expected.toStdString()) << c.fileName;
}

INSTANTIATE_TEST_SUITE_P(TemplatesAndEveryKind, WrittenDocumentBytes, testing::ValuesIn(writtenDocuments()),
                         [](const testing::TestParamInfo<WrittenDocument>& info) {
                             std::string name;
                             for (char ch : info.param.fileName.substr(0, info.param.fileName.size() - 5))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace
