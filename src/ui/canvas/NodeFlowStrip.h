#pragma once

// The node guide's "Common flow" diagram of one step kind (the focus kind): the steps that
// usually come before it, the kind itself highlighted, and the steps that follow it, or, for the
// five branching kinds, the labelled branches that leave it. Fixed data: each kind's family gives
// its example flow and, for a branching kind, its branch lists; nothing is read from a workflow,
// and two strips of one kind are identical.
//
// The strip is one painted widget. A pure layout pass (`layoutFor`) places every chip, arrow and
// label capsule; the widget takes the laid-out size and paints the items. Chips keep their ideal
// size, so a strip wider than its place scrolls sideways (`inScrollArea`, without bars).

#include "workflow/model/WorkflowStepFamily.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;

namespace ostrel {

class NodeFlowStrip : public QWidget {
    Q_OBJECT
public:
    struct Item {
        enum class Type { chip, arrow, capsule };
        Type type = Type::chip;
        QRectF rect;
        WorkflowStepKind kind = WorkflowStepKind::start; // chips
        bool current = false;                            // chips: the focus kind's raw value
        QString label;                                   // capsules
        friend bool operator==(const Item&, const Item&) = default;
    };
    struct Layout {
        QSizeF size;
        QList<Item> items; // in reading order: left to right, branch rows top to bottom
    };

    explicit NodeFlowStrip(WorkflowStepKind kind, QWidget* parent = nullptr);
    WorkflowStepKind kind() const { return m_kind; }
    const Layout& stripLayout() const { return m_layout; }

    // The fixed data.
    static QList<WorkflowStepKind> flow(WorkflowStepKind kind);
    static int focusIndex(WorkflowStepKind kind);
    static QList<WorkflowStepKind> before(WorkflowStepKind kind);
    static QList<WorkflowStepKind> after(WorkflowStepKind kind);
    static std::optional<QList<GuideBranch>> branches(WorkflowStepKind kind);
    static bool hasBranches(WorkflowStepKind kind);

    // Where everything of the strip of `kind` lies, 2 points of space above and below.
    static Layout layoutFor(WorkflowStepKind kind);

    // The strip inside a horizontal scroll area without scroll bars, as tall as the strip.
    static QScrollArea* inScrollArea(WorkflowStepKind kind, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkflowStepKind m_kind;
    Layout m_layout;
};

} // namespace ostrel
