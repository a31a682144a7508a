#pragma once

// The editor's "Steps" column: every step kind grouped by category, searched with the ranked
// search of PaletteRanking.h, with collapsible sections, a docs popover per row and the node
// guide behind the header's button. A row is dragged onto the canvas as plain text holding the
// kind's raw value; the canvas performs the drop. The palette edits nothing itself and calls no
// operation of the bloc it is given.
//
// View state (the search text, the text before the last change, the collapsed categories, the
// open node guide) lives as long as the palette; a palette built again starts afresh. Sections
// and rows are recomputed from the search on every change: rows are keyed by the kind's raw
// value, so a row that stays listed keeps its hover and its open docs, and a row that leaves the
// list (its section collapses or the search drops it) loses both.
//
// Locked (a run in progress, or the user's lock): the list is disabled and drawn at 0.55 opacity,
// while the header and the search field stay live. Main thread only.
//
// The keyboard: the Node Guide button and the sections' headers take Tab and show their focus.
// Assistive technology reads each row as a list item named by its step, whose actions are a
// click's (the docs) and a drop's (the step added to the canvas: `setStepAdder`).

#include "ui/kit/BrandAnimation.h"
#include "workflow/model/WorkflowStepKind.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QDrag;
class QPainter;
class QScrollArea;
class QVBoxLayout;
class QGraphicsOpacityEffect;

namespace ostrel {

class PaletteDocsPopover;
class StepSearchField;
class SymbolButton;
class WorkflowBloc;
class WorkflowNodeGuideSheet;

// The image that follows the pointer while a row is dragged: the kind's symbol and title on a
// rounded card with a soft shadow.
class PaletteDragPreview {
public:
    static QPixmap render(WorkflowStepKind kind, qreal devicePixelRatio, const QPalette& palette);
};

// One step kind in the list.
class PaletteRow : public QWidget {
    Q_OBJECT
public:
    static inline const char* toolTipText = "Click to see docs \u00B7 drag to add to canvas";
    // Runs a drag the row has built, offering `supported` with `preferred` first, and returns the
    // action taken; the default executes it with the platform.
    using DragRunner = std::function<Qt::DropAction(QDrag*, Qt::DropActions supported, Qt::DropAction preferred)>;

    PaletteRow(WorkflowStepKind kind, QWidget* parent = nullptr);
    ~PaletteRow() override;

    WorkflowStepKind kind() const { return m_kind; }
    bool isHovered() const { return m_hovered; }
    bool showDocs() const;
    PaletteDocsPopover* docsPopover() const;
    // 0 unhovered ... 1 hovered, animated over 0.12 s.
    qreal hoverProgress() const { return m_hover.value(); }
    const AnimatedReal& hoverAnimation() const { return m_hover; }

    // The title as the row shows it at its width: the full name on one line, or on two lines
    // broken between words, or a cut one that reads unlike every other row's at that width (the
    // full name is then in the tool tip).
    QString shownTitle() const;
    // The titles of every kind at one title width: a name too long for one line goes on to a
    // second at a word break; what still does not fit is cut at the end, and where two would read
    // alike, in the middle, then at the start.
    static QString titleAt(WorkflowStepKind kind, const QFont& font, qreal width);

    void setDragRunner(DragRunner runner) { m_runDrag = std::move(runner); }
    // Adds a step of a kind to the canvas, where a drop would take it; for those who cannot drag
    // (assistive technology's action on the row).
    using StepAdder = std::function<void(WorkflowStepKind)>;
    void setStepAdder(StepAdder adder) { m_addStep = std::move(adder); }
    // Adds the row's step as a drop of it on the canvas does; false where nothing takes it (no
    // canvas, or the list is locked).
    bool addToCanvas();
    // The drag a pointer drag would start: plain text, the preview as its image, copy only.
    QDrag* makeDrag();
    void toggleDocs();
    // The row leaves the list: no hover, no docs.
    void leaveList();
    // The opacity the row is drawn at: 1, or the locked list's.
    void setDimming(qreal opacity);
    // Draws the row's look in a locked list now, kept for when the list locks.
    void prepareLockedLook() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Taller for a title on two lines.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // What the row's look depends on beyond its kind.
    struct LookKey {
        QSize size;
        qreal dpr = 0;
        qreal hover = 0;
        QColor text;
        QColor background;
        QString title;
        QFont font;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        friend bool operator==(const LookKey&, const LookKey&) = default;
    };

    void setHovered(bool hovered);
    QRectF titleBox() const;
    static QRectF titleBoxAt(int rowWidth);
    void paintLook(QPainter& painter, QPalette::ColorGroup group, qreal hover) const;
    LookKey lookKey(qreal dpr, QPalette::ColorGroup group, qreal hover) const;
    // The look over nothing, kept while its key stays the same.
    const QImage& lookPicture(qreal dpr, QPalette::ColorGroup group, qreal hover) const;

