#pragma once

// The rules of the grid's cards, apart from their widgets: what a click does, the inline rename,
// the border, which corner marks show, the items of a workflow card's two menus, and the
// template card's hover tip, which shows once the pointer has rested on the card for 1.5 s.

#include "rx/Disposable.h"
#include "rx/Scheduler.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class WorkflowCardModel {
public:
    enum class Tap { nothing, toggleSelection, open };
    enum class FavoriteCorner { none, favorite, notFavorite };
    enum class CornerControl { none, selectionMark, moreMenu };
    enum class MenuAction { open, toggleFavorite, rename, duplicate, share, reveal, remove };

    struct MenuEntry {
        MenuAction action;
        QString title;
        QString symbol; // empty: none
        bool separatorBefore = false;
        bool destructive = false;
    };

    // What the grid hands the card.
    QString fileName;
    bool isFavorite = false;
    bool selectionMode = false;
    bool isSelected = false;
    // The card's own state.
    bool isHovered = false;
    bool isRenaming = false;
    QString draftName;

    Tap tap() const;
    // Starts (again) from the file's current name.
    void beginRename();
    // Closes the field; the trimmed name when it is not empty and differs from the file's.
    std::optional<QString> commitRename();
    void cancelRename() { isRenaming = false; }

    QColor borderColor() const;
    qreal borderWidth() const;
    FavoriteCorner favoriteCorner() const;
    CornerControl cornerControl() const;

    // The more menu carries symbols, the context menu plain text; otherwise they are the same.
    static QList<MenuEntry> menuEntries(bool isFavorite, bool withSymbols);
};

// The template card's tip: `setHovered(true)` starts a 1.5 s wait on `scheduler`; the tip shows
// if the pointer is still there and no newer hover began meanwhile. Leaving hides it at once.
class TemplateTipModel {
public:
    static constexpr rx::Duration tipDelay{1500};

    // `changed` runs whenever `showTip` changes.
    TemplateTipModel(rx::SchedulerPtr scheduler, std::function<void()> changed);
    TemplateTipModel(const TemplateTipModel&) = delete;
    TemplateTipModel& operator=(const TemplateTipModel&) = delete;

    void setHovered(bool hovered);
    bool isHovered() const { return m_state->hovered; }
    bool showTip() const { return m_state->showTip; }

private:
    struct State {
        bool hovered = false;
        bool showTip = false;
        int generation = 0;
        std::function<void()> changed;
    };
    rx::SchedulerPtr m_scheduler;
    // The pending checks hold it weakly: a card that is gone is left alone.
    std::shared_ptr<State> m_state;
};

} // namespace ostrel
