/*
 * Keeps the sheets on screen in step with the two flags of `WorkflowRunChecks`. Each `changed()`
 * leads to `refresh`, which opens a sheet whose flag is up and dismisses one whose flag is down.
 * Buttons only call the checks; the flag they lower comes back through `refresh` and closes the
 * sheet.
 */
#include "ui/editor/permissions/WorkflowRunSheets.h"

#include "ui/editor/permissions/WorkflowPermissionSheet.h"
#include "ui/inspector/LocationPermissionPrimerView.h"

#include <QVBoxLayout>

namespace ostrel {

WorkflowRunSheets::WorkflowRunSheets(WorkflowRunChecks& checks, QWidget* host)
    : QObject(host), m_checks(&checks), m_host(host) {
    connect(&checks, &WorkflowRunChecks::changed, this, &WorkflowRunSheets::refresh);
    // Picks up a flag raised before the connection was made.
    refresh();
}

// Cutting the connections first keeps a sheet that is waiting for deletion from reporting a late
// `rejected` to the checks.
void WorkflowRunSheets::dismiss(QDialog* sheet) {
    // Possibly from inside the sheet's own button or key handler: it goes once that returns.
    sheet->disconnect();
    sheet->hide();
    sheet->deleteLater();
}

// Compares each flag with whether its sheet exists, so repeated calls with the same flags neither
// open a second sheet nor rebuild the first.
void WorkflowRunSheets::refresh() {
    if (!m_checks || !m_host) return;
    WorkflowRunChecks& checks = *m_checks;
    QPointer<WorkflowRunChecks> weak = m_checks;

    if (checks.showPermissionReview() && !m_review) {
        m_review = new WorkflowPermissionSheet(
            checks.reviewItems(), checks.reviewFileName(),
            [weak] {
                if (weak) weak->cancelPermissionReview();
            },
            [weak](const WorkflowPermissionStore::Decisions& decisions, const QSet<QUuid>& deleted) {
                if (weak) weak->applyPermissionReview(decisions, deleted);
            },
            m_host);
        m_review->setWindowModality(Qt::WindowModal);
        m_review->show();
    } else if (!checks.showPermissionReview() && m_review) {
        dismiss(m_review);
        // `deleteLater` leaves the sheet alive until the event loop runs, so the guarded pointer
        // wouldn't clear itself yet. Without this line, a flag raised again in the same turn would
        // find the old sheet and open none.
        m_review = nullptr;
    }

    if (checks.showLocationPrimer() && !m_primer) {
        auto* sheet = new QDialog(m_host);
        sheet->setObjectName(QStringLiteral("runPrimerSheet"));
        sheet->setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        // Holds the dialog at its content's size hint, so the user can't resize it.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(new LocationPermissionPrimerView(
            [weak] {
                if (weak) weak->allowLocationFromPrimer();
            },
            [weak] {
                if (weak) weak->skipLocationPrimer();
            },
            LocationPermissionPrimerView::standardReasons(), sheet));
        // The title bar's close is "Not Now".
        connect(sheet, &QDialog::rejected, this, [weak] {
            if (weak) weak->skipLocationPrimer();
        });
        m_primer = sheet;
        sheet->show();
    } else if (!checks.showLocationPrimer() && m_primer) {
        dismiss(m_primer);
        m_primer = nullptr;
    }
}

} // namespace ostrel
