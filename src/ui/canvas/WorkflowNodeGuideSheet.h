#pragma once

// The node guide: a window-modal sheet that documents every step kind in one scrollable list,
// grouped by category. Each kind is a row (icon, title, one-line summary) that opens to the full
// summary, its common flow (NodeFlowStrip), its attributes and its examples. The search field
// narrows the list to the kinds whose joined texts contain the search as typed (trimmed, case
// ignored), and holds every listed row open while it does; the palette's ranking is not used.
// The guide only reads the model's fixed tables: it changes no workflow, selection or palette.
//
// Built afresh each time the palette presents it, so its search starts empty; nothing of it is
// kept when it closes. Rows keep their own open state across a search; a row the search drops
// starts closed when it comes back. Sections and their rows are built as they scroll into view
// (until then a section stands empty at the height it will have), and a row's details when it
// first opens: on a click at once, and for a row a search holds open only once it comes into view,
// so a search that opens nearly every row builds and lays out only the few rows on screen.

#include "workflow/model/WorkflowStepKind.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QList>
#include <QPushButton>

#include <functional>

class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace ostrel {

class PillBadge;
class StepSearchField;

// One kind of the guide: a header button and, while open, its details.
class NodeGuideRow : public QWidget {
    Q_OBJECT
public:
    NodeGuideRow(WorkflowStepKind kind, bool forceExpanded, QWidget* parent = nullptr);

    WorkflowStepKind kind() const { return m_kind; }
    bool forceExpanded() const { return m_force; }
    void setForceExpanded(bool force);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    bool isOpen() const { return m_force || m_expanded; }
    QAbstractButton* headerButton() const { return m_header; }
    // Null until the row first shows open: a click builds them at once, a search only once the
    // row is in view (ensureDetails).
    QWidget* details() const { return m_details; }
    // Builds the details if the row is open and has none yet; true when it built them.
    bool ensureDetails();

private:
    void refreshOpenState();

    WorkflowStepKind m_kind;
    bool m_force;
    bool m_expanded = false;
    QAbstractButton* m_header;
    QWidget* m_details = nullptr;
    QVBoxLayout* m_layout;
};

class WorkflowNodeGuideSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 580;
    static constexpr int sheetHeight = 680;

    struct Section {
        WorkflowStepCategory category;
        QList<WorkflowStepKind> kinds;
        friend bool operator==(const Section&, const Section&) = default;
    };

    // `onClose` runs on Done (or Return); the presenter closes the sheet in it.
    explicit WorkflowNodeGuideSheet(std::function<void()> onClose, QWidget* parent = nullptr);

    QString query() const;
    void setQuery(const QString& query);

    // The rules, over any query text.
    static QString normalizedQuery(const QString& query);
    static QString searchText(WorkflowStepKind kind);
    static bool matches(WorkflowStepKind kind, const QString& query);
    static QList<Section> sections(const QString& query);
    static int totalCount();

    bool matches(WorkflowStepKind kind) const { return matches(kind, query()); }
    QList<Section> sections() const { return sections(query()); }

    // What is on screen.
    StepSearchField* searchField() const { return m_search; }
    QPushButton* doneButton() const { return m_done; }
    QLabel* countLabel() const { return m_count; }
    QScrollArea* list() const { return m_scroll; }
    QLabel* emptyStateLabel() const { return m_emptyLabel; }
    bool isEmptyStateShown() const;
    // The listed sections, their badges and rows, as shown.
    QList<WorkflowStepCategory> shownCategories() const;
    QString badgeText(WorkflowStepCategory category) const;
    // The row of a kind while it is listed, else null; its section is built if it was not yet.
    NodeGuideRow* row(WorkflowStepKind kind);
    // A section's widget, built or still standing empty until it scrolls into view.
    QWidget* sectionView(WorkflowStepCategory category) const;
    bool isSectionBuilt(WorkflowStepCategory category) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A kind's row and divider exist once its section is built.
    struct RowEntry {
        WorkflowStepKind kind;
        bool listed = true;
        QWidget* divider = nullptr;
        NodeGuideRow* row = nullptr;
    };
    struct SectionView {
        WorkflowStepCategory category;
        QWidget* box = nullptr;
        bool built = false;
        int shown = 0;
        PillBadge* badge = nullptr;
        QList<RowEntry> rows;
    };

    void apply();
    void buildSection(SectionView& section);
    // The section's height: its size hint once built, else worked out from its rows.
    int sectionHeight(SectionView& section);
    // Builds the sections in or near the visible part of the list; true when it built any.
    bool buildSectionsInView();
    // Builds the details of the open rows in or near the visible part of the list.
    void buildRowsInView();

    std::function<void()> m_onClose;
    StepSearchField* m_search = nullptr;
    QPushButton* m_done = nullptr;
    QLabel* m_count = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_listContent = nullptr;
    QList<SectionView> m_sections;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QTimer* m_inViewTimer = nullptr;
    bool m_searching = false;
    // A section head's height, measured on the first section built.
    int m_headHeight = -1;
};

} // namespace ostrel
