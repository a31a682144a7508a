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
    bool isResendArmed() const { return m_armed; }
    SymbolButton* resendButton() const { return m_resend; }
    CopyButton* bytesCopyButton() const { return m_bytesCopy; }
    QString timeText() const;
    QString nameText() const;
    QString bytesText() const;   // empty when no second line
    QString messageText() const; // empty when no third line
    QColor dotColor() const { return activityDotColor(m_entry.kind); }

    void resendTapped();

private:
    ActivityEntry m_entry;
    std::function<void()> m_onResend;
    rx::SchedulerPtr m_scheduler;
    bool m_armed = true;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    QLabel* m_time;
    ElidedLabel* m_name;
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

    // Oldest first, as the log keeps them.
    void setEntries(const QList<ActivityEntry>& entries);

    // Newest first, as shown.
    QList<ActivityRow*> rows() const;
    QString countText() const;  // empty when hidden
    QPushButton* clearButton() const { return m_clear; }
    bool showsEmptyState() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    // A resend of the same write within the re-arming delay is dropped whichever row asked for it:
    // the row that a resend adds lands under the pointer, so a double click would otherwise reach
    // a fresh, armed button with its second click.
    void resendRequested(const ActivityEntry& entry);

    void toneCount();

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
    QHash<QUuid, ActivityRow*> m_rows;
    QList<ActivityRow*> m_order;
};

} // namespace ostrel
