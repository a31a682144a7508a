#pragma once

// What stands between the user's Run and the executor's run: the location check for GPS steps
// that read the current position, then the external-access gate over the decisions stored for
// the workflow's file. The outcome is one of four: the location primer, a run at once (nothing
// reaches outside), a run with the stored decisions (every outside-reaching node decided; those
// on skip are bypassed), or the review sheet. The sheet's answers come back through
// `applyPermissionReview`, which deletes, stores and runs.
//
// Every decision reads the owners' relays at that moment (the bloc's document and file, the
// store's state, the location status), never a view's mirror: a mirror follows through the main
// loop's queue and may not yet hold a node added just before Run, which would then run
// unreviewed.
//
// The two presentation flags and the sheet's contents live here; a view follows `changed()` and
// shows or hides its sheets. No action throws or alerts. Main thread only.

#include "ui/editor/permissions/WorkflowPermissionInfo.h"
#include "workflow/executor/LocationService.h"
#include "workflow/executor/WorkflowExecutor.h"
#include "workflow/model/WorkflowBloc.h"

#include <QObject>

#include <memory>

namespace ostrel {

class ToastCenter;

enum class WorkflowRunGate { locationPrimer, runNow, runWithStoredDecisions, review };

class WorkflowRunChecks : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<WorkflowBloc> bloc;
        std::shared_ptr<WorkflowExecutor> executor;
        // None: the application's shared store, location service and toast centre.
        WorkflowPermissionStore* store = nullptr;
        std::shared_ptr<LocationService> location;
        std::shared_ptr<ToastCenter> toasts;
    };

    static inline const QString primerToast = QStringLiteral("Grant location access, then press Run again.");

    // The Run action's one decision. `stored` holds the decisions that apply to the document's
    // nodes now (`WorkflowPermissionStore::decisions`).
    static WorkflowRunGate gate(const WorkflowDocument& document, LocationAuthorizationStatus location,
                                const WorkflowPermissionStore::Decisions& stored);
    // The nodes of `document` that `decisions` skip; keys naming no node of it play no part.
    static QSet<QUuid> skippedNodes(const WorkflowDocument& document, const WorkflowPermissionStore::Decisions& decisions);

    explicit WorkflowRunChecks(Services services, QObject* parent = nullptr);

    WorkflowPermissionStore& store() const { return *m_store; }
    // The location service asked at Run; the shared one is looked up then, not before.
    LocationService& location() const;
    // The workflow's decision key now; none while it has no file.
    std::optional<QString> fileKey() const;

    bool showPermissionReview() const { return m_showPermissionReview; }
    bool showLocationPrimer() const { return m_showLocationPrimer; }
    // What the review sheet shows, taken as Run opened it.
    const QList<WorkflowPermissionSheetItem>& reviewItems() const { return m_reviewItems; }
    const std::optional<QString>& reviewFileName() const { return m_reviewFileName; }

    // ---- Actions -------------------------------------------------------------------------------
    void runWorkflow();
    // Bypasses the nodes `decisions` skip, then runs.
    void startRun(const WorkflowPermissionStore::Decisions& decisions);
    // The sheet's Apply: closes it, deletes `deleted` (one undo step) with their stored decisions,
    // stores `decisions` for a saved workflow, and runs with them.
    void applyPermissionReview(const WorkflowPermissionStore::Decisions& decisions, const QSet<QUuid>& deleted);
    // The sheet's Don't Run: closes it, nothing else.
    void cancelPermissionReview();
    // The primer's Allow: closes it, asks for access and tells the user to run again.
    void allowLocationFromPrimer();
    // The primer's Not Now: closes it, nothing else.
    void skipLocationPrimer();

signals:
    // A flag changed; sent at once.
    void changed();

private:
    void setFlags(bool review, bool primer);

    Services m_services;
    WorkflowPermissionStore* m_store = nullptr;
    mutable std::shared_ptr<LocationService> m_location;
    std::shared_ptr<ToastCenter> m_toasts;
    bool m_showPermissionReview = false;
    bool m_showLocationPrimer = false;
    QList<WorkflowPermissionSheetItem> m_reviewItems;
    std::optional<QString> m_reviewFileName;
};

} // namespace ostrel
