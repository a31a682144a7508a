#pragma once

// The one share menu of a saved workflow file, used by the editor's toolbar and by the workspace
// cards. The desktop has no system share sheet, so the menu offers what a user shares a file
// with here: the file shown in the file manager, the file itself on the clipboard (for pasting
// into a file manager or a chat), and its path as text.

#include <QString>

class QMenu;
class QPoint;
class QWidget;

namespace ostrel {

struct WorkflowShareTexts {
    static inline const QString showInFileManager = QStringLiteral("Show in File Manager");
    static inline const QString copyFile = QStringLiteral("Copy File");
    static inline const QString copyPath = QStringLiteral("Copy Path");
};

// A new menu for the file at `path`; the caller shows it and owns it.
QMenu* makeWorkflowShareMenu(const QString& path, QWidget* parent = nullptr);
// Opens that menu at `globalPos`; it deletes itself once closed.
void popUpWorkflowShareMenu(const QString& path, const QPoint& globalPos, QWidget* parent = nullptr);

} // namespace ostrel
