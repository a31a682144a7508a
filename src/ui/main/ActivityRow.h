#pragma once

// One entry of the activity log as the list draws it, and what the log shows of an entry's kind
// and characteristic.

#include "rx/Scheduler.h"
#include "state/ActivityEntry.h"
#include "ui/main/ActivityRowLook.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QPalette;

namespace ostrel {

class ActivityList;

QColor activityDotColor(ActivityEntry::Kind kind);
QString activityCopyToast(ActivityEntry::Kind kind);
// The known characteristic name, or the UUID as logged.
QString activityCharacteristicName(const QString& uuid);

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
    // A write that was not written wears the error's colour: it is no delivered write.
    QColor dotColor() const {
        return activityDotColor(m_entry.failed ? ActivityEntry::Kind::error : m_entry.kind);
    }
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

} // namespace ostrel
