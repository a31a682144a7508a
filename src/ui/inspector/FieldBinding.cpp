#include "ui/inspector/FieldBinding.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QWidget>

namespace ostrel {

namespace detail {
void assertInspectorThread() {
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

namespace {
// Watches one text field of the inspector: leaving it closes the bloc's run of keystrokes, so
// coming back to it (or typing elsewhere) starts a new undo step.
class TypingFocusWatch final : public QObject {
public:
    TypingFocusWatch(QWidget* field, std::weak_ptr<WorkflowBloc> bloc) : QObject(field), m_bloc(std::move(bloc)) {
        setObjectName(QStringLiteral("typingFocusWatch"));
    }
    void follow(std::weak_ptr<WorkflowBloc> bloc) { m_bloc = std::move(bloc); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide)
            if (auto bloc = m_bloc.lock()) bloc->endTyping();
        return false;
    }

private:
    std::weak_ptr<WorkflowBloc> m_bloc;
};
} // namespace

void endTypingOnFocusLoss(QWidget* field, const std::shared_ptr<WorkflowBloc>& bloc) {
    if (!field) return;
    if (auto* watch = field->findChild<TypingFocusWatch*>(QStringLiteral("typingFocusWatch"), Qt::FindDirectChildrenOnly)) {
        watch->follow(bloc);
        return;
    }
    field->installEventFilter(new TypingFocusWatch(field, bloc));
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
