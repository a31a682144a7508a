#pragma once

// The workspace window: the detail of the main window's Workflow section. Top to bottom: a tab
// strip (the "Workspace" item, one tab per open editor tab, the new-workflow button), a thin bar
// while a sync pass runs and one while a replay export runs, then either the active tab's editor
// or the grid of saved workflows and templates. It presents the sync conflicts sheet, closes tabs
// with the unsaved-changes question, and keeps its window title and subtitle up to date.
//
// It follows the workspace, the favourites, the sync engine and the Google account through
// mirrors and keeps nothing of its own beyond what it shows. The active tab id alone decides
// between the grid and the editor; each new id gets a fresh editor from `makeEditor`.
//
// Main thread only.

#include "rx/Scheduler.h"
#include "state/FavoritesStore.h"
#include "state/RxObservedValue.h"
#include "ui/kit/BrandAnimation.h"
#include "workflow/model/WorkflowTemplate.h"
#include "workspace/CloudSyncState.h"
#include "workspace/CloudSyncStatus.h"
#include "workspace/GoogleAuthStore.h"
#include "workspace/WorkflowEditorTab.h"
#include "workspace/WorkflowFile.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

namespace ostrel {

class ChromeTabBar;
class ChromeTabItem;
class ConflictsResolutionSheet;
class SymbolButton;
class ToastCenter;
class WorkflowThumbnailCache;
class WorkflowWorkspace;
class WorkspaceCloudSync;
class WorkspaceGrid;
class WorkspacePrompter;
class WorkspaceWindowModel;

// The thin bar of a running export or sync: a light track and the brand gradient over the part
// done. Changes of the value move the bar over 0.12 s (at once with animations off).
class ExportProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ExportProgressBar(QWidget* parent = nullptr);
    void setProgress(double progress);
    double progress() const { return m_progress; }
    // The width of the filled part now (the animation's position).
    qreal filledWidth() const;
    // Fades out over 0.25 s (at once with animations off), then hides.
    void fadeOut();
    void appear();
    qreal opacity() const { return m_opacity.value(); }
    QSize sizeHint() const override { return {100, 2}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_progress = 0;
    AnimatedReal m_fraction{0.0};
    AnimatedReal m_opacity{1.0};
};

// The label of one editor tab: the workflow symbol, the unsaved-changes dot and the title, all
// following the tab's editing state.
class WorkflowTabLabel : public QWidget {
    Q_OBJECT
public:
    explicit WorkflowTabLabel(WorkflowEditorTabPtr tab, QWidget* parent = nullptr);
    QString title() const;
    bool showsDirtyDot() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize measure() const;

    WorkflowEditorTabPtr m_tab;
    RxObservedValue<std::optional<QString>>* m_fileURL;
    RxObservedValue<bool>* m_dirty;
    mutable std::optional<QSize> m_sizeHint;
};

class WorkflowWorkspaceView : public QWidget {
    Q_OBJECT
public:
    // Builds the editor of one open tab.
    using EditorFactory = std::function<QWidget*(const WorkflowEditorTabPtr& tab, QWidget* parent)>;

    struct Services {
        std::shared_ptr<WorkflowWorkspace> workspace;
        std::shared_ptr<FavoritesStore> favorites;
        std::shared_ptr<GoogleAuthStore> googleAuth;
        std::shared_ptr<WorkspaceCloudSync> cloudSync;
        EditorFactory makeEditor;
        QList<WorkflowTemplate> templates = WorkflowTemplate::all();
        // None: the application's toast centre.
        std::shared_ptr<ToastCenter> toasts;
        // None: message boxes.
        std::shared_ptr<WorkspacePrompter> prompter;
        // None: the file manager and the share menu at the pointer.
        std::function<void(const QString& path)> reveal;
        std::function<void(const QString& path)> share;
        // Times the template tips; none: the main loop.
        rx::SchedulerPtr scheduler;
        // None: the application's cache.
        std::shared_ptr<WorkflowThumbnailCache> thumbnails;
    };

    explicit WorkflowWorkspaceView(Services services, QWidget* parent = nullptr);
    ~WorkflowWorkspaceView() override;

    WorkspaceWindowModel& model() { return *m_model; }
    ChromeTabBar* tabBar() const { return m_tabBar; }
    ChromeTabItem* workspaceItem() const { return m_workspaceItem; }
    SymbolButton* newWorkflowButton() const { return m_newButton; }
    WorkspaceGrid* grid() const { return m_grid; }
    // The active tab's editor; null while the grid shows.
    QWidget* editor() const { return m_editor; }
    ExportProgressBar* syncBar() const { return m_syncBar; }
    ExportProgressBar* exportBar() const { return m_exportBar; }
    std::optional<double> exportProgress() const { return m_exportProgress; }
    // Null until first presented.
    ConflictsResolutionSheet* conflictsSheet() const;
    bool isConflictsSheetShown() const { return m_showConflictsSheet; }

    // The window's own operations, as its controls call them.
    void showConflictsSheet();
    void closeConflictsSheet();
    void handleExportProgress(const QVariantMap& userInfo);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshTabs();
    void refreshContent();
    void refreshTitle();
    void refreshGrid();
    void refreshConflicts();
    void followActiveTabFile();

    Services m_services;
    std::unique_ptr<WorkspaceWindowModel> m_model;
    RxObservedValue<QList<WorkflowEditorTabPtr>>* m_openTabs;
    RxObservedValue<std::optional<QUuid>>* m_activeTabId;
    RxObservedValue<QList<WorkflowFile>>* m_savedFiles;
    RxObservedValue<FavoritesStore::State>* m_favorites;
    RxObservedValue<CloudSyncStatus>* m_syncStatus;
    RxObservedValue<CloudSyncState>* m_syncState = nullptr;
    QPointer<RxObservedValue<std::optional<QString>>> m_activeFileURL;

    ChromeTabBar* m_tabBar = nullptr;
    ChromeTabItem* m_workspaceItem = nullptr;
    SymbolButton* m_newButton = nullptr;
    ExportProgressBar* m_syncBar = nullptr;
    ExportProgressBar* m_exportBar = nullptr;
    QStackedWidget* m_content = nullptr;
    WorkspaceGrid* m_grid = nullptr;
    QPointer<QWidget> m_editor;
    std::optional<QUuid> m_editorTabId;
    std::optional<double> m_exportProgress;
    bool m_showConflictsSheet = false;
    qsizetype m_conflictCount = 0;
    QPointer<ConflictsResolutionSheet> m_sheet;
    QHash<QUuid, QPointer<WorkflowTabLabel>> m_tabLabels;
    bool m_appeared = false;
};

} // namespace ostrel
