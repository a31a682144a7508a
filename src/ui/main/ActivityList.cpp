/*
 * Paints a column of rows itself and moves one set of real controls to whichever row is hovered.
 * showRows places the rows, scrolls the pixels already drawn, invalidates the rest, and then
 * refreshes the height, the controls and the accessible interfaces. Pointer events and the filter
 * on the controls feed the saved pointer position and the press flags, from which placeControls
 * picks the row. The list holds rows by plain pointer and does not delete them, so its owner has
 * to drop them through showRows or forgetRows before they go.
 */
#include "ui/main/ActivityList.h"

#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/ActivityListAccessible.h"
#include "ui/main/ActivityPanel.h"
#include "ui/main/CopyButton.h"
#include "ui/main/ScreenWidgets.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>

namespace ostrel {

ActivityList::ActivityList() : m_look(std::make_shared<ActivityRowLook>()) {
    // Qt then does not clear the background first, so paintEvent has to fill all of the area it is
    // asked to draw.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Rows are placed from the top: a longer list only needs its new part drawn.
    setAttribute(Qt::WA_StaticContents);
    // Without tracking, moves would arrive only while a button is down, and the controls could not
    // follow a hovering pointer.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_uuidCopy = new CopyButton(QString(), QStringLiteral("Characteristic UUID copied"),
                                QStringLiteral("Copy characteristic UUID"), this);
    m_resend = new SymbolButton(activityResendSymbol, activitySymbolSize, QFont::Medium, this);
    m_resend->setColor(brandSuccess());
    m_resend->setFixedSize(activityButtonSide, activityButtonSide);
    m_resend->setToolTip(QStringLiteral("Resend this write"));
    m_resend->setCursor(Qt::PointingHandCursor);
    connect(m_resend, &QAbstractButton::clicked, this, [this] {
        // One button serves all rows. During a press m_hovered stays on the pressed row, and the
        // placing after the release is queued, so the click still finds that row; it is null if
        // the row left the list meanwhile.
        if (m_hovered && m_hovered->hasResend()) m_hovered->resendTapped();
    });
    m_bytesCopy = new CopyButton(QString(), QString(), QStringLiteral("Copy hex value"), this);
    for (QWidget* control : {static_cast<QWidget*>(m_uuidCopy), static_cast<QWidget*>(m_resend),
                             static_cast<QWidget*>(m_bytesCopy)}) {
        control->hide();
        // Presses on a control go to the control, not to the list; the filter is how the list
        // learns of them.
        control->installEventFilter(this);
    }
}

void ActivityList::showRows(const QList<ActivityRow*>& rows, int unbuilt) {
    m_rows = rows;
    m_unbuilt = unbuilt;
    const int width = rowWidth();
    QList<QRect> placed;
    placed.reserve(rows.size());
    int y = topMargin;
    for (ActivityRow* row : rows) {
        const int height = row->heightForWidth(width);
        placed.append(QRect(sideMargin, y, width, height));
        y += height + ActivityPanel::rowSpacing;
    }
    // How far the rows already shown went down: the first of them tells.
    int shift = 0;
    // Rows are matched by entry id, not by pointer. If the first row known from before was drawn
    // at top 10 and now belongs at 50, the shift is 40; with no known row it stays 0.
    for (int i = 0; i < rows.size(); ++i) {
        const auto was = m_drawn.constFind(rows[i]->entry().id);
        if (was == m_drawn.cend()) continue;
        shift = placed[i].top() - was->top();
        break;
    }
    // Copies what the list shows, and the controls with it; what the copy leaves uncovered is
    // drawn anew, as is every row that did not come where it was copied to.
    if (shift != 0 && isVisible()) scroll(0, shift);
    QRegion stale;
    QHash<QUuid, QRect> drawn;
    drawn.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        ActivityRow* row = rows[i];
        row->m_geometry = placed[i];
        // The parts' rectangles are relative to the row's own corner, so moving a row up or down
        // leaves them valid and only a new width calls for placing them again.
        if (row->m_placedWidth != width) row->placeParts(width);
        const QUuid& id = row->entry().id;
        const auto was = m_drawn.constFind(id);
        // A row needs drawing if it is new or if the common shift did not bring it to its place,
        // as when a row above it was removed or changed height.
        if (was == m_drawn.cend() || was->translated(0, shift) != placed[i]) stale += placed[i];
        drawn.insert(id, placed[i]);
    }
    // The other half: pixels copied to a spot where their row no longer belongs must be covered.
    // For an entry that is gone, value() gives an empty rectangle, which differs from the copied
    // one, so its spot is redrawn too.
    for (auto was = m_drawn.cbegin(); was != m_drawn.cend(); ++was) {
        const QRect copied = was->translated(0, shift);
        if (drawn.value(was.key()) != copied) stale += copied;
    }
    m_drawn = std::move(drawn);
    if (!stale.isEmpty()) update(stale);
    measureRows();
    placeControls();
    forgetAccessibleRowsBut(rows);
}

