#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace ostrel {

// The system clipboard as the editing state sees it: typed byte items. The model stays free of
// any windowing library; the application installs the desktop clipboard as the general
// pasteboard at start-up (workflow/model/WorkflowPasteboardImpl.h), and until then copies stay
// inside the process.
class WorkflowPasteboard {
public:
    virtual ~WorkflowPasteboard() = default;

    // The bytes of the item of `type`, or nothing when the pasteboard holds none.
    virtual std::optional<QByteArray> data(const QString& type) const = 0;
    // Empties the pasteboard, then puts `bytes` on it as its one item of `type`.
    virtual void clearAndSetData(const QString& type, const QByteArray& bytes) = 0;

    // The pasteboard every editor uses unless it is given another.
    static std::shared_ptr<WorkflowPasteboard> general();
    static void setGeneral(std::shared_ptr<WorkflowPasteboard> pasteboard);
};

// A pasteboard that lives in this process only.
class WorkflowMemoryPasteboard final : public WorkflowPasteboard {
public:
    std::optional<QByteArray> data(const QString& type) const override;
    void clearAndSetData(const QString& type, const QByteArray& bytes) override;

private:
    QString m_type;
    std::optional<QByteArray> m_bytes;
};

} // namespace ostrel
