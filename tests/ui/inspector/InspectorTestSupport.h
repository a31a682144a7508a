#pragma once

// A real WorkflowBloc holding a small document, and the helpers the inspector's tests share:
// building nodes, reading a node's live settings, counting undo steps, and a default locale that
// is restored after each test.

#include "EventLoop.h"

#include "ui/inspector/FieldBinding.h"
#include "workflow/model/WorkflowBloc.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <memory>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace ostrel::test {

using K = WorkflowStepKind;
using C = WorkflowStepConfig;

inline WorkflowNode makeNode(K kind, QPointF at = {}) {
    return WorkflowNode{QUuid::createUuid(), at, WorkflowStepConfig(kind)};
}

// Sets the default QLocale for one scope.
class ScopedLocale {
public:
    explicit ScopedLocale(const QLocale& locale) : m_saved(QLocale()) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

class InspectorFixture : public ::testing::Test {
protected:
    void SetUp() override { locale = std::make_unique<ScopedLocale>(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { locale.reset(); }

    // Loads nodes of these kinds into the bloc (no history) and answers their copies.
    QList<WorkflowNode> load(std::initializer_list<K> kinds) {
        WorkflowDocument doc;
        qreal x = 0;
        for (K kind : kinds) doc.nodes.append(makeNode(kind, QPointF(x += 200, 100)));
        bloc->load(doc);
        return doc.nodes;
    }

    WorkflowNode node(int index = 0) const { return bloc->document.value().nodes.at(index); }
    WorkflowStepConfig live(int index = 0) const { return *node(index).config; }
    FieldScope scope(int index = 0) const { return FieldScope{bloc, node(index)}; }
    qsizetype undoSteps() const { return bloc->past().size(); }

    std::shared_ptr<WorkflowBloc> bloc = std::make_shared<WorkflowBloc>();
    std::unique_ptr<ScopedLocale> locale;
};

} // namespace ostrel::test
