#pragma once

// The right-hand side of the scanner: one tab per open device session and, below the tabs, the
// selected session's content (connecting, the GATT browser, or a panel that explains a
// disconnection or a failure), or, once Bluetooth took every session away, the list of those
// waiting for it. Requests go to AppBloc; the area keeps no state of its own: what a session's
// screen shows (its log, selection and polling) is kept by the session, so a screen built again
// for it shows the same.
//
// The content is rebuilt only when the selected address or the case of its status changes, not on
// every republish of the session list.

#include "ble/BLEDevice.h"
#include "rx/Disposable.h"
#include "state/AppBloc.h"
#include "state/RxObservedValue.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;

namespace ostrel {

class ElidedLabel;
class ChromeTabBar;
class PillButton;
class SymbolView;

class SessionTabLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int tabNameMaximumWidth = 200;
    SessionTabLabel(const DeviceSessionPtr& session, QWidget* parent = nullptr);
    QString text() const;
    // "spinner", "dot" or "error".
    QString indicatorKind() const { return m_indicator; }
    QColor indicatorColor() const { return m_color; }

private:
    ElidedLabel* m_name;
    QString m_indicator;
    QColor m_color;
    rx::DisposeBag m_bag;
};

class ConnectingPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit ConnectingPlaceholder(const DevicePtr& device, QWidget* parent = nullptr);
    QString titleText() const;

private:
    QLabel* m_title;
    rx::DisposeBag m_bag;
};

class DisconnectedPlaceholder : public QWidget {
    Q_OBJECT
public:
    DisconnectedPlaceholder(const DevicePtr& device, std::function<void()> onReconnect, std::function<void()> onClose,
                            QWidget* parent = nullptr);
    void setStatus(const std::optional<QString>& reason, bool isReconnecting);
    QString titleText() const;
    QString reasonText() const;  // empty when no reason line
    QString symbolName() const;
    PillButton* connectButton() const { return m_connect; }
    PillButton* closeButton() const { return m_close; }

private:
    void redraw();
    DevicePtr m_device;
    std::optional<QString> m_reason;
    bool m_reconnecting = false;
    SymbolView* m_symbol;
    QLabel* m_title;
    QLabel* m_reasonLabel;
    PillButton* m_connect;
    PillButton* m_close;
    rx::DisposeBag m_bag;
};

class ErrorPlaceholder : public QWidget {
    Q_OBJECT
public:
    ErrorPlaceholder(const DevicePtr& device, std::function<void()> onReconnect, std::function<void()> onClose,
                     QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString titleText() const;
    QString messageText() const;
    PillButton* retryButton() const { return m_retry; }
    PillButton* closeButton() const { return m_close; }

private:
    QLabel* m_title;
    QLabel* m_message;
    PillButton* m_retry;
    PillButton* m_close;
    rx::DisposeBag m_bag;
};

class SessionArea : public QWidget {
    Q_OBJECT
public:
    SessionArea(AppBloc& appBloc, RxObservedValue<QList<DeviceSessionPtr>>& sessionsObs,
                RxObservedValue<std::optional<QString>>& selectedMacObs, QWidget* parent = nullptr);

    ChromeTabBar* tabBar() const { return m_tabs; }
    // The content now shown (a placeholder, the GATT browser or an empty-state panel).
    QWidget* content() const { return m_content; }
    // Times the content was built, for checking that republishes do not rebuild it.
    int contentBuilds() const { return m_builds; }
    bool showsSelectDevice() const;
    // The sessions that Bluetooth going away ended, listed while they wait for it.
    bool showsWaiting() const;
    QString waitingTitle() const;
    QString waitingText() const;

private:
    void redraw();
    void rebuildContent(const DeviceSessionPtr& session);

    void redrawWaiting();

    AppBloc& m_appBloc;
    RxObservedValue<QList<DeviceSessionPtr>>& m_sessionsObs;
    RxObservedValue<QList<DevicePtr>>* m_waitingObs;
    RxObservedValue<bool>* m_adapterLostObs;
    QWidget* m_waitingPage;
    class EmptyStateView* m_waiting = nullptr;
    RxObservedValue<std::optional<QString>>& m_selectedObs;
    QStackedLayout* m_pages;
    ChromeTabBar* m_tabs;
    QWidget* m_contentHost;
    QWidget* m_content = nullptr;
    // What the content was built for: the address (empty for "no tab selected") and status case.
    std::optional<std::pair<QString, int>> m_contentKey;
    int m_builds = 0;
    QHash<QString, std::pair<QPointer<SessionTabLabel>, SessionStatus>> m_labels;
};

} // namespace ostrel
