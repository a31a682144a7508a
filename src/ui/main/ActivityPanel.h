#pragma once

// A device session's activity log, newest first: time, a dot for the kind of entry, the
// characteristic, the bytes and any message, with copy buttons and a resend button on writes.
// Rows are kept per entry id, so a row keeps its own state while new entries arrive above it.

#include "rx/Scheduler.h"
#include "state/ActivityEntry.h"
#include "ui/main/ActivityRow.h"

#include <QHash>
#include <QList>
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
