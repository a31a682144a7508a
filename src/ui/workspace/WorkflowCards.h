#pragma once

// The three cards of the workspace grid, each 180 high and as wide as its column: a saved
// workflow (thumbnail, name, age and node count; opens, renames inline, selects, and offers its
// actions in a corner menu and a context menu), a built-in template (opens a new workflow from
// it; explains itself in a tip after the pointer rests on it), and the New Workflow card.
// Cards keep only presentation state; every command goes to the actions the grid gives them.

#include "ui/kit/BrandAnimation.h"
#include "ui/workspace/WorkflowCardModel.h"
#include "workflow/model/WorkflowTemplate.h"
#include "workspace/WorkflowFile.h"

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QMenu;

namespace ostrel {

class BrandFieldStyle;
class FavoriteCornerBanner;
class SymbolButton;
class WorkflowThumbnail;
class WorkflowThumbnailCache;

inline constexpr int workspaceCardHeight = 180;
// The thumbnail across the top of a workflow card, as wide as the card.
inline constexpr int workspaceThumbnailHeight = 120;

class WorkflowFileCard : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> toggleSelect;
        std::function<void()> open;
        std::function<void()> remove;
        std::function<void(const QString& newName)> rename;
        std::function<void()> reveal;
        std::function<void()> share;
        std::function<void()> duplicate;
        std::function<void()> toggleFavorite;
    };

    WorkflowFileCard(WorkflowFile file, Actions actions, std::shared_ptr<WorkflowThumbnailCache> cache,
                     QWidget* parent = nullptr);

    const WorkflowFile& file() const { return m_file; }
    const WorkflowCardModel& model() const { return m_model; }
    // A newer version of the same file (its path is the card's identity).
    void setFile(const WorkflowFile& file);
    void setFavorite(bool isFavorite);
    void setSelection(bool selectionMode, bool isSelected);
    void setActions(Actions actions) { m_actions = std::move(actions); }
    void setHovered(bool hovered);

    void beginRename();
    void commitRename();
    void cancelRename();
    QLineEdit* renameField() const { return m_field; }
    FavoriteCornerBanner* favoriteCorner() const { return m_corner; }
    SymbolButton* moreButton() const { return m_more; }
    // A new menu of the card's commands; `withSymbols` for the corner menu.
    QMenu* makeMenu(bool withSymbols, QWidget* parent);
    // Runs the menu's command titled `title` (as assistive technology names it), if there is one.
    void runMenuCommand(const QString& title);
    QString relativeTimeText() const;

    QSize sizeHint() const override { return {240, workspaceCardHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void run(WorkflowCardModel::MenuAction action);
    // What a click on the card does in its state: open, toggle the selection, or nothing.
    void tapped();
    void refresh();
    void placeChildren();

    WorkflowFile m_file;
    Actions m_actions;
    WorkflowCardModel m_model;
    WorkflowThumbnail* m_thumbnail = nullptr;
    FavoriteCornerBanner* m_corner = nullptr;
    SymbolButton* m_more = nullptr;
    QWidget* m_mark = nullptr;
    QLineEdit* m_field = nullptr;
    BrandFieldStyle* m_fieldStyle = nullptr;
};

// The tip under a template card: the whole summary, at most 260 wide.
class TemplateTip : public QWidget {
    Q_OBJECT
public:
    explicit TemplateTip(const QString& summary, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    qreal opacity() const { return m_opacity.value(); }
    // Fades in or out over 0.12 s (at once with animations off); hidden once faded out.
    void setShown(bool shown);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    AnimatedReal m_opacity{0.0};
};

class WorkflowTemplateCard : public QWidget {
    Q_OBJECT
public:
    // `scheduler` times the tip (none: the main loop).
    WorkflowTemplateCard(WorkflowTemplate workflowTemplate, std::function<void()> open,
                         rx::SchedulerPtr scheduler = nullptr, QWidget* parent = nullptr);
    ~WorkflowTemplateCard() override;

    const WorkflowTemplate& workflowTemplate() const { return m_template; }
    const TemplateTipModel& tipModel() const { return m_tip; }
    TemplateTip* tip() const { return m_tipView; }
    // The tags shown: the first four.
    QStringList shownTags() const { return m_template.tags.mid(0, 4); }
    void setHovered(bool hovered);

    QSize sizeHint() const override { return {240, workspaceCardHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followTip();
    void placeTip();

    WorkflowTemplate m_template;
    std::function<void()> m_open;
    TemplateTipModel m_tip;
    // A sibling of the card, so that it draws over the cards around it.
    QPointer<TemplateTip> m_tipView;
};

class NewWorkflowCard : public QWidget {
    Q_OBJECT
public:
    explicit NewWorkflowCard(std::function<void()> onTap, QWidget* parent = nullptr);
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);
    QSize sizeHint() const override { return {240, workspaceCardHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_onTap;
    bool m_hovered = false;
};

// The rounded outline every card shares.
QPainterPath workspaceCardShape(const QRectF& rect);

} // namespace ostrel
