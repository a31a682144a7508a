/*
 * Builds the menu around three actions that each capture their own copy of the path, so they still
 * work after the building function has returned. The pop-up variant reuses that builder and adds
 * only placement and lifetime.
 */
#include "ui/canvas/WorkflowShareMenu.h"

#include "workflow/executor/WorkflowOutputReveal.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace ostrel {

QMenu* makeWorkflowShareMenu(const QString& path, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(WorkflowShareTexts::showInFileManager, menu, [path] { revealWorkflowOutput(path); });
    menu->addAction(WorkflowShareTexts::copyFile, menu, [path] {
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(path)});
        // File managers paste a copy from this list; the text form serves plain text fields.
        data->setData(QStringLiteral("x-special/gnome-copied-files"),
                      QByteArray("copy\n") + QUrl::fromLocalFile(path).toEncoded());
        // The clipboard takes ownership of the data, so nothing here deletes it.
        QApplication::clipboard()->setMimeData(data);
    });
    menu->addAction(WorkflowShareTexts::copyPath, menu, [path] { QApplication::clipboard()->setText(path); });
    return menu;
}

void popUpWorkflowShareMenu(const QString& path, const QPoint& globalPos, QWidget* parent) {
    QMenu* menu = makeWorkflowShareMenu(path, parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup returns at once, so the menu has to live on the heap past this call.
    menu->popup(globalPos);
}

} // namespace ostrel
