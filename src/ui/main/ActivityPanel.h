#pragma once

// A device session's activity log, newest first: time, a dot for the kind of entry, the
// characteristic, the bytes and any message, with copy buttons and a resend button on writes.
// Rows are kept per entry id, so a row keeps its own state while new entries arrive above it.

#include "rx/Scheduler.h"
#include "state/ActivityEntry.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace ostrel {

class CopyButton;
class ElidedLabel;
class SymbolButton;

QColor activityDotColor(ActivityEntry::Kind kind);
QString activityCopyToast(ActivityEntry::Kind kind);
// The known characteristic name, or the UUID as logged.
QString activityCharacteristicName(const QString& uuid);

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
    QString timeText() const;
    QString nameText() const;
    QString bytesText() const;   // empty when no second line
    QString messageText() const; // empty when no third line
    QColor dotColor() const { return activityDotColor(m_entry.kind); }

    void resendTapped();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The characteristic's name and UUID only when `otherCharacteristic`.
    void showTexts(bool otherCharacteristic);

    ActivityEntry m_entry;
    std::function<void()> m_onResend;
    rx::SchedulerPtr m_scheduler;
    bool m_armed = true;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    QLabel* m_time;
    ElidedLabel* m_name;
    CopyButton* m_uuidCopy;
    QLabel* m_bytes = nullptr;
    QLabel* m_message = nullptr;
    SymbolButton* m_resend = nullptr;
    CopyButton* m_bytesCopy = nullptr;
};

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
    // Until a row has been built to measure.
    static constexpr int estimatedRowHeight = 34;

    // How many of the newest entries to show as rows now.
    int wantedRows() const;
    // The height a row takes in the list, spacing included, on average.
    int rowPitch() const;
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
    QVBoxLayout* m_listLayout;
    QScrollArea* m_scroll;
    QWidget* m_unbuilt;
    QList<ActivityEntry> m_entries;
    QHash<QUuid, ActivityRow*> m_rows;
    QList<ActivityRow*> m_order;
};

} // namespace ostrel
