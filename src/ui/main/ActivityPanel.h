#pragma once

// A device session's activity log, newest first: time, a dot for the kind of entry, the
// characteristic, the bytes and any message, with copy buttons and a resend button on writes.
// Rows are kept per entry id, so a row keeps its own state while new entries arrive above it.

#include "rx/Scheduler.h"
#include "state/ActivityEntry.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QRect>
#include <QStaticText>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace ostrel {

class ActivityList;
class CopyButton;
class SymbolButton;
class ValueLabel;

QColor activityDotColor(ActivityEntry::Kind kind);
QString activityCopyToast(ActivityEntry::Kind kind);
// The known characteristic name, or the UUID as logged.
QString activityCharacteristicName(const QString& uuid);

// The fonts of the log's rows and the heights of their first and bytes lines, which every row
// shares.
struct ActivityRowLook {
    ActivityRowLook();
    QFont timeFont;
    QFont nameFont;
    QFont messageFont;
    QFont bytesFont;
    int firstLineHeight = 0;
    int bytesLineHeight = 0;
};

// One entry of the log as its list draws it: its texts, where they lie in a row of a given width,
// and whether its resend is armed. The list draws every row itself; the controls the user works
// with (the copy buttons, the resend button, the selectable bytes) are widgets laid over the row
// under the pointer.
class ActivityRow {
public:
    static constexpr rx::Duration rearmDelay{300};

    ActivityRow(const ActivityEntry& entry, std::function<void()> onResend, rx::SchedulerPtr scheduler,
                std::shared_ptr<const ActivityRowLook> look);
    ActivityRow(const ActivityRow&) = delete;
    ActivityRow& operator=(const ActivityRow&) = delete;

    const ActivityEntry& entry() const { return m_entry; }
    // Whether the row can show `entry` in place of its own: one of the same kind with the same
    // lines.
    bool hasShapeOf(const ActivityEntry& entry) const;
    // Shows `entry` in place of the row's own, armed afresh; only for one of the same shape.
    void setEntry(const ActivityEntry& entry);
    bool isResendArmed() const { return m_armed; }
    // A write with its bytes: the row has a resend button.
    bool hasResend() const { return m_entry.kind == ActivityEntry::Kind::write && m_entry.data.has_value(); }
    QString timeText() const { return m_time; }
    QString nameText() const { return m_name; }
    QString bytesText() const { return m_bytesText; } // empty when no second line
    QString messageText() const { return m_entry.message.value_or(QString()); } // empty when no third line
    // The name as it fits the row: shortened in its middle when the row is narrow.
    QString shownNameText() const { return m_shownName; }
    QColor dotColor() const { return activityDotColor(m_entry.kind); }
    // Where the row lies in its list; empty until placed.
    QRect geometry() const { return m_geometry; }

    // Kept for the last width asked: the list asks again for every row it places.
    int heightForWidth(int width) const;

    void resendTapped();

private:
    friend class ActivityList;

    // The characteristic's name and UUID only when `otherCharacteristic`.
    void showTexts(bool otherCharacteristic);
    // Places the lines and the controls for `width` and shortens the name to fit.
    void placeParts(int width);
    // Forgets what was measured, for fonts changed.
    void remeasure();
    int messageHeight(int width) const;
    // Where the column of lines starts, right of the dot.
    static int columnLeft();
    void paint(QPainter& p, const QPalette& palette, bool drawControls, bool drawBytes);

    ActivityEntry m_entry;
    std::function<void()> m_onResend;
    rx::SchedulerPtr m_scheduler;
    std::shared_ptr<const ActivityRowLook> m_look;
    bool m_armed = true;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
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
    // The width the parts were placed for; -1 when they are to be placed again.
    int m_placedWidth = -1;
    QRect m_geometry;
    // The parts, in the row's own coordinates.
    QRect m_timeRect;
    QRect m_nameRect;
    QRect m_messageRect;
    QRect m_bytesRect;
    QRect m_uuidCopyRect;
    QRect m_resendRect;
    QRect m_bytesCopyRect;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
};

class ActivityPanel : public QWidget {
    Q_OBJECT
public:
    ActivityPanel(std::function<void()> onClear, std::function<void(const ActivityEntry&)> onResend,
                  rx::SchedulerPtr scheduler = rx::mainScheduler(), QWidget* parent = nullptr);
    ~ActivityPanel() override;

    // Oldest first, as the log keeps them. Rows of entries still listed stay as they are; rows
    // whose entries left the log show the new ones where they can, so a device notifying fast
    // moves a few rows a frame instead of making and destroying them.
    void setEntries(const QList<ActivityEntry>& entries);

    // The rows built, newest first as shown: those in view and about as many again below, at
    // least `minimumBuiltRows`. The others are built as the list scrolls to them.
    QList<ActivityRow*> rows() const;
    static constexpr int minimumBuiltRows = 20;
    // Between one row and the next.
    static constexpr int rowSpacing = 6;
    QString countText() const;  // empty when hidden
    QPushButton* clearButton() const { return m_clear; }
    bool showsEmptyState() const;

    // The widget that draws the rows, inside the scroll area.
    QWidget* list() const;
    // The row the pointer is over, whose controls are laid over it; null when none.
    ActivityRow* hoveredRow() const;
    // The controls laid over the row under the pointer; shown only there.
    CopyButton* uuidCopyButton() const;
    CopyButton* bytesCopyButton() const;
    SymbolButton* resendButton() const;
    // The bytes as a label the user selects from, over the row under the pointer or the row whose
    // bytes hold a selection; null until the pointer first comes over bytes.
    ValueLabel* selectableBytes() const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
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
    ActivityList* m_list;
    QScrollArea* m_scroll;
    QList<ActivityEntry> m_entries;
    QHash<QUuid, ActivityRow*> m_rows;
    // Newest first; owned here.
    QList<ActivityRow*> m_order;
};

} // namespace ostrel
