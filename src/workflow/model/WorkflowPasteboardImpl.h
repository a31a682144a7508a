#pragma once

// The desktop clipboard behind WorkflowPasteboard: one QMimeData item under the fragment's type
// name, so a fragment copied in one running instance pastes in another (X11 selections carry
// the type as a target atom, Wayland data offers as a mime string). Needs a QGuiApplication.

#include "workflow/model/WorkflowPasteboard.h"

#include <QClipboard>

namespace ostrel {

class WorkflowPasteboardImpl final : public WorkflowPasteboard {
public:
    explicit WorkflowPasteboardImpl(QClipboard::Mode mode = QClipboard::Clipboard);

    std::optional<QByteArray> data(const QString& type) const override;
    void clearAndSetData(const QString& type, const QByteArray& bytes) override;

    // Makes the desktop clipboard the pasteboard every editor uses.
    static void installAsGeneral();

private:
    QClipboard::Mode m_mode;
};

} // namespace ostrel
