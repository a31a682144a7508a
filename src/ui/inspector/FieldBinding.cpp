#include "ui/inspector/FieldBinding.h"

#include <QCoreApplication>
#include <QThread>

namespace ostrel {

namespace detail {
void assertInspectorThread() {
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}
} // namespace detail

WorkflowStepConfig FieldScope::liveConfig() const {
    detail::assertInspectorThread();
    // Through a const document: a range loop over the copy's own list would detach it, copying
    // every node of the document on each read.
    const WorkflowDocument doc = bloc->document.value();
    for (const WorkflowNode& n : doc.nodes)
        if (n.id == node.id) return *n.config;
    return *node.config;
}

void FieldScope::write(const std::function<void(WorkflowStepConfig&)>& change) const {
    detail::assertInspectorThread();
    const WorkflowDocument& current = bloc->document.value();
    for (qsizetype i = 0; i < current.nodes.size(); ++i) {
        if (current.nodes[i].id != node.id) continue;
        WorkflowDocument next = current;
        change(next.nodes[i].config.edit());
        bloc->commit(next);
        return;
    }
}

} // namespace ostrel