// Clears everything that could lead back to a row, the accessible interfaces included. With
// m_drawn empty, the next showRows finds no earlier position, scrolls nothing and draws each row.
void ActivityList::forgetRows() {
    for (QAccessible::Id id : std::as_const(m_accessibleRows)) QAccessible::deleteAccessibleInterface(id);
    m_accessibleRows.clear();
    m_rows.clear();
    m_drawn.clear();
    m_hovered = nullptr;
    m_bytesRow = nullptr;
}

int ActivityList::rowPitch() const {
    if (m_rows.isEmpty()) return estimatedRowHeight + ActivityPanel::rowSpacing;
    // Whole-number average: heights of 34, 34 and 52 give 120 / 3 = 40, plus the spacing.
    return m_rowsHeight / int(m_rows.size()) + ActivityPanel::rowSpacing;
}

void ActivityList::placeControls() {
    ActivityRow* row = nullptr;
    if (m_held) {
        // While a press runs the pointer's position is ignored. The pointer is only compared with
        // the current rows, never followed, since the row may have been dropped; in that case the
        // controls are hidden.
        row = m_rows.contains(m_hovered) ? m_hovered : nullptr;
    } else if (m_pointerIn) {
        // The position is kept in global coordinates, so mapping it afresh finds the right row
        // even after the list has moved under a resting pointer.
        row = rowAt(mapFromGlobal(m_pointer));
    }
    m_hovered = row;
    if (row) {
        const QPoint at = row->m_geometry.topLeft();
        m_uuidCopy->setCopiedText(row->entry().characteristicUuid);
        m_uuidCopy->setGeometry(row->m_uuidCopyRect.translated(at));
        m_uuidCopy->show();
        if (row->hasResend()) {
            m_resend->setGeometry(row->m_resendRect.translated(at));
            m_resend->show();
        } else {
            m_resend->hide();
        }
        if (row->entry().data) {
            m_bytesCopy->setCopiedText(row->bytesText());
            m_bytesCopy->setToast(activityCopyToast(row->entry().kind));
            m_bytesCopy->setGeometry(row->m_bytesCopyRect.translated(at));
            m_bytesCopy->show();
        } else {
            m_bytesCopy->hide();
        }
    } else {
        m_uuidCopy->hide();
        m_resend->hide();
        m_bytesCopy->hide();
    }
    // Comes last because placeBytes reads the m_hovered just set.
    placeBytes();
}

int ActivityList::heightForWidth(int width) const {
    const int inside = std::max(0, width - 2 * sideMargin);
    int rows = 0;
    // Summed anew, since a layout may ask about a width other than the one the rows are placed at.
    for (const ActivityRow* row : m_rows) rows += row->heightForWidth(inside);
    return heightFor(rows);
}

bool ActivityList::event(QEvent* event) {
    // A name shortened to fit tells itself whole under the pointer, as a shortened label does.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const ActivityRow* row = rowAt(help->pos());
        const QRect name = row ? row->m_nameRect.translated(row->m_geometry.topLeft()) : QRect();
        if (row && name.contains(help->pos()) && row->m_shownName != row->m_name)
            QToolTip::showText(help->globalPos(), row->m_name, this, name);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

bool ActivityList::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so it has to start a hold as well.
    case QEvent::MouseButtonDblClick:
        m_held = true;
        m_pointer = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        break;
    case QEvent::MouseMove:
        m_pointer = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        break;
    case QEvent::MouseButtonRelease:
        m_pointer = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // buttons() holds what is still down after this release; the hold lasts until the last
        // button is up.
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
            m_held = false;
            // Once the control has taken its release: rows may have come under the pointer.
            QMetaObject::invokeMethod(this, [this] { placeControls(); }, Qt::QueuedConnection);
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void ActivityList::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        *m_look = ActivityRowLook();
        // The look was replaced in place, so whoever shares it sees the new one. The rows measure
        // themselves again before relayOut asks for their heights.
        for (ActivityRow* row : std::as_const(m_rows)) row->remeasure();
        relayOut();
    } else if (event->type() == QEvent::PaletteChange) {
        update();
    }
}

