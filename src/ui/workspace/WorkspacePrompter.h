#pragma once

// The modal questions and error reports of the workspace window. The window's rules ask through
// this seam; the application answers with real message boxes, tests with scripted answers.
// Every text is shown as plain text: file names and error descriptions come from outside.

#include <QKeySequence>
#include <QList>
#include <QString>

#include <memory>

class QWidget;

namespace ostrel {

// One warning alert: a message, an explanation and its buttons, first to last.
struct WorkspaceAlert {
    struct Button {
        QString title;
        QKeySequence key; // empty: none
        // A button that destroys (Delete): never the alert's default, so Return does not press it.
        bool destructive = false;
        friend bool operator==(const Button&, const Button&) = default;
    };

    QString message;
    QString informativeText;
    QList<Button> buttons;

    friend bool operator==(const WorkspaceAlert&, const WorkspaceAlert&) = default;
};

class WorkspacePrompter {
public:
    virtual ~WorkspacePrompter() = default;
    // Runs the alert modally; the index of the chosen button, or -1 when it was closed otherwise.
    virtual int ask(const WorkspaceAlert& alert) = 0;
};

// The application's prompter: a modal warning message box over `parent`'s window.
std::shared_ptr<WorkspacePrompter> messageBoxPrompter(QWidget* parent);

} // namespace ostrel
