/*
 * Passes typed bytes to and from the Qt clipboard, looked up again on each call, in the mode
 * chosen at construction; without a clipboard, reads find nothing and writes do nothing.
 */
#include "workflow/model/WorkflowPasteboardImpl.h"

#include <QGuiApplication>
#include <QMimeData>

namespace ostrel {

WorkflowPasteboardImpl::WorkflowPasteboardImpl(QClipboard::Mode mode) : m_mode(mode) {}

std::optional<QByteArray> WorkflowPasteboardImpl::data(const QString& type) const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return std::nullopt;
    const QMimeData* mime = clipboard->mimeData(m_mode);
    if (!mime || !mime->hasFormat(type)) return std::nullopt;
    return mime->data(type);
}

void WorkflowPasteboardImpl::clearAndSetData(const QString& type, const QByteArray& bytes) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    // setMimeData takes ownership of this object, so it must not be deleted here.
    auto* mime = new QMimeData;
    mime->setData(type, bytes);
    // Replacing the clipboard's data drops everything it held before.
    clipboard->setMimeData(mime, m_mode);
}

void WorkflowPasteboardImpl::installAsGeneral() {
    WorkflowPasteboard::setGeneral(std::make_shared<WorkflowPasteboardImpl>());
}

} // namespace ostrel
