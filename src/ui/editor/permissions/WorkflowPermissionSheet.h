#pragma once

// The review that stands between Run and a run that would reach outside the application. It
// lists every outside-reaching node of the document with what it sends and where, each with an
// Approve / Skip / Delete choice starting on the node's stored decision, and hands the answers
// to its host: "Apply" (also Return) reports the decisions of the nodes kept and the set of
// nodes to delete; "Don't Run" (also Escape and the title bar's close) reports the cancel.
//
// The sheet stores nothing, starts nothing and never closes itself: its host closes it in both
// callbacks. The host makes one per presentation, so every presentation starts from the items'
// initial choices. At least 560 wide; the list scrolls within 280 while the header, explanation
// and footer stay in view. Main thread only.

#include "ui/editor/permissions/WorkflowPermissionInfo.h"

#include <QDialog>
#include <QHash>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace ostrel {

class BrandSegmentedControl;

class WorkflowPermissionSheet : public QDialog {
    Q_OBJECT
public:
    using Choice = WorkflowPermissionChoice;
    using Item = WorkflowPermissionSheetItem;
    using ApplyCallback = std::function<void(const WorkflowPermissionStore::Decisions& decisions, const QSet<QUuid>& deleted)>;

    static constexpr int sheetMinimumWidth = 560;
    static constexpr int listMaximumHeight = 280;
    static constexpr int choiceWidth = 220;

    static inline const QString title = QStringLiteral("Review external access");
    static inline const QString explanation = QStringLiteral(
        "This workflow has steps that reach outside the app \u2014 sending data over the network or writing it "
        "to disk. Choose what each step is allowed to do, then Apply.");

    // `fileName`: the workflow file's name without its extension; none for an unsaved workflow.
    WorkflowPermissionSheet(QList<Item> items, std::optional<QString> fileName, std::function<void()> onCancel,
                            ApplyCallback onApply, QWidget* parent = nullptr);

    const QList<Item>& items() const { return m_items; }
    const QHash<QUuid, Choice>& choices() const { return m_choices; }
    // Picks `choice` for the node, as its row's control does.
    void setChoice(const QUuid& nodeId, Choice choice);

    QLabel* countLabel() const { return m_count; }
    QLabel* footerLabel() const { return m_footer; }
    QScrollArea* list() const { return m_list; }
    QPushButton* dontRunButton() const { return m_dontRun; }
    QPushButton* applyButton() const { return m_apply; }
    // The row of item `index` and its choice control.
    QWidget* row(int index) const { return m_rows.value(index); }
    BrandSegmentedControl* choiceControl(int index) const { return m_controls.value(index); }
    // The fill of item `index`'s row as it is painted now.
    QColor rowFill(int index) const;

    // "Don't Run", Escape and the title bar's close: reports the cancel; the host closes.
    void reject() override;
    // "Apply" and Return: reports the answers; the host closes.
    void accept() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitList();

    QList<Item> m_items;
    std::function<void()> m_onCancel;
    ApplyCallback m_onApply;
    QHash<QUuid, Choice> m_choices;
    QLabel* m_count = nullptr;
    QLabel* m_footer = nullptr;
    QScrollArea* m_list = nullptr;
    QWidget* m_listContent = nullptr;
    QPushButton* m_dontRun = nullptr;
    QPushButton* m_apply = nullptr;
    QList<QWidget*> m_rows;
    QList<BrandSegmentedControl*> m_controls;
};

} // namespace ostrel
