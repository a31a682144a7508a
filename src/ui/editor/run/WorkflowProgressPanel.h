#pragma once

// The run monitor in the editor's right pane while a run goes on or has ended: a header with the
// run's status badge, the live figures (steps, errors, loop iteration, elapsed time), the step
// list, the end-of-run summary and the "Download log…" button. It only shows the run; its step
// list selects nodes and its button saves the log.
//
// Updates: the run log, the state and the error count come from the frame's mirrors, taken
// together at the pace of frames however often the run publishes; the panel redraws once per
// turn in which they changed, and then only what the new values touch: new and
// newly closed entries, the figures, the summary once the run has ended. Nothing here runs on a
// timer: "Elapsed" for a step still open is measured when something else changes.
//
// Made by the frame before the run starts (while it is idle) and discarded when the run is
// dismissed, with its open blocks; made hidden, it catches up as it is shown.
// Main thread only.

#include "state/RxObservedValue.h"
#include "ui/editor/run/RunMonitorTexts.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;
class QVariantAnimation;

namespace ostrel {

class PillButton;
class RunStepListModel;
class RunStepListView;
class WorkflowViewModel;

// The status badge: a pale capsule with the state's word, and a spinner while running.
class RunStatusBadgeView : public QWidget {
    Q_OBJECT
public:
    explicit RunStatusBadgeView(QWidget* parent = nullptr);
    const std::optional<RunStatusBadge>& badge() const { return m_badge; }
    void setBadge(std::optional<RunStatusBadge> badge);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<RunStatusBadge> m_badge;
    QVariantAnimation* m_spin = nullptr;
};

class WorkflowProgressPanel : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // `now` none: the system clock.
    WorkflowProgressPanel(WorkflowViewModel& model, QWidget* parent = nullptr, Clock now = {});
    ~WorkflowProgressPanel() override;

    // What the panel shows, for tests and hosts.
    RunStatusBadgeView* badgeView() const { return m_badge; }
    RunStats stats() const { return m_stats; }
    // The figure labels shown now, in order ("Steps", "Errors", ...), and their values.
    QList<std::pair<QString, QString>> shownFigures() const;
    // The summary section; null while it is not shown.
    QWidget* summary() const { return m_summary; }
    const std::optional<ReplaySummary>& shownSummary() const { return m_summaryValue; }
    RunStepListView* stepList() const { return m_list; }
    RunStepListModel* stepModel() const { return m_listModel; }
    PillButton* downloadButton() const { return m_download; }
    // Redraws now instead of on the next turn.
    void updateNow();
    // Loads the fonts of what a run brings: the badge, the step list's rows and the summary (see
    // prepareFont).
    static void prepareFonts();
    // How many redraws the panel has made: one per turn however many values arrived.
    int updateCount() const { return m_updates; }

    void exportLog();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleUpdate();
    void rebuildSummary(const ReplaySummary& summary);

    WorkflowViewModel& m_model;
    Clock m_now;
    RunIterationTracker m_iteration;
    RunElapsedTracker m_elapsed;
    RunStats m_stats;
    bool m_updateDue = false;
    int m_updates = 0;

    RunStatusBadgeView* m_badge = nullptr;
    struct Figure {
        QWidget* box = nullptr;
        QLabel* label = nullptr;
        QLabel* value = nullptr;
    };
    Figure m_stepsFigure, m_errorsFigure, m_iterationFigure, m_elapsedFigure;
    RunStepListModel* m_listModel = nullptr;
    RunStepListView* m_list = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_summaryDivider = nullptr;
    QWidget* m_summary = nullptr;
    std::optional<ReplaySummary> m_summaryValue;
    PillButton* m_download = nullptr;
};

} // namespace ostrel
