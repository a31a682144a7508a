#pragma once

// A device session's activity log, newest first: time, a dot for the kind of entry, the
// characteristic, the bytes and any message, with copy buttons and a resend button on writes.
// Rows are kept per entry id, so a row keeps its own state while new entries arrive above it.

#include "rx/Scheduler.h"
#include "state/ActivityEntry.h"

#include <QHash>
#include <QList>
#include <QStaticText>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace ostrel {

class CopyButton;
class SymbolButton;
class ValueLabel;

QColor activityDotColor(ActivityEntry::Kind kind);
QString activityCopyToast(ActivityEntry::Kind kind);
// The known characteristic name, or the UUID as logged.
QString activityCharacteristicName(const QString& uuid);

// One entry of the log. The row draws its texts and its dot itself, laid out by hand as the
// stacks of the log's design place them, so that a row shown for a new entry is measured once and
// moves no layout around it; only what the user works with is a widget of its own: the copy
// buttons, the resend button, and the bytes as a selectable label once the pointer comes over
// the row.
class ActivityRow : public QWidget {
    Q_OBJECT
public:
    static constexpr rx::Duration rearmDelay{300};

    ActivityRow(const ActivityEntry& entry, std::function<void()> onResend, rx::SchedulerPtr scheduler,
                QWidget* parent = nullptr);

    const ActivityEntry& entry() const { return m_entry; }
    // Whether the row can show `entry` in place of its own: one of the same kind with the same
    // lines.
    bool hasShapeOf(const ActivityEntry& entry) const;
    // Shows `entry` in place of the row's own, armed afresh; only for one of the same shape.
    void setEntry(const ActivityEntry& entry);
    bool isResendArmed() const { return m_armed; }
    SymbolButton* resendButton() const { return m_resend; }
    CopyButton* bytesCopyButton() const { return m_bytesCopy; }
    QString timeText() const { return m_time; }
    QString nameText() const { return m_name; }
    QString bytesText() const;   // empty when no second line
    QString messageText() const; // empty when no third line
    // The name as it fits the row: shortened in its middle when the row is narrow.
    QString shownNameText() const { return m_shownName; }
    QColor dotColor() const { return activityDotColor(m_entry.kind); }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    // Kept for the last width asked: the log asks again for every row it places.
    int heightForWidth(int width) const override;

    void resendTapped();

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The characteristic's name and UUID only when `otherCharacteristic`.
    void showTexts(bool otherCharacteristic);
    // Places the lines and the controls for the row's width and shortens the name to fit.
    void placeParts();
    // The heights of the first and the bytes line for the fonts now in force.
    void measureLines();
    int firstLineHeight() const { return m_firstLineHeight; }
    int bytesLineHeight() const { return m_bytesLineHeight; }
    int messageHeight(int width) const;
    // Where the column of lines starts, right of the dot.
    int columnLeft() const;
    // The bytes as a label the user selects from, laid over where the row draws them; made when
    // the pointer first comes over the row.
    ValueLabel* selectableBytes();
    void forwardToBytes(QMouseEvent* event);

    ActivityEntry m_entry;
    std::function<void()> m_onResend;
    rx::SchedulerPtr m_scheduler;
    bool m_armed = true;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    QFont m_timeFont;
    QFont m_nameFont;
    QFont m_messageFont;
    QFont m_bytesFont;
    QString m_time;
    QString m_name;
    QString m_shownName;
    QString m_bytesText;
    // The bytes laid out as last drawn.
    QStaticText m_bytesLine;
    // What the shown name was shortened from, in how much room.
    QString m_placedName;
    int m_nameRoom = -1;
    int m_shownNameWidth = 0;
    int m_firstLineHeight = 0;
    int m_bytesLineHeight = 0;
    QRect m_timeRect;
    QRect m_nameRect;
    QRect m_messageRect;
    QRect m_bytesRect;
    // A press on the drawn bytes went to their label, and the drag that follows goes after it.
    bool m_pressForwarded = false;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
    CopyButton* m_uuidCopy;
    ValueLabel* m_bytes = nullptr;
    SymbolButton* m_resend = nullptr;
    CopyButton* m_bytesCopy = nullptr;
};

class ActivityListLayout;

class ActivityPanel : public QWidget {
    Q_OBJECT
public:
    ActivityPanel(std::function<void()> onClear, std::function<void(const ActivityEntry&)> onResend,
                  rx::SchedulerPtr scheduler = rx::mainScheduler(), QWidget* parent = nullptr);

    // Oldest first, as the log keeps them. Rows of entries still listed stay as they are; rows
    // whose entries left the log show the new ones where they can, so a device notifying fast
    // moves a few rows a frame instead of making and destroying them.
    void setEntries(const QList<ActivityEntry>& entries);

    // The rows built, newest first as shown: those in view and about as many again below, at
    // least `minimumBuiltRows`. The others are built as the list scrolls to them.
    QList<ActivityRow*> rows() const;
    static constexpr int minimumBuiltRows = 20;
    QString countText() const;  // empty when hidden
    QPushButton* clearButton() const { return m_clear; }
    bool showsEmptyState() const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int rowSpacing = 6;

    // How many of the newest entries to show as rows now.
    int wantedRows() const;
    void buildRows();

    // A resend of the same write within the re-arming delay is dropped whichever row asked for it:
    // the row that a resend adds lands under the pointer, so a double click would otherwise reach
    // a fresh, armed button with its second click.
    void resendRequested(const ActivityEntry& entry);

    void toneCount();
    ActivityRow* makeRow(const ActivityEntry& entry);

    struct SentResend {
        QString characteristicUuid;
        QByteArray data;
        rx::Duration at;
    };

    std::function<void()> m_onClear;
    std::function<void(const ActivityEntry&)> m_onResend;
    std::optional<SentResend> m_lastResend;
    rx::SchedulerPtr m_scheduler;
    QLabel* m_count;
    QWidget* m_countPill;
    QPushButton* m_clear;
    QStackedLayout* m_pages;
    QWidget* m_list;
    ActivityListLayout* m_listLayout;
    QScrollArea* m_scroll;
    QList<ActivityEntry> m_entries;
    QHash<QUuid, ActivityRow*> m_rows;
    QList<ActivityRow*> m_order;
};

} // namespace ostrel
