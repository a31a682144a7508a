#pragma once

// The editing state of one open workflow. It owns the document being edited and publishes it,
// with the selection, undo and redo availability, the file it belongs to and the unsaved-changes
// flag, on relays that the editor's views follow. Every change to the document goes through it,
// and only the bloc writes its relays: views and the workspace call the operations below.
//
// Main thread only. Every edit enters the history through `commit`: one edit is one undo step,
// marks the document dirty and (for a document with a file) arms the autosave, which writes
// 0.5 seconds after the last edit. An undo or a redo is an edit of its own in that respect.

#include "rx/Disposable.h"
#include "rx/Relay.h"
#include "rx/Result.h"
#include "rx/Scheduler.h"
#include "workflow/model/WorkflowDocument.h"
#include "workflow/model/WorkflowEditOutcomes.h"
#include "workflow/model/WorkflowPasteboard.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class WorkflowBloc final {
public:
    static constexpr int historyLimit = 100;
    static constexpr rx::Duration autosaveDelay{500};

    explicit WorkflowBloc(rx::SchedulerPtr scheduler = rx::mainScheduler(),
                          std::shared_ptr<WorkflowPasteboard> pasteboard = nullptr);
    ~WorkflowBloc();
    WorkflowBloc(const WorkflowBloc&) = delete;
    WorkflowBloc& operator=(const WorkflowBloc&) = delete;

    rx::OwnedRelay<WorkflowDocument, WorkflowBloc> document{WorkflowDocument{}};
    rx::OwnedRelay<std::optional<QUuid>, WorkflowBloc> selectedNodeId{std::nullopt};
    rx::OwnedRelay<QSet<QUuid>, WorkflowBloc> selectedNodeIds{QSet<QUuid>{}};
    rx::OwnedRelay<std::optional<QUuid>, WorkflowBloc> selectedEdgeId{std::nullopt};
    rx::OwnedRelay<QSet<QUuid>, WorkflowBloc> selectedEdgeIds{QSet<QUuid>{}};
    rx::OwnedRelay<bool, WorkflowBloc> canUndo{false};
    rx::OwnedRelay<bool, WorkflowBloc> canRedo{false};
    // The file the document was opened from or last saved to (a local path); the autosave target.
    rx::OwnedRelay<std::optional<QString>, WorkflowBloc> currentFileURL{std::nullopt};
    rx::OwnedRelay<bool, WorkflowBloc> isDirty{false};
    // Why the autosave could not write the document ("No space left on device"), from the first
    // failure until the document is written again: published once per run of failures, so the
    // user hears of it once while the document stays in memory, dirty, for the next write.
    rx::OwnedRelay<std::optional<QString>, WorkflowBloc> autosaveFailure{std::nullopt};
    // Set by the workspace right after loading a template's document; cleared by load, open, save.
    rx::OwnedRelay<bool, WorkflowBloc> openedFromTemplate{false};

    // Positions, taken when a node drag began, of the nodes that move together; emptied when the
    // drag ends.
    const QHash<QUuid, QPointF>& groupMoveOrigins() const { return m_groupMoveOrigins; }

    // Undo stack (oldest first) and redo stack (most recently undone last).
    const QList<WorkflowDocument>& past() const { return m_past; }
    const QList<WorkflowDocument>& future() const { return m_future; }
    // Whether an autosave is armed and has not run yet.
    bool isAutosavePending() const;

    // History.
    void commit(const WorkflowDocument& next);
    void pushUndoCheckpoint();
    void undo();
    void redo();

    // Selection; ids are taken as given.
    void clearSelection();
    void selectNode(const QUuid& id);
    void selectNodes(const QSet<QUuid>& ids);
    void toggleNodeSelection(const QUuid& id);
    void selectEdge(const std::optional<QUuid>& id);
    void toggleEdgeSelection(const QUuid& id);

    // Live moves: no undo step of their own (a drag records one checkpoint when it begins).
    void moveNode(const QUuid& id, QPointF to);
    void beginNodeDrag(const QUuid& id);
    void dragNodes(const QUuid& id, QPointF to);
    // The canvas ends every drag it began: the group's origins are dropped.
    void endNodeDrag();

    void scheduleAutosave();
    // The workspace moved or renamed the tab's file: later saves and autosaves go to `path`.
    void setCurrentFileURL(const QString& path);
    // The workspace has just loaded a built-in template's document into this bloc.
    void markOpenedFromTemplate();
    // The user chose to quit without saving: the tab no longer counts as having unsaved changes.
    // Nothing is written and the document stays as it is.
    void markClean();
    // For a tab that is closed or whose file is deleted: drops a pending autosave and the file
    // itself (none on `currentFileURL`), so that nothing still holding the tab, not even a later
    // edit, writes that file again. The document, its history and `isDirty` stay as they are.
    void forgetFile();

    // Graph edits.
    void addNode(WorkflowStepKind kind, QPointF at);
    std::optional<QUuid> duplicateNode(const QUuid& id);
    void deleteSelection();
    void deleteNodes(const QSet<QUuid>& ids);
    void updateConfig(const QUuid& id, const std::function<void(WorkflowStepConfig&)>& change);
    void groupSelection();
    void ungroupSelection();
    void renameGroup(const QUuid& id, const QString& label);
    WorkflowConnectOutcome connect(const QUuid& from, HandlePosition fromHandle, const QUuid& to,
                                   HandlePosition toHandle);
    // The Connect node that feeds `id`, searched upstream (direct predecessors first).
    std::optional<WorkflowNode> upstreamConnectNode(const QUuid& id) const;

    // Clipboard.
    static const QString& fragmentPasteboardType(); // "com.ostrel.workflow.fragment"
    int copySelection();
    WorkflowPasteOutcome pasteFromPasteboard();
    void writeFragmentToPasteboard(const WorkflowDocument& fragment);
    std::optional<WorkflowDocument> readFragmentFromPasteboard() const;
    static QList<WorkflowNode> cloneNodes(const QList<WorkflowNode>& nodes, const QHash<QUuid, QUuid>& idMap,
                                          QPointF offset);

    // Files. `open` reads a bundle ("*.ostrel", any capitals) or a plain JSON document; `save`
    // always writes a bundle, first turning the files sent by Write Char steps into assets.
    // A failure leaves the bloc as it was. A document opened with parts that could not be read
    // left out keeps the file as found beside it ("<file>.damaged") and tells the user
    // (storage/DamagedState.h).
    rx::Result<rx::Unit> open(const QString& path);
    void load(const WorkflowDocument& document);
    rx::Result<rx::Unit> save(const QString& path);

private:
    void publishHistoryFlags();
    // The document changed: it counts as unsaved and, with a file, the autosave is armed.
    void markEdited();
    void pushPast(const WorkflowDocument& doc);
    void cancelAutosave();
    // The document as it stands is on disk (or was just read from it).
    void markWritten();
    void takeDocument(const WorkflowDocument& doc, const std::optional<QString>& path);
    void publishMoved(const WorkflowDocument& doc);
    void performAutosave();
    rx::Result<rx::Unit> autosaveBundle(const QString& path);
    rx::Result<rx::Unit> autosavePlainJSON(const QString& path);

    rx::SchedulerPtr m_scheduler;
    std::shared_ptr<WorkflowPasteboard> m_pasteboard; // none: the general pasteboard
    QHash<QUuid, QPointF> m_groupMoveOrigins;
    QList<WorkflowDocument> m_past;
    QList<WorkflowDocument> m_future;
    std::optional<rx::Disposable> m_autoSaveWorkItem;
    bool m_autosavePending = false;
    // Held weakly by the autosave task, so a task that outlives the bloc does nothing.
    std::shared_ptr<WorkflowBloc*> m_lifetime;
};

} // namespace ostrel
