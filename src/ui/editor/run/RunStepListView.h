#pragma once

// The progress panel's step list: one row per run-log entry, oldest first, following the newest
// entry as the run grows. A row shows the step's outcome on a timeline, its kind, label,
// iteration and duration, its subtitle, its result or error, and toggles that open its long
// result, its HTTP exchange or its discovery result. A click on a row selects its node.
//
// Rows are painted, not built: the list keeps each row's height in a tree of sums, so an update
// costs the entries added, the entries shown pending and the rows in view, however long the log
// is. (A QListView lays every row out again on each insertion.) Only an open block is a widget,
// holding its text selectable; it is made when opened and goes when closed.
//
// The list scrolls to the newest entry only when the number of entries changes; closing an
// entry leaves the scroll position where the user left it. Main thread only.

#include "ui/editor/run/RunRowHeights.h"
#include "ui/editor/run/RunStepListModel.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QVariantAnimation;

namespace ostrel {

enum class RunStepBlock { result, http, discovery };
class RunStepHeaderMeasures;

// One line of a row as laid out for drawing.
struct RunStepRowItem {
    enum class Kind { header, subtitle, result, preview, resultToggle, resultBox, error, httpToggle, httpBox,
                      discoveryToggle, discoveryBox };
    Kind kind;
    QRectF rect;          // in row coordinates
    // The text lines drawn; the header: label, iteration badge (empty at 0) and duration;
    // toggles: their title.
    QStringList lines;
};

struct RunStepRowLayout {
    int height = 0;
    QList<RunStepRowItem> items;
    const RunStepRowItem* find(RunStepRowItem::Kind kind) const;
};

class RunStepListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int scrollMs = 150;

    explicit RunStepListView(QWidget* parent = nullptr);
    ~RunStepListView() override;

    // The model whose rows are shown; `selectNode` is called with a row's node on a click.
    void setModel(RunStepListModel* model);
    RunStepListModel* model() const { return m_model; }
    void setSelectNode(std::function<void(const QUuid&)> selectNode) { m_selectNode = std::move(selectNode); }
    // What a click on row `row` does: selects its step's node.
    void activateRow(int row);

    // Which blocks are open, by step id; they start empty and live as long as the list.
    const QSet<QUuid>& expanded(RunStepBlock block) const;
    void toggle(const QUuid& stepId, RunStepBlock block);
    // The widget of an open block in view, or null.
    QWidget* blockWidget(const QUuid& stepId, RunStepBlock block) const;

    // What row `row` shows at the list's width, and where it stands in the list.
    RunStepRowLayout rowLayout(int row) const;
    QRect rowRect(int row) const;
    int rowAt(const QPoint& viewportPoint) const;
    const RunRowHeights& heights() const { return m_heights; }
    // The scroll position the list is at, or heading for while it scrolls.
    int scrollTarget() const;
    // Takes the list to `position` once its rows are measured and its range can hold it (a list
    // built again for a run it showed before); an entry added first takes it to the end instead.
    void restoreScroll(int position);

    static QString waitingText() { return QStringLiteral("Waiting for the first step to run…"); }
    // What the list says while it has no row: the waiting text unless set otherwise (a run that
    // ended before its first step says so).
    const QString& emptyText() const { return m_emptyText; }
    void setEmptyText(const QString& text);
    // Loads the fonts rows are measured and drawn in (see prepareFont).
    static void prepareFonts();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Blocks {
        int row = -1;
        QPointer<QWidget> result, http, discovery;
    };

    // Whether a layout (or its owner) has given the list its size; until then no row is measured.
    bool hasItsWidth() const;
    void rowsInserted(int first, int last);
    void rowsChanged(int first, int last);
    void modelReset();
    // A row's layout; without its items, only its height: what every entry added needs.
    RunStepRowLayout layoutRow(int row, bool withItems) const;
    int computeHeight(int row) const;
    void relayoutAll();
    void updateRange();
    void scrollToEnd();
    void applyPendingScroll();
    void placeBlocks();
    QWidget* makeBlock(int row, RunStepBlock block);
    int blockHeight(const QUuid& id, RunStepBlock block) const;
    void paintRow(QPainter& painter, int row, const RunStepRowLayout& layout, const QPoint& origin) const;
    // A toggle under `point` in the viewport: its row and block.
    std::optional<std::pair<int, RunStepBlock>> toggleAt(const QPoint& point) const;
    int contentWidth() const;

    RunStepListModel* m_model = nullptr;
    std::function<void(const QUuid&)> m_selectNode;
    RunRowHeights m_heights;
    int m_laidOutWidth = -1;
    QSet<QUuid> m_expandedResults, m_expandedHttp, m_expandedDiscovery;
    QHash<QUuid, Blocks> m_blocks;
    QPointer<QVariantAnimation> m_scroll;
    int m_scrollTarget = 0;
    std::optional<int> m_pendingScroll;
    int m_pressedRow = -1;
    QString m_emptyText = waitingText();
    bool m_pointing = false;
    // What rows' headers measure, kept across paints.
    std::unique_ptr<RunStepHeaderMeasures> m_headerMeasures;
};

} // namespace ostrel
