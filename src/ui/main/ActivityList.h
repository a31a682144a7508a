#pragma once

// The log's rows, newest first, drawn by one widget in the scroll area: a device notifying fast
// adds rows at the top every frame, and a widget per row had Qt walk and repaint every row widget
// for each of them. The list is as tall as the whole log: the rows built are placed one under the
// other at the heights they give for the list's width, and under them the room the rows not built
// yet will take, so that the scroll bar tells the length of the log.
//
// New entries push the rows shown down by their height: the list's pixels are scrolled by that
// much, and only what is not already shown where it now lies is drawn again.
//
// The controls (the copy buttons, the resend button, the selectable bytes) are widgets only for
// the row under the pointer, laid over where the row would draw them; they follow the pointer from
// row to row and, while a press on one of them runs, stay with the row they were pressed on.
//
// Weighed against the log as Qt's model/view builds it: a QListView over a QAbstractListModel of
// the entries, newest first, rows inserted at the top and removed at the bottom, with a
// QStyledItemDelegate painting the same row (dot, time, name, controls, bytes, message) and the
// view's own selection, hover and accessibility; no uniform item sizes, as rows with a message
// are taller (bench/app/ListViewAnchors.h). Notify-rate benchmark, NotifyRate against
// NotifyRateListView: main window shown, Xvfb, 20-second streams, five rounds alternated on two
// cores shared with other benchmarks, 2026-12-16, load 4.2-14.1; the application's share of a
// core, its main thread's in brackets, lowest-highest (median):
//
//   values a second   this list                      QListView anchor
//   100               4.9-5.8 (4.9) [3.8-4.5 (3.9)]  6.5-7.6 (7.1) [5.6-6.4 (6.0)]
//   1 000             8.4-9.9 (9.2) [5.9-6.9 (6.5)]  10.1-12.8 (11.8) [7.5-9.7 (8.9)]
//
// Both showed every value in order and the newest at most 35-66 ms behind. The anchor's figures
// hold what the screen still spends on this list, out of every window: 2 % of its samples in a
// profile. The anchor re-lays its rows at each insertion and draws the new rows' text laid out
// afresh; this list copies what it showed and draws only the new rows, so it stays.

#include "ui/main/ActivityRow.h"

#include <QAccessible>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QUuid>
#include <QWidget>

#include <algorithm>
#include <memory>

class QAccessibleInterface;

namespace ostrel {

class CopyButton;
class SymbolButton;
class ValueLabel;

class ActivityList : public QWidget {
public:
    ActivityList();

    std::shared_ptr<const ActivityRowLook> look() const { return m_look; }

    // `rows` top to bottom; `unbuilt` the entries below them that have no row yet. Rows left out
    // are no longer looked at.
    void showRows(const QList<ActivityRow*>& rows, int unbuilt);

    const QList<ActivityRow*>& shownRows() const { return m_rows; }
    // What assistive technology is told of `row`, made once for as long as the row is shown.
    QAccessibleInterface* accessibleRow(ActivityRow* row);

    // Lets go of every row, drawing nothing: they are about to go.
    void forgetRows();

    // The height a row takes in the list, spacing included, on average over the rows placed.
    int rowPitch() const;

    ActivityRow* hoveredRow() const { return m_hovered; }
    CopyButton* uuidCopyButton() const { return m_uuidCopy; }
    CopyButton* bytesCopyButton() const { return m_bytesCopy; }
    SymbolButton* resendButton() const { return m_resend; }
    ValueLabel* selectableBytes() const { return m_bytes; }

    // Lays the controls over the row under the pointer, or over the row a press on them started
    // on while it runs.
    void placeControls();

    QSize sizeHint() const override { return {2 * sideMargin, heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int sideMargin = 16;
    static constexpr int topMargin = 10;
    static constexpr int bottomMargin = 10;
    // Until a row has been built to measure.
    static constexpr int estimatedRowHeight = 34;

    int rowWidth() const { return std::max(0, width() - 2 * sideMargin); }

    // The list's height for rows whose own heights sum to `rows`.
    int heightFor(int rows) const;

    // Sums the rows' heights; a longer or shorter list has the scroll area size it anew, one as
    // long as before keeps its size and everything around it stays as it is.
    void measureRows();

    // Places every row again at the list's width, all drawn anew.
    void relayOut();

    ActivityRow* rowAt(const QPoint& at) const;

    // The label over the bytes of the row the pointer is over, or of the row whose bytes hold a
    // selection or a drag: a selection stays until the user makes another.
    void placeBytes();

    void layBytesOver(ActivityRow* row);

    void forwardToBytes(QMouseEvent* event);

    void forgetAccessibleRowsBut(const QList<ActivityRow*>& rows);

    std::shared_ptr<ActivityRowLook> m_look;
    QList<ActivityRow*> m_rows;
    // The rows assistive technology has asked for.
    QHash<ActivityRow*, QAccessible::Id> m_accessibleRows;
    int m_unbuilt = 0;
    int m_rowsHeight = 0;
    int m_height = -1;
    // Where each entry's row was drawn last, by entry id.
    QHash<QUuid, QRect> m_drawn;
    // The pointer, in global coordinates, while it is over the list or its controls.
    bool m_pointerIn = false;
    QPoint m_pointer;
    // A press on a control runs.
    bool m_held = false;
    ActivityRow* m_hovered = nullptr;
    CopyButton* m_uuidCopy;
    SymbolButton* m_resend;
    CopyButton* m_bytesCopy;
    ValueLabel* m_bytes = nullptr;
    // The row the bytes label lies over, and the entry it showed then.
    ActivityRow* m_bytesRow = nullptr;
    QUuid m_bytesId;
    // A press on drawn bytes went to their label, and the drag that follows goes after it.
    bool m_pressForwarded = false;
};

} // namespace ostrel
