#pragma once

// A node's settings behind a shared handle. The record is about 2 kB, most of it inline, and the
// editing state copies whole documents: every live move of a drag, every edit and every undo step.
// Copying a handle copies a pointer, so a document of 1 000 nodes copies in tens of kilobytes
// instead of 2 MB.
//
// Reads see only a const record (`*` and `->`). A write goes through `edit()`, which first gives
// this handle a record of its own when any other copy still shares it, so that a change to one
// document never reaches an undo step or any other copy. Equality and hashing are the settings',
// shared or not.

#include "workflow/model/WorkflowStepConfig.h"

#include <QSharedData>
#include <QSharedDataPointer>

#include <cstddef>
#include <utility>

namespace ostrel {

class SharedStepConfig {
public:
    SharedStepConfig() : SharedStepConfig(WorkflowStepConfig()) {}
    // Implicit, so that a node is built from a record as it always was.
    SharedStepConfig(WorkflowStepConfig config) : d(new Data(std::move(config))) {}

    const WorkflowStepConfig& operator*() const { return d->config; }
    const WorkflowStepConfig* operator->() const { return &d->config; }

    // The record to change, no longer shared with any other copy.
    WorkflowStepConfig& edit() { return d->config; } // the non-const access detaches

    // Whether the two hold the very same record (so that neither has been written since one was
    // copied from the other).
    bool sharesRecordWith(const SharedStepConfig& other) const { return d == other.d; }

    friend bool operator==(const SharedStepConfig& a, const SharedStepConfig& b) {
        return a.d == b.d || a.d->config == b.d->config;
    }

private:
    struct Data : QSharedData {
        explicit Data(WorkflowStepConfig config) : config(std::move(config)) {}
        WorkflowStepConfig config;
    };
    QSharedDataPointer<Data> d;
};

inline std::size_t qHash(const SharedStepConfig& config, std::size_t seed = 0) {
    return qHash(*config, seed);
}

} // namespace ostrel