    WorkflowStepKind m_kind;
    bool m_hovered = false;
    AnimatedReal m_hover{0.0};
    QPointer<PaletteDocsPopover> m_docs;
    std::optional<QPoint> m_pressAt;
    DragRunner m_runDrag;
    StepAdder m_addStep;
    qreal m_dimming = 1.0;
    mutable QImage m_look;
    mutable LookKey m_lookKey;
};

// A category's header: chevron, title and the count badge; a click collapses or expands it.
class PaletteSectionHeader : public QAbstractButton {
    Q_OBJECT
public:
    PaletteSectionHeader(WorkflowStepCategory category, QWidget* parent = nullptr);
    WorkflowStepCategory category() const { return m_category; }
    QString countText() const { return m_count; }
    bool isCollapsedLook() const { return m_collapsed; }
    QString chevronSymbol() const;
    void setState(const QString& countText, bool collapsed);
    // The opacity the header is drawn at: 1, or the locked list's.
    void setDimming(qreal opacity);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintLook(QPainter& painter) const;

    WorkflowStepCategory m_category;
    QString m_count;
    bool m_collapsed = false;
    qreal m_dimming = 1.0;
};

class WorkflowPaletteView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 180;
    static constexpr int idealWidth = 200;
    static constexpr int maximumWidth = 260;
    static constexpr double lockedOpacity = 0.55;
    static inline const char* guideToolTip = "Browse every workflow node and what it does.";
    static inline const char* clearToolTip = "Clear search";

    struct Section {
        WorkflowStepCategory category;
        QList<WorkflowStepKind> kinds;
        friend bool operator==(const Section&, const Section&) = default;
    };

    WorkflowPaletteView(std::shared_ptr<WorkflowBloc> bloc, bool isLocked, QWidget* parent = nullptr);
    ~WorkflowPaletteView() override;

    const std::shared_ptr<WorkflowBloc>& bloc() const { return m_bloc; }
    bool isLocked() const { return m_locked; }
    void setLocked(bool locked);

    QString search() const;
    void setSearch(const QString& text);
    QString lastSearch() const { return m_lastSearch; }
    const QSet<WorkflowStepCategory>& collapsed() const { return m_collapsed; }
    void toggleSection(WorkflowStepCategory category);
    bool showNodeGuide() const;
    void setShowNodeGuide(bool show);

    // The search's tokens and the sections it lists, computed afresh.
    QStringList paletteQueryTokens() const;
    QList<Section> sections() const;
    // "shown/total" while a search narrows a category, else the total.
    static QString countText(WorkflowStepCategory category, const QStringList& tokens, qsizetype shown);

    // What is on screen, for tests and the editor.
    QLineEdit* searchField() const { return m_field; }
    SymbolButton* clearButton() const { return m_clear; }
    QAbstractButton* nodeGuideButton() const { return m_guideButton; }
    QWidget* list() const { return m_listContent; }
    QScrollArea* listScrollArea() const { return m_scroll; }
    PaletteSectionHeader* sectionHeader(WorkflowStepCategory category) const;
    // The row of a kind while it is listed (its section shown and expanded), else null.
    PaletteRow* row(WorkflowStepKind kind) const;
    // The listed rows of a category, top to bottom.
    QList<PaletteRow*> listedRows(WorkflowStepCategory category) const;
    QLabel* emptyStateLabel() const { return m_emptyLabel; }
    bool isEmptyStateShown() const;
    qreal listOpacity() const;
    WorkflowNodeGuideSheet* nodeGuide() const;
    void setDragRunner(PaletteRow::DragRunner runner);
    void setStepAdder(const PaletteRow::StepAdder& adder);

    QSize sizeHint() const override;
    // Draws, while the list is live, what its rows in view show once it locks (a run is about to
    // start): the lock then only lays those pictures on.
    void prepareLock() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct SectionView {
        WorkflowStepCategory category;
        QWidget* box = nullptr;
        QVBoxLayout* layout = nullptr;
        PaletteSectionHeader* header = nullptr;
        QList<PaletteRow*> rows;       // every kind of the category, palette order
        QList<PaletteRow*> listedRows; // in list order
    };

    void searchChanged(const QString& text);
    void refresh();

    std::shared_ptr<WorkflowBloc> m_bloc;
    bool m_locked = false;
    QString m_lastSearch;
    QSet<WorkflowStepCategory> m_collapsed;

    StepSearchField* m_search = nullptr;
    QLineEdit* m_field = nullptr;
    SymbolButton* m_clear = nullptr;
    QAbstractButton* m_guideButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_listContent = nullptr;
    class ListDimming;
    QGraphicsOpacityEffect* m_dim = nullptr;
    QList<SectionView> m_sections;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QPointer<WorkflowNodeGuideSheet> m_guide;
};

} // namespace ostrel
