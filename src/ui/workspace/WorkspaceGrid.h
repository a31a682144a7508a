#pragma once

// The home view of the workspace window: a header with the file count (or, in selection mode, the
// selection bar), the banner of pending sync conflicts, then the favourites, all workflows (led
// by the New Workflow card) and the templates, each a grid of adaptive columns 220 to 280 wide
// and 16 apart. Cards are made only as they scroll into view and dropped when they leave it, so
// a large workspace costs what the visible cards cost.
//
// The grid owns no workspace data: the window hands it lists and takes every action back. Its own
// state is the selection (see `WorkspaceSelection`).

#include "rx/Scheduler.h"
#include "ui/workspace/WorkspaceSelection.h"
#include "workflow/model/WorkflowTemplate.h"
#include "workspace/WorkflowFile.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QSet>

#include <functional>
#include <memory>

class QLabel;

namespace ostrel {

class NewWorkflowCard;
class PillButton;
class WorkflowFileCard;
class WorkflowTemplateCard;
class WorkflowThumbnailCache;

struct WorkspaceGridData {
    QList<WorkflowFile> favoritedFiles;
    QList<WorkflowFile> otherFiles;
    QSet<QString> favoriteNames;
    QList<WorkflowTemplate> templates;
    qsizetype pendingConflictCount = 0;
};

struct WorkspaceGridActions {
    std::function<void()> onNew;
    std::function<void(const QString& url)> onOpen;
    std::function<void(const WorkflowFile&)> onDelete;
    std::function<bool(const QList<WorkflowFile>&)> onDeleteFiles;
    std::function<void(const WorkflowFile&, const QString& newName)> onRename;
    std::function<void(const WorkflowFile&)> onReveal;
    std::function<void(const WorkflowFile&)> onShare;
    std::function<void(const WorkflowFile&)> onDuplicate;
    std::function<void(const WorkflowFile&)> onToggleFavorite;
    std::function<void(const WorkflowTemplate&)> onOpenTemplate;
    std::function<void()> onResolveConflicts;
};

// Adaptive columns: as many of at least `minimum` as fit `width` with `spacing` between them,
// each at most `maximum` wide.
struct GridColumns {
    int count = 1;
    qreal width = 220;
    static GridColumns fit(qreal width, qreal minimum = 220, qreal maximum = 280, qreal spacing = 16);
};

class WorkspaceGrid : public QScrollArea {
    Q_OBJECT
public:
    // `scheduler` times the template tips (none: the main loop).
    WorkspaceGrid(WorkspaceGridActions actions, std::shared_ptr<WorkflowThumbnailCache> thumbnails,
                  rx::SchedulerPtr scheduler = nullptr, QWidget* parent = nullptr);
    ~WorkspaceGrid() override;

    void setData(WorkspaceGridData data);
    const WorkspaceGridData& data() const { return m_data; }
    const WorkspaceSelection& selection() const { return m_selection; }

    // Selection mode, as the header's buttons drive it.
    void enterSelectionMode();
    void exitSelectionMode();
    void toggleSelection(const QString& url);
    void toggleSelectAll();
    void deleteSelected();

    // The cards made now: those in or near the visible part.
    QList<WorkflowFileCard*> fileCards() const;
    QList<WorkflowTemplateCard*> templateCards() const;
    NewWorkflowCard* newWorkflowCard() const;
    WorkflowFileCard* cardFor(const QString& url) const;
    // Where a card lies in the content, made or not (invalid when the grid has no such card).
    QRect cardRect(const QString& key) const;
    static QString fileKey(const QString& url) { return QStringLiteral("file:") + url; }
    static QString templateKey(const QString& id) { return QStringLiteral("template:") + id; }
    static QString newCardKey() { return QStringLiteral("new"); }

    // The header's widgets, for reading what they show.
    QWidget* headerRow() const { return m_header; }
    QWidget* selectionBar() const { return m_selectionBar; }
    QWidget* conflictBanner() const { return m_banner; }
    QLabel* fileCountLabel() const { return m_countLabel; }
    QWidget* selectPill() const { return m_selectPill; }
    QLabel* selectionTitleLabel() const { return m_selectionTitle; }
    PillButton* selectAllButton() const { return m_selectAll; }
    PillButton* deleteButton() const { return m_delete; }
    PillButton* cancelButton() const { return m_cancel; }
    // The section headers shown, top to bottom: "Favorites", "All workflows", "Templates".
    QStringList sectionTitles() const;
    QString sectionCount(const QString& title) const;
    GridColumns columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // A card Tab or Shift+Tab lands on is scrolled into view.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item {
        QString key;
        enum class Kind { newCard, file, templateCard } kind;
        qsizetype index;
        QRect rect;
    };

    void rebuildHeader();
    void relayout();
    void updateVisibleCards();
    void followPointer();
    // Asks the thumbnail cache for room for the pictures of the cards made now and a screen more
    // on either side, so a scroll back finds them kept.
    void updateThumbnailBudget();
    // Every made file card follows its file, favourite and selection state.
    void bindCards();
    QWidget* makeCard(const Item& item);
    void bindFileCard(WorkflowFileCard* card, const WorkflowFile& file);
    const WorkflowFile* fileOf(const Item& item) const;

    WorkspaceGridActions m_actions;
    std::shared_ptr<WorkflowThumbnailCache> m_thumbnails;
    rx::SchedulerPtr m_scheduler;
    WorkspaceGridData m_data;
    WorkspaceSelection m_selection;
    GridColumns m_columns;

    QWidget* m_content = nullptr;
    // Rings the grid's view while the grid itself has the focus (its keys scroll it).
    QWidget* m_focusRing = nullptr;
    QWidget* m_header = nullptr;
    QLabel* m_countLabel = nullptr;
    QWidget* m_selectPill = nullptr;
    QWidget* m_selectionBar = nullptr;
    QLabel* m_selectionTitle = nullptr;
    PillButton* m_selectAll = nullptr;
    PillButton* m_delete = nullptr;
    PillButton* m_cancel = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerCount = nullptr;
    QList<QWidget*> m_sectionHeaders;
    QList<Item> m_items;
    QHash<QString, QPointer<QWidget>> m_cards;
};

} // namespace ostrel
