#pragma once

// The popups a node card opens: a picker below its device or characteristic field, and its
// comment to the right of its comment button. A popover is a frameless Qt::Popup window over the
// canvas; a click outside closes it, and a click on the button that opened it only closes it (the
// click is not passed on, so it does not open the popover again). It deletes itself when it
// closes.
//
// `NodeCommentView` is the comment popover's content: a "COMMENT" header, the text (selectable,
// wrapped) and the comment's images as thumbnails without a remove button.
//
// Main thread only.

#include "workflow/model/WorkflowStepConfig.h"

#include <QFrame>
#include <QRect>

#include <optional>

namespace ostrel {

class CommentImageThumb;

class NodeCardPopover : public QFrame {
    Q_OBJECT
public:
    enum class Placement {
        below,    // centred under the anchor's bottom edge
        trailing, // beside the anchor's trailing edge, centred on it vertically
    };

    // Takes ownership of `content`. `anchor`: the control that opened it, in global coordinates.
    NodeCardPopover(QWidget* content, QRect anchor, Placement placement, QWidget* parent);

    QWidget* content() const { return m_content; }
    QRect anchor() const { return m_anchor; }
    // Places the popover by its anchor (kept inside its owner's window, on the anchor's screen)
    // and shows it.
    void present();

    // Where a popover owned by `owner` may go, in global coordinates: the window's rectangle
    // within the available part of the anchor's screen.
    static QRect roomFor(const QWidget* owner, QRect anchor);
    // The top-left corner that moves `popover` the least while keeping it inside `room`.
    static QPoint keptInside(QRect popover, QRect room);

signals:
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* m_content;
    QRect m_anchor;
    Placement m_placement;
};

class NodeCommentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 260;
    static inline const QString headerText = QStringLiteral("Comment");

    // `bundlePath`: the open workflow's file, where the images are read from.
    NodeCommentView(const WorkflowStepConfig& config, const std::optional<QString>& bundlePath,
                    QWidget* parent = nullptr);

    QList<CommentImageThumb*> thumbs() const { return m_thumbs; }

private:
    QList<CommentImageThumb*> m_thumbs;
};

} // namespace ostrel
