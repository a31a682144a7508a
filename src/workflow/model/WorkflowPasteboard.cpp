/*
 * Keeps the process-wide pasteboard in one slot, built on first use, and implements the in-memory
 * pasteboard that fills the slot until another is installed.
 */
#include "workflow/model/WorkflowPasteboard.h"

namespace ostrel {
namespace {

std::shared_ptr<WorkflowPasteboard>& generalSlot() {
    static std::shared_ptr<WorkflowPasteboard> slot = std::make_shared<WorkflowMemoryPasteboard>();
    return slot;
}

} // namespace

std::shared_ptr<WorkflowPasteboard> WorkflowPasteboard::general() {
    return generalSlot();
}

void WorkflowPasteboard::setGeneral(std::shared_ptr<WorkflowPasteboard> pasteboard) {
    // A null argument puts a fresh, empty memory pasteboard in the slot, so general() never
    // returns null.
    generalSlot() = pasteboard ? std::move(pasteboard) : std::make_shared<WorkflowMemoryPasteboard>();
}

std::optional<QByteArray> WorkflowMemoryPasteboard::data(const QString& type) const {
    if (!m_bytes || type != m_type) return std::nullopt;
    return m_bytes;
}

void WorkflowMemoryPasteboard::clearAndSetData(const QString& type, const QByteArray& bytes) {
    m_type = type;
    m_bytes = bytes;
}

} // namespace ostrel
