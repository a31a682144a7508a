#pragma once

// A two-way value over one setting of one node, as every inspector editor uses it. A binding
// holds no value of its own: each read looks the node up in the bloc's current document (falling
// back to the copy it was built from once the node is gone), and each write changes that node in
// a copy of the current document and commits it through the bloc, so one effective write is one
// undo step and writing the value a setting already holds is none. A write for a node that is no
// longer in the document does nothing.
//
// GUI thread only, like the bloc. A binding keeps the bloc alive; the panel replaces its bindings
// whenever it rebuilds a section.

#include "workflow/model/WorkflowBloc.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace ostrel {

namespace detail {
// Stops in debug builds when a binding is used off the GUI thread.
void assertInspectorThread();
} // namespace detail

// The node the bindings of one section read and write, and the bloc that holds it.
struct FieldScope {
    std::shared_ptr<WorkflowBloc> bloc;
    WorkflowNode node; // a copy: its id finds the live node, its config answers once it is gone

    // The live node's settings, or the copy's when the node is gone.
    WorkflowStepConfig liveConfig() const;
    // Applies `change` to the live node's settings and commits once; nothing when it is gone.
    void write(const std::function<void(WorkflowStepConfig&)>& change) const;
};

template <class T>
class FieldBinding {
public:
    using Member = T WorkflowStepConfig::*;

    FieldBinding(FieldScope scope, Member member) : m_scope(std::move(scope)), m_member(member) {}

    const FieldScope& scope() const { return m_scope; }
    Member member() const { return m_member; }

    // The field's current value.
    T get() const {
        detail::assertInspectorThread();
        const WorkflowDocument& doc = m_scope.bloc->document.value();
        for (const WorkflowNode& n : doc.nodes)
            if (n.id == m_scope.node.id) return (*n.config).*m_member;
        return (*m_scope.node.config).*m_member;
    }

    void set(const T& value) const {
        detail::assertInspectorThread();
        const Member member = m_member;
        if constexpr (std::is_same_v<T, QString>) {
            // Text goes through the bloc's own settings edit: the same read, locate, change and
            // single commit.
            m_scope.bloc->updateConfig(m_scope.node.id, [member, &value](WorkflowStepConfig& c) { c.*member = value; });
        } else {
            m_scope.write([member, &value](WorkflowStepConfig& c) { c.*member = value; });
        }
    }

private:
    FieldScope m_scope;
    Member m_member;
};

// Seconds shown and entered as whole milliseconds (Delay, the Timer's interval).
class SecondsAsMillisecondsBinding {
public:
    SecondsAsMillisecondsBinding(FieldScope scope, double WorkflowStepConfig::*seconds)
        : m_seconds(std::move(scope), seconds) {}

    // The stored seconds times 1000, rounded to a whole number with halves away from zero.
    double get() const { return millisecondsOf(m_seconds.get()); }
    static double millisecondsOf(double seconds) { return std::round(seconds * 1000.0); }
    // `milliseconds` / 1000, stored as seconds.
    void set(double milliseconds) const { m_seconds.set(milliseconds / 1000.0); }

private:
    FieldBinding<double> m_seconds;
};

// The Write step's chunk size, kept within its setting's range (0: the connection's own maximum).
class ChunkSizeBinding {
public:
    explicit ChunkSizeBinding(FieldScope scope) : m_size(std::move(scope), &WorkflowStepConfig::writeChunkSize) {}

    std::int64_t get() const { return m_size.get(); }
    void set(std::int64_t value) const { m_size.set(clamp(value)); }
    static std::int64_t clamp(std::int64_t value) { return WorkflowStepConfig::writeChunkSizeRange.clamp(value); }

private:
    FieldBinding<std::int64_t> m_size;
};

} // namespace ostrel
