#pragma once

// The run debugger along the bottom of the editor: the run's state as a pill (idle, running,
// paused, stepping, with the number of held steps), "Pause at each node", Pause or Resume and
// Step, the node that is running, and every workflow variable in a display format the user picks
// per variable. It only shows what the frame's mirrors hold and calls the frame's callbacks.
//
// The chosen formats are the drawer's own: they start at Raw when the drawer is made, apply to
// any later variable of the same name (also in a later run), and go with the drawer when it is
// hidden. The frame makes a drawer each time it is shown.
//
// Updates come with the frame model's one refresh per main-loop turn; only variables whose value
// changed are formatted again, and rows are built only for names new to the drawer: the first few
// at once, the others a few per turn of the event loop, in order. Rows of names still there stay.
// While no run goes, a few rows are made ahead, unnamed and hidden, so that the names a run brings
// in its first turns only have to be written into them. Main thread only.

#include "ui/editor/run/VariableFormat.h"
#include "ui/kit/BrandSegmentedControl.h"

#include <QHash>
#include <QColor>
#include <QMap>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ostrel {

class BrandCheckbox;
class SymbolButton;
class WorkflowViewModel;

class WorkflowDebugDrawer : public QWidget {
    Q_OBJECT
public:
    static constexpr int drawerHeight = 220;
    static constexpr int nodeColumnWidth = 240;
    static constexpr int nameWidth = 140;
    static constexpr int chipsWidth = 360;
    // Variable rows built in one turn of the event loop; more wait for the next turn.
    static constexpr qsizetype rowsPerTurn = 6;
    // Rows made ahead: the rows a run's first three turns name.
    static constexpr qsizetype spareRowsKept = 3 * rowsPerTurn;
    // Rows are made ahead only this long after the drawer shows: not in the turns of its slide.
    static constexpr int spareRowsAfterShowMs = 250;

    WorkflowDebugDrawer(WorkflowViewModel& model, QWidget* parent = nullptr);

    VariableFormat format(const QString& name) const { return m_formats.value(name, VariableFormat::auto_); }
    void setFormat(const QString& name, VariableFormat format);

    // What the drawer shows, for tests.
    QString pillText() const;
    QColor pillTint() const;
    BrandCheckbox* stepModeBox() const { return m_stepMode; }
    SymbolButton* pauseResumeButton() const { return m_pauseResume; }
    SymbolButton* stepButton() const { return m_step; }
    SymbolButton* closeButton() const { return m_close; }
    QString currentNodeTitle() const;
    QString currentNodeId() const;
    QString variableCount() const;
    bool showsEmptyMessage() const;
    // Variable names in row order, and the value each row shows (its row built now if it was
    // still waiting for its turn).
    QStringList rowNames() const;
    QString rowValue(const QString& name);
    BrandSegmentedControl* formatChips(const QString& name);
    // How many rows are built so far.
    qsizetype builtRowCount() const { return m_rows.size(); }
    // How many rows are made ahead and wait for a name.
    qsizetype spareRowCount() const { return qsizetype(m_spare.size()); }
    // How many redraws the drawer has made.
    int updateCount() const { return m_updates; }

    QSize sizeHint() const override;

    // Loads the fonts of the variable rows, which a run brings (see prepareFont), and lays out their
    // format chips' labels (see BrandSegmentedControl::prepareLook).
    static void prepareFonts();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        QWidget* widget = nullptr;
        QLabel* name = nullptr;
        QLabel* value = nullptr;
        BrandSegmentedControl* chips = nullptr;
        QString raw;
    };
    class Pill;

    void refresh();
    void rebuildRows(const QStringList& names);
    void buildRows(qsizetype count);
    void buildRow(qsizetype index, const std::vector<BrandSegmentedControl::Option>& options);
    Row makeRow(const std::vector<BrandSegmentedControl::Option>& options, QWidget* parent);
    void endBatch();
    void fitList();
    void prepareSpareRow();
    void prepareSpareRowsLater(int delayMs);
    void scheduleMoreRows();
    static std::vector<BrandSegmentedControl::Option> chipOptions();
    void buildRowsThrough(const QString& name);
    void showValue(Row& row, const QString& name);

    WorkflowViewModel& m_model;
    QHash<QString, VariableFormat> m_formats;
    QMap<QString, QString> m_variables;
    bool m_variablesShown = false;
    int m_updates = 0;

    Pill* m_pill = nullptr;
    BrandCheckbox* m_stepMode = nullptr;
    SymbolButton* m_pauseResume = nullptr;
    SymbolButton* m_step = nullptr;
    SymbolButton* m_close = nullptr;
    QLabel* m_nodeTitle = nullptr;
    QLabel* m_nodeId = nullptr;
    QLabel* m_nodeNone = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QStringList m_names;
    QHash<QString, Row> m_rows;
    int m_rowsGeneration = 0;
    std::vector<Row> m_spare;
    QWidget* m_spareHolder = nullptr;
    QTimer m_prepareRows;
    // Rows built at the end of the list in one pass, shown together (see buildRow).
    QWidget* m_batch = nullptr;
    std::vector<QWidget*> m_batches;
};

} // namespace ostrel