void ActivityList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A change of height alone moves no row, and showRows causes many of them as the log grows.
    if (event->size().width() != event->oldSize().width()) relayOut();
}

void ActivityList::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    m_pointerIn = true;
    m_pointer = event->globalPosition().toPoint();
    placeControls();
}

void ActivityList::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_pointerIn = false;
    // Hides the controls, unless a press on one of them is still running: placeControls checks the
    // hold first.
    placeControls();
}

void ActivityList::mouseMoveEvent(QMouseEvent* event) {
    // A drag started on the list goes on reaching it outside.
    m_pointerIn = rect().contains(event->position().toPoint());
    m_pointer = event->globalPosition().toPoint();
    // During a forwarded drag the label alone gets the moves, and the controls stay where they
    // are.
    if (m_pressForwarded) return forwardToBytes(event);
    placeControls();
    QWidget::mouseMoveEvent(event);
}

void ActivityList::mousePressEvent(QMouseEvent* event) {
    // A row scrolled under a pointer at rest has no label over its bytes, nor has a row whose
    // neighbour's bytes hold a selection: a press on its bytes starts a selection all the same,
    // the label taking the drag that follows. The selection standing elsewhere gives way.
    const QPoint at = event->position().toPoint();
    ActivityRow* row = rowAt(at);
    // The last condition leaves out a label already lying over this row.
    if (row && row->entry().data && row->m_bytesRect.translated(row->m_geometry.topLeft()).contains(at) &&
        !(m_bytesRow == row && m_bytes && !m_bytes->isHidden())) {
        if (m_bytes) m_bytes->setSelection(0, 0);
        layBytesOver(row);
        m_pressForwarded = true;
        return forwardToBytes(event);
    }
    QWidget::mousePressEvent(event);
}

void ActivityList::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pressForwarded) {
        // Cleared before placeControls runs, so that the label then stays on its row only if the
        // drag left text selected.
        m_pressForwarded = false;
        forwardToBytes(event);
        placeControls();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ActivityList::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // The log lies on the session's surface (the device screen's lower pane); the list fills
    // it itself, so that what it draws again is not painted over everything behind it.
    p.fillRect(event->rect(), brandSurface().resolve(palette()));
    const QRect dirty = event->rect();
    const bool bytesLaid = m_bytes && !m_bytes->isHidden();
    for (ActivityRow* row : std::as_const(m_rows)) {
        const QRect& at = row->m_geometry;
        // Rows are in order from top to bottom, so the first one below the dirty area ends the
        // search.
        if (at.top() > dirty.bottom()) break;
        if (!at.intersects(dirty)) continue;
        p.save();
        p.translate(at.topLeft());
        // The two flags are separate because the bytes label can lie over a row other than the
        // hovered one, when it stays behind with a selection.
        row->paint(p, palette(), row != m_hovered, !(bytesLaid && row == m_bytesRow));
        p.restore();
    }
}

// Unbuilt rows are taken to be as tall as the average built one. With three rows summing to 102
// and two unbuilt, the result is 10 + 5 × 34 + four spacings + 10, as if all five were built.
int ActivityList::heightFor(int rows) const {
    const int n = int(m_rows.size());
    int height = topMargin + rows + std::max(0, n - 1) * ActivityPanel::rowSpacing;
    if (m_unbuilt > 0) {
        const int pitch = n > 0 ? rows / n + ActivityPanel::rowSpacing : estimatedRowHeight + ActivityPanel::rowSpacing;
        height += (n > 0 ? ActivityPanel::rowSpacing : 0) + m_unbuilt * pitch - ActivityPanel::rowSpacing;
    }
    return height + bottomMargin;
}

void ActivityList::measureRows() {
    int rows = 0;
    for (const ActivityRow* row : std::as_const(m_rows)) rows += row->m_geometry.height();
    m_rowsHeight = rows;
    const int height = heightFor(rows);
    // m_height starts at -1, so the first measuring always reports a height.
    if (height != m_height) {
        m_height = height;
        updateGeometry();
    }
}

