#pragma once

// The summary of one outside-reaching node that the review sheet and the permission tab show:
// the kind of access on a cyan badge beside the node's name; where its data goes, in monospaced
// text the user can select and copy, wrapped anywhere a long URL or path needs; and which
// variables it sends ("Sends: ${a}, ${b}" in orange), or "Sends inline content" for text of its
// own. Lines without content are left out. Main thread only.

#include "ui/editor/permissions/WorkflowPermissionInfo.h"

#include <QWidget>

class QLabel;
class QTextEdit;

namespace ostrel {

// The washes the review sheet lays under a node's row: the muted one of an approved or skipped
// node and the red one of a node to delete, each a colour at an opacity.
QList<std::pair<QColor, qreal>> reviewRowWashes();

class GatedNodeSummary : public QWidget {
    Q_OBJECT
public:
    explicit GatedNodeSummary(WorkflowPermissionInfo::GatedNode node, QWidget* parent = nullptr);

    const WorkflowPermissionInfo::GatedNode& node() const { return m_node; }
    // Null where the line is left out.
    QLabel* badge() const { return m_badge; }
    QLabel* nameLabel() const { return m_name; }
    QTextEdit* destination() const { return m_destination; }
    QLabel* sendsLabel() const { return m_sends; }

    // The texts shown, top to bottom (the badge and name as one line "METHOD name").
    QStringList lines() const;

private:
    WorkflowPermissionInfo::GatedNode m_node;
    QLabel* m_badge = nullptr;
    QLabel* m_name = nullptr;
    QTextEdit* m_destination = nullptr;
    QLabel* m_sends = nullptr;
};

} // namespace ostrel
