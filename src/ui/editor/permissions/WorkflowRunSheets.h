#pragma once

// Shows the two sheets of the Run action over its host (the editor frame), window-modal, while
// the checks' flags say so: the review sheet, built afresh from the items the checks took at Run,
// and the location primer. The sheets' buttons, keys and title-bar close go to the checks, whose
// flags then close them; nothing here decides anything.
//
// Main thread only; lives as a child of its host.

#include "ui/editor/permissions/WorkflowPermissionSheet.h"
#include "ui/editor/permissions/WorkflowRunChecks.h"

#include <QDialog>
#include <QPointer>

namespace ostrel {

class WorkflowRunSheets : public QObject {
    Q_OBJECT
public:
    WorkflowRunSheets(WorkflowRunChecks& checks, QWidget* host);

    WorkflowPermissionSheet* reviewSheet() const { return m_review; }
    QDialog* primerSheet() const { return m_primer; }

private:
    void refresh();
    static void dismiss(QDialog* sheet);

    QPointer<WorkflowRunChecks> m_checks;
    QPointer<QWidget> m_host;
    QPointer<WorkflowPermissionSheet> m_review;
    QPointer<QDialog> m_primer;
};

} // namespace ostrel