void ActivityList::relayOut() {
    const int width = rowWidth();
    int y = topMargin;
    // Refilled with the new places, which the full update below will paint, so that the next
    // showRows works out its shift from what is really on screen.
    m_drawn.clear();
    for (ActivityRow* row : std::as_const(m_rows)) {
        const int height = row->heightForWidth(width);
        row->m_geometry = QRect(sideMargin, y, width, height);
        if (row->m_placedWidth != width) row->placeParts(width);
        m_drawn.insert(row->entry().id, row->m_geometry);
        y += height + ActivityPanel::rowSpacing;
    }
    update();
    measureRows();
    placeControls();
}

// Takes list coordinates; a point in the margins or between two rows gives null.
ActivityRow* ActivityList::rowAt(const QPoint& at) const {
    for (ActivityRow* row : m_rows)
        if (row->m_geometry.contains(at)) return row;
    return nullptr;
}

void ActivityList::placeBytes() {
    // The label stays put only if its row is still listed, still shows the same entry, and a
    // forwarded drag or a selection needs it. The membership test comes before the row is
    // followed, as m_bytesRow may point to a row already dropped.
    const bool keep = m_bytes && !m_bytes->isHidden() && m_bytesRow && m_rows.contains(m_bytesRow) &&
                      m_bytesRow->entry().id == m_bytesId && (m_pressForwarded || m_bytes->hasSelectedText());
    if (keep) return layBytesOver(m_bytesRow);
    if (m_hovered && m_hovered->entry().data) return layBytesOver(m_hovered);
    if (m_bytes && !m_bytes->isHidden()) {
        m_bytes->setSelection(0, 0);
        m_bytes->hide();
    }
    m_bytesRow = nullptr;
}

void ActivityList::layBytesOver(ActivityRow* row) {
    // Created on first use, so the other methods must allow for a null label.
    if (!m_bytes) {
        m_bytes = makeValueLabel(m_look->bytesFont, QColor(), this);
        m_bytes->setMinimumWidth(1);
        m_bytes->installEventFilter(this);
    }
    // The text is replaced only for another row or entry; laying the label over the same one
    // again, as after a scroll, keeps the selection. The id matters because the same row pointer
    // may come to stand for another entry.
    if (row != m_bytesRow || row->entry().id != m_bytesId) {
        m_bytes->setSelection(0, 0);
        m_bytes->setText(row->bytesText());
    }
    m_bytesRow = row;
    m_bytesId = row->entry().id;
    const QRect at = row->m_bytesRect.translated(row->m_geometry.topLeft());
    if (m_bytes->geometry() != at) m_bytes->setGeometry(at);
    m_bytes->show();
}

void ActivityList::forwardToBytes(QMouseEvent* event) {
    if (!m_bytes) return;
    // Moves the point into the label's coordinates: with the label at (60, 50), a press at (75,
    // 58) arrives as (15, 8).
    const QPointF at = event->position() - QPointF(m_bytes->pos());
    QMouseEvent forwarded(event->type(), at, event->scenePosition(), event->globalPosition(), event->button(),
                          event->buttons(), event->modifiers());
    // Delivered before the call returns, so the event may live on the stack. It passes through
    // eventFilter as well, so a forwarded press also sets m_held.
    QCoreApplication::sendEvent(m_bytes, &forwarded);
}

void ActivityList::forgetAccessibleRowsBut(const QList<ActivityRow*>& rows) {
    for (auto it = m_accessibleRows.begin(); it != m_accessibleRows.end();) {
        if (rows.contains(it.key())) {
            ++it;
        } else {
            // The interface is deleted by its id when its row leaves the list, so that assistive
            // technology is not left with one for a dropped row.
            QAccessible::deleteAccessibleInterface(it.value());
            it = m_accessibleRows.erase(it);
        }
    }
}

QAccessibleInterface* ActivityList::accessibleRow(ActivityRow* row) {
    const auto known = m_accessibleRows.constFind(row);
    if (known != m_accessibleRows.cend()) return QAccessible::accessibleInterface(*known);
    QAccessibleInterface* made = makeActivityRowAccessible(this, row);
    // Registering hands the interface to Qt's cache; only the id is kept here, for finding it
    // again and for deleting it.
    m_accessibleRows.insert(row, QAccessible::registerAccessibleInterface(made));
    return made;
}

} // namespace ostrel
