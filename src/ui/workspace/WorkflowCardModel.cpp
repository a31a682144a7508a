/*
 * Decides what workflow cards show and do from a few plain flags, and times the template card's
 * tip. The card writes the flags and then asks for the outcome, so nothing here notifies it of a
 * change. The tip model is the exception: it calls `changed` after updating its state, because its
 * delayed check runs with no caller waiting.
 */
#include "ui/workspace/WorkflowCardModel.h"

#include "ui/kit/BrandPalette.h"

namespace ostrel {

WorkflowCardModel::Tap WorkflowCardModel::tap() const {
    if (isRenaming) return Tap::nothing;
    return selectionMode ? Tap::toggleSelection : Tap::open;
}

void WorkflowCardModel::beginRename() {
    draftName = fileName;
    isRenaming = true;
}

// Rename mode ends whatever the outcome. With the file named "Flow", a draft of " Flow " or of
// blanks gives nullopt, while " Flow 2 " gives "Flow 2".
std::optional<QString> WorkflowCardModel::commitRename() {
    const QString trimmed = draftName.trimmed();
    isRenaming = false;
    if (trimmed.isEmpty() || trimmed == fileName) return std::nullopt;
    return trimmed;
}

QColor WorkflowCardModel::borderColor() const {
    if (isSelected) return brandGreen();
    if (isHovered) return withOpacity(brandCyan(), 0.45);
    return withOpacity(brandBorder(), 0.35);
}

qreal WorkflowCardModel::borderWidth() const { return isSelected || isHovered ? 1.2 : 0.6; }

WorkflowCardModel::FavoriteCorner WorkflowCardModel::favoriteCorner() const {
    if (isFavorite) return FavoriteCorner::favorite;
    if (isHovered && !selectionMode) return FavoriteCorner::notFavorite;
    return FavoriteCorner::none;
}

// Selection mode wins over hover, so the mark and the menu button are never asked for together.
WorkflowCardModel::CornerControl WorkflowCardModel::cornerControl() const {
    if (selectionMode) return CornerControl::selectionMark;
    if (isHovered && !isRenaming) return CornerControl::moreMenu;
    return CornerControl::none;
}

QList<WorkflowCardModel::MenuEntry> WorkflowCardModel::menuEntries(bool isFavorite, bool withSymbols) {
    auto symbol = [withSymbols](const char* name) { return withSymbols ? QString::fromLatin1(name) : QString(); };
    return {
        {MenuAction::open, QStringLiteral("Open in tab"), {}},
        {MenuAction::toggleFavorite,
         isFavorite ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites"), {}},
        {MenuAction::rename, QStringLiteral("Rename…"), {}},
        {MenuAction::duplicate, QStringLiteral("Duplicate"), symbol("doc.on.doc")},
        {MenuAction::share, QStringLiteral("Share…"), symbol("square.and.arrow.up"), true},
        {MenuAction::reveal, QStringLiteral("Show in File Manager"), symbol("folder")},
        {MenuAction::remove, QStringLiteral("Delete"), {}, true, true},
    };
}

TemplateTipModel::TemplateTipModel(rx::SchedulerPtr scheduler, std::function<void()> changed)
    : m_scheduler(scheduler ? std::move(scheduler) : rx::mainScheduler()), m_state(std::make_shared<State>()) {
    m_state->changed = std::move(changed);
}

// Each entry takes a new generation number. Enter at 0 ms, leave at 500 and enter again at 1000:
// the check at 1500 carries generation 1 against 2 and gives up, and the one at 2500 shows the
// tip.
void TemplateTipModel::setHovered(bool hovered) {
    m_state->hovered = hovered;
    if (!hovered) {
        if (m_state->showTip) {
            m_state->showTip = false;
            if (m_state->changed) m_state->changed();
        }
        return;
    }
    const int generation = ++m_state->generation;
    // Never cancelled: a newer hover makes this check stale instead.
    std::weak_ptr<State> weak = m_state;
    (void)m_scheduler->schedule(tipDelay, [weak, generation] {
        auto state = weak.lock();
        if (!state || state->generation != generation || !state->hovered || state->showTip) return;
        state->showTip = true;
        if (state->changed) state->changed();
    });
}

} // namespace ostrel
