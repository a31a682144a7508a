/*
 * Places a popup beside the control that opened it, and builds the comment view that such a popup
 * can hold. The constructor only wraps the content in a layout; present() then picks a spot from
 * the anchor, moves it into the rectangle roomFor() gives, shows the popup and corrects the spot
 * once the outer size is known. Anchor, room and position are all in global coordinates. Closing
 * hides the popup, which emits closed(), and then deletes it along with its content.
 */
#include "ui/canvas/NodeCardPopover.h"

#include "ui/canvas/CommentImageThumb.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel {

// Without an owner the room is the screen's available part. With no screen either it stays a null
// rectangle, which keptInside() takes as no limit.
QRect NodeCardPopover::roomFor(const QWidget* owner, QRect anchor) {
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    QRect room = screen ? screen->availableGeometry() : QRect();
    if (owner) {
        // The popover belongs to its window: placed past its edge it would cover another
        // application, or go under the edge of a window moved half off the screen.
        const QWidget* window = owner->window();
        const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
        room = room.isValid() ? room.intersected(inside) : inside;
        // A window wholly outside the available area leaves an empty intersection; its own
        // rectangle then serves as the room.
        if (room.isEmpty()) room = inside;
    }
    return room;
}

// Each axis is clamped alone. QRect::right() is left + width - 1, hence the + 1: in a room from 0
// to 999, a popover 260 wide may start at 740 at most, so x = 900 becomes 740 and x = 300 stays.
// The inner std::max keeps the upper bound from falling below the lower one, which std::clamp
// requires.
QPoint NodeCardPopover::keptInside(QRect popover, QRect room) {
    if (!room.isValid()) return popover.topLeft();
    // Too large for the room, it keeps its leading and top edges inside.
    const int x = std::clamp(popover.x(), room.left(), std::max(room.left(), room.right() + 1 - popover.width()));
    const int y = std::clamp(popover.y(), room.top(), std::max(room.top(), room.bottom() + 1 - popover.height()));
    return {x, y};
}

NodeCardPopover::NodeCardPopover(QWidget* content, QRect anchor, Placement placement, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_content(content), m_anchor(anchor), m_placement(placement) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setObjectName(QStringLiteral("NodeCardPopover"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Holds the popup at its layout's size hint, so it follows content that grows or shrinks
    // later.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    content->setParent(this);
    layout->addWidget(content);
}

void NodeCardPopover::present() {
    adjustSize();
    const QSize size = sizeHint().expandedTo(minimumSizeHint());
    constexpr int gap = 4;
    QPoint at;
    if (m_placement == Placement::below) {
        // An anchor from x 100 to 179 has its centre at 139, so a popover 260 wide starts at 9.
        // With the anchor's last row at 73 it starts at row 78, which leaves the gap of 4 rows
        // free.
        at = QPoint(m_anchor.center().x() - size.width() / 2, m_anchor.bottom() + 1 + gap);
    } else {
        at = QPoint(m_anchor.right() + 1 + gap, m_anchor.center().y() - size.height() / 2);
    }
    const QRect room = roomFor(parentWidget(), m_anchor);
    move(keptInside(QRect(at, size), room));
    show();
    // Shown, the popover knows its outer size (frame and all): that is what must fit.
    const QRect outer = frameGeometry();
    const QPoint fitted = keptInside(outer, room);
    // pos() counts from the frame's corner, as frameGeometry() does, so the difference of the two
    // corners can be added to it directly.
    if (fitted != outer.topLeft()) move(pos() + (fitted - outer.topLeft()));
}

void NodeCardPopover::mousePressEvent(QMouseEvent* event) {
    // A press outside reaches the popup first. On the control that opened it, the press only
    // closes it: passed on, it would open the popover again at once.
    if (!rect().contains(event->position().toPoint()) && m_anchor.contains(event->globalPosition().toPoint()))
        setAttribute(Qt::WA_NoMouseReplay);
    // For a popup, the base handler closes it when the press lies outside, so the attribute has to
    // be set before this call.
    QFrame::mousePressEvent(event);
}

// Emitted on every hide, so a plain hide() reports closed() too, though only close() deletes the
// popover.
void NodeCardPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

NodeCommentView::NodeCommentView(const WorkflowStepConfig& config, const std::optional<QString>& bundlePath,
                                 QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("NodeCommentView"));
    // With margins of 14 on both sides the text wraps at 260 - 28 = 232; only the height depends
    // on the content.
    setFixedWidth(popoverWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new SymbolView(QStringLiteral("text.bubble"), 12, QFont::Normal, brandCyan(), this));
    auto* title = new QLabel(headerText.toUpper(), this);
    title->setFont(systemFont(11, QFont::DemiBold));
    QPalette muted = title->palette();
    muted.setColor(QPalette::WindowText, brandMuted());
    title->setPalette(muted);
    header->addWidget(title);
    header->addStretch(1);
    column->addLayout(header);

    // An empty comment adds no label and an empty image list no row: a config with neither shows
    // the header alone.
    if (!config.comment.isEmpty()) {
        auto* text = new QLabel(config.comment, this);
        text->setObjectName(QStringLiteral("commentText"));
        text->setFont(systemFont(12));
        text->setWordWrap(true);
        // Left to detect the format itself, the label would render a comment containing tags as
        // rich text instead of showing it as typed.
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(text);
    }
    if (!config.commentImages.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        for (const QString& asset : config.commentImages) {
            auto* thumb = new CommentImageThumb(asset, bundlePath, {}, this);
            // The view owns the thumbnails as their parent; this list only points to them, in the
            // config's order.
            m_thumbs << thumb;
            row->addWidget(thumb);
        }
        row->addStretch(1);
        column->addLayout(row);
    }
}

} // namespace ostrel
