/*
 * Run enters at `runWorkflow`, which takes one snapshot of the document, the stored decisions and
 * the location status, and lets the static `gate` choose from those alone. The outcome either
 * starts the executor or raises a flag through `setFlags`, whose `changed()` lets a view open the
 * matching sheet. A sheet's answer comes back as another action here, which lowers its flag first
 * and then stores, runs or asks for access.
 */
#include "ui/editor/permissions/WorkflowRunChecks.h"

#include "ui/kit/ToastCenter.h"

namespace ostrel {

// The order of the two passes sets the priority: with location undetermined, a document holding
// both a current-position GPS step and an undecided gated node gives `locationPrimer`, and the
// review waits for a later Run. Any other status, a refusal included, skips the first pass and
// leaves the GPS step to the run.
WorkflowRunGate WorkflowRunChecks::gate(const WorkflowDocument& document, LocationAuthorizationStatus location,
                                        const WorkflowPermissionStore::Decisions& stored) {
    if (location == LocationAuthorizationStatus::notDetermined) {
        for (const WorkflowNode& node : document.nodes) {
            if (node.config->kind == WorkflowStepKind::gps && node.config->gpsMode == WorkflowGPSMode::currentLocation)
                return WorkflowRunGate::locationPrimer;
        }
    }
    bool anyGated = false;
    for (const WorkflowNode& node : document.nodes) {
        if (!WorkflowPermissionStore::isGated(node.config->kind)) continue;
        anyGated = true;
        // A stored skip is a decision as much as an approve.
        if (!stored.contains(WorkflowPermissionStore::nodeIdText(node.id))) return WorkflowRunGate::review;
    }
    return anyGated ? WorkflowRunGate::runWithStoredDecisions : WorkflowRunGate::runNow;
}

QSet<QUuid> WorkflowRunChecks::skippedNodes(const WorkflowDocument& document,
                                            const WorkflowPermissionStore::Decisions& decisions) {
    QSet<QUuid> skipped;
    for (const WorkflowNode& node : document.nodes) {
        // A node without an entry counts as approved, so ungated nodes never land in the set.
        if (decisions.value(WorkflowPermissionStore::nodeIdText(node.id), WorkflowNodePermission::approve) ==
            WorkflowNodePermission::skip)
            skipped.insert(node.id);
    }
    return skipped;
}

// `m_services` is declared first and so is filled first; the other initialisers must read it and
// not `services`, which has been moved from by then.
WorkflowRunChecks::WorkflowRunChecks(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)),
      m_store(m_services.store ? m_services.store : &WorkflowPermissionStore::shared()),
      m_location(m_services.location),
      m_toasts(m_services.toasts ? m_services.toasts : ToastCenter::shared()) {}

LocationService& WorkflowRunChecks::location() const {
    if (!m_location) m_location = LocationService::shared();
    return *m_location;
}

std::optional<QString> WorkflowRunChecks::fileKey() const {
    return WorkflowPermissionStore::fileKey(m_services.bloc->currentFileURL.value());
}

// Both flags are stored before the signal, as a directly connected slot reads them during the
// emit. An unchanged pair sends nothing.
void WorkflowRunChecks::setFlags(bool review, bool primer) {
    if (review == m_showPermissionReview && primer == m_showLocationPrimer) return;
    m_showPermissionReview = review;
    m_showLocationPrimer = primer;
    emit changed();
}

void WorkflowRunChecks::runWorkflow() {
    const WorkflowDocument document = m_services.bloc->document.value();
    const std::optional<QString> key = fileKey();
    // Taken once, so the decisions the gate judges are the very ones `startRun` gets.
    const WorkflowPermissionStore::Decisions stored = m_store->decisions(key, document);
    // Once access was asked for, the primer has done its part: the run goes on and its GPS step
    // waits for the source's answer (or reports that location is unavailable).
    const LocationAuthorizationStatus status = location().isAskingForAccess()
                                                   ? LocationAuthorizationStatus::authorizedWhenInUse
                                                   : location().authorizationStatus.value();
    switch (gate(document, status, stored)) {
    case WorkflowRunGate::locationPrimer: setFlags(false, true); return;
    case WorkflowRunGate::runNow: m_services.executor->run(); return;
    case WorkflowRunGate::runWithStoredDecisions: startRun(stored); return;
    case WorkflowRunGate::review:
        // The items and the name must be in place before `setFlags`: the review sheet is built
        // from them while `changed()` is being sent.
        m_reviewItems = permissionSheetItems(document.nodes, key, *m_store);
        m_reviewFileName = WorkflowPermissionReview::fileName(m_services.bloc->currentFileURL.value());
        setFlags(true, false);
        return;
    }
}

// The skip set goes in before `run()`, and is worked out from the document as it is now. With
// decisions {A: skip, B: skip} and A just deleted, only B is in it.
void WorkflowRunChecks::startRun(const WorkflowPermissionStore::Decisions& decisions) {
    m_services.executor->setSkippedNodeIds(skippedNodes(m_services.bloc->document.value(), decisions));
    m_services.executor->run();
}

void WorkflowRunChecks::applyPermissionReview(const WorkflowPermissionStore::Decisions& decisions,
                                              const QSet<QUuid>& deleted) {
    // Only the review flag falls; the primer's is passed through as it stands.
    setFlags(false, m_showLocationPrimer);
    const std::optional<QString> key = fileKey();
    if (!deleted.isEmpty()) {
        // Deletion comes before the document is read below, so a decision for a deleted node finds
        // no match and isn't stored again after its entry was cleared.
        m_services.bloc->deleteNodes(deleted);
        for (const QUuid& id : deleted) m_store->clearDecision(key, id);
    }
    if (key) {
        // A decision binds to the node as it is now; keys that name no node are passed over.
        const WorkflowDocument document = m_services.bloc->document.value();
        for (auto it = decisions.cbegin(); it != decisions.cend(); ++it) {
            const QUuid id = QUuid::fromString(it.key());
            // A key that doesn't parse as an id comes back as the null id, which must not be
            // matched against nodes.
            if (id.isNull()) continue;
            for (const WorkflowNode& node : document.nodes) {
                if (node.id == id) {
                    m_store->setDecision(it.value(), key, node);
                    break;
                }
            }
        }
    }
    // Runs with the answers just given and not with a fresh read of the store, so a workflow
    // without a file, for which nothing was stored, still skips what the user chose to skip.
    startRun(decisions);
}

void WorkflowRunChecks::cancelPermissionReview() { setFlags(false, m_showLocationPrimer); }

// Starts no run itself. On the next Run the status is either settled or still being asked for, and
// `runWorkflow` lets both past the primer.
void WorkflowRunChecks::allowLocationFromPrimer() {
    setFlags(m_showPermissionReview, false);
    location().requestAuthorization();
    m_toasts->show(primerToast, QStringLiteral("location.fill"));
}

void WorkflowRunChecks::skipLocationPrimer() { setFlags(m_showPermissionReview, false); }

} // namespace ostrel
