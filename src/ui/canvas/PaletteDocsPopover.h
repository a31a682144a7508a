#pragma once

// The docs of one step kind beside its palette row: an icon tile with the kind's title and
// category, the summary, the documented attributes and worked examples, and a hint on adding the
// step. Read-only. A popup window 320 wide whose height follows its content up to 480, beyond
// which the content scrolls; any click outside closes it, and `closed` tells the row.
//
// Everything is drawn afresh from the kind on each opening; nothing is kept.

#include "workflow/model/WorkflowStepKind.h"

#include <QFrame>

class QScrollArea;

namespace ostrel {

class DocsTextBlock;

// The icon tile of a kind at a given size, as palette rows, the docs and the node guide show it.
class KindTileView : public QWidget {
    Q_OBJECT
public:
    KindTileView(WorkflowStepKind kind, double side, double cornerRadius, double fillOpacity, double symbolSize,
                 QWidget* parent = nullptr);
    WorkflowStepKind kind() const { return m_kind; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkflowStepKind m_kind;
    double m_radius;
    double m_fill;
    double m_symbol;
};

class PaletteDocsPopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int contentWidth = 320;
    static constexpr int maximumHeight = 480;
    static inline const char* footerText = "Drag the palette row onto the canvas to add this step.";

    explicit PaletteDocsPopover(WorkflowStepKind kind, QWidget* parent = nullptr);

    WorkflowStepKind kind() const { return m_kind; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The blocks top to bottom: header, summary, [attributes], [examples], footer.
    QWidget* content() const { return m_content; }
    // The attribute and example rows in order, for readers of what is shown.
    const QList<DocsTextBlock*>& attributeRows() const { return m_attributeRows; }
    const QList<DocsTextBlock*>& exampleRows() const { return m_exampleRows; }

    // Opens beside `anchor`, past its trailing edge (towards the canvas), kept on the screen.
    void showBeside(QWidget* anchor);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    WorkflowStepKind m_kind;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QList<DocsTextBlock*> m_attributeRows;
    QList<DocsTextBlock*> m_exampleRows;
};

} // namespace ostrel
