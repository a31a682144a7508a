#pragma once

// The floating panel over the workflow canvas while the peripheral simulator is on: what the
// simulated device is doing (connected, advertising or silent, and how many characteristics
// notify) with buttons to minimise the panel, switch advertising, drop every simulated
// connection, turn the simulator off and copy the device's address.
//
// `SimulatorStatusOverlay` is what the canvas places beside its minimap: nothing while the
// simulator is off; on, the expanded `SimulatorStatusWidget`, or while minimised a small "cpu"
// button that restores it. The minimised flag is the canvas's (`simulatorMinimized`), so it lives
// as long as that canvas.
//
// The widget describes the first simulated peripheral (the built-in device when the list is
// empty), read when the widget is made. Each copy flashes a check mark for 1.5 seconds on the
// injected scheduler; a later copy neither cancels nor postpones an earlier reset. While the kit's
// animations are on, the dot pulses and the outline breathes a few times when the panel appears
// and when its status changes, then rest: an idle panel costs nothing. Main thread only.

#include "ble/BLESimulator.h"
#include "rx/Scheduler.h"
#include "state/RxObservedValue.h"
#include "ui/kit/SymbolImage.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace ostrel {

class WorkflowCanvasView;

// What the panel shows for one address, worked out from the simulator's sets.
struct SimulatorPanelStatus {
    enum class Tone { connected, advertising, silent };
    bool connected = false;
    bool advertising = false;
    bool anyConnection = false;
    int notifying = 0;

    static SimulatorPanelStatus of(const QString& mac, const MacSet& connected, const MacSet& advertising,
                                   int notifyingCount);
    Tone tone() const;
    // "Connected", "Idle · advertising" or "Not advertising".
    QString text() const;
    // "2 subs" while connected with notifying characteristics; empty otherwise.
    QString subscriptionText() const;
    QString advertisingHelp() const;
    QString disconnectHelp() const;

    friend bool operator==(const SimulatorPanelStatus&, const SimulatorPanelStatus&) = default;
};

class SimulatorStatusWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 260;
    static constexpr int panelHeight = 140;
    static constexpr rx::Duration copiedFlashDuration{1500};
    // Back-and-forth breaths after the panel appears or its status changes.
    static constexpr int pulseBreaths = 3;
    static constexpr int glowBreaths = 2;

    SimulatorStatusWidget(std::shared_ptr<BLESimulator> simulator, std::function<void()> onMinimize,
                          rx::SchedulerPtr scheduler = rx::mainScheduler(), QWidget* parent = nullptr);

    const SimulatedPeripheral& peripheral() const { return m_peripheral; }
    SimulatorPanelStatus status() const;
    bool copiedFlash() const { return m_copiedFlash; }
    bool pulse() const { return m_pulse; }
    bool glow() const { return m_glow; }
    // 0 … 1 while the breathing animation runs; 1 without animations.
    qreal pulseLevel() const { return m_pulseLevel; }
    qreal glowLevel() const { return m_glowLevel; }
    // True while either animation still runs.
    bool isBreathing() const;

    void copyAddress();
    void toggleAdvertising();
    void disconnectAll();
    void turnOff();

    SymbolButton* minimizeButton() const { return m_minimize; }
    SymbolButton* advertisingButton() const { return m_advertise; }
    SymbolButton* disconnectButton() const { return m_disconnect; }
    SymbolButton* powerButton() const { return m_power; }
    SymbolButton* copyButton() const { return m_copy; }
    QLabel* statusLabel() const { return m_statusText; }
    QLabel* subscriptionLabel() const { return m_subs; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void startBreathing();

    std::shared_ptr<BLESimulator> m_simulator;
    std::function<void()> m_onMinimize;
    rx::SchedulerPtr m_scheduler;
    SimulatedPeripheral m_peripheral;
    std::unique_ptr<RxObservedValue<MacSet>> m_connectedMacs;
    std::unique_ptr<RxObservedValue<MacSet>> m_advertisingMacs;
    // Followed only for the count of notifying characteristics, which changes without either set.
    std::unique_ptr<RxObservedValue<SimulatedSubscriptions>> m_subscriptions;
    bool m_pulse = false;
    bool m_glow = false;
    bool m_copiedFlash = false;
    qreal m_pulseLevel = 1;
    qreal m_glowLevel = 1;
    QPointer<QVariantAnimation> m_pulseAnimation;
    QPointer<QVariantAnimation> m_glowAnimation;
    // What the panel said when it last started breathing.
    std::optional<SimulatorPanelStatus> m_breathedStatus;
    // Copies whose reset is still to come; the flash ends with the last.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    QWidget* m_dot = nullptr;
    SymbolButton* m_minimize = nullptr;
    SymbolButton* m_advertise = nullptr;
    SymbolButton* m_disconnect = nullptr;
    SymbolButton* m_power = nullptr;
    SymbolButton* m_copy = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_mac = nullptr;
    QWidget* m_statusDot = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_subs = nullptr;
};

class SimulatorStatusOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Form { hidden, pill, expanded };

    // Follows `canvas`'s `simulatorMinimized` and sets it.
    SimulatorStatusOverlay(std::shared_ptr<BLESimulator> simulator, WorkflowCanvasView* canvas,
                           rx::SchedulerPtr scheduler = rx::mainScheduler(), QWidget* parent = nullptr);

    Form form() const { return m_form; }
    SimulatorStatusWidget* widget() const { return m_widget; }
    SymbolButton* restoreButton() const { return m_restore; }

    QSize sizeHint() const override;

private:
    void refresh();

    std::shared_ptr<BLESimulator> m_simulator;
    QPointer<WorkflowCanvasView> m_canvas;
    rx::SchedulerPtr m_scheduler;
    std::unique_ptr<RxObservedValue<bool>> m_enabled;
    Form m_form = Form::hidden;
    QPointer<SimulatorStatusWidget> m_widget;
    QPointer<SymbolButton> m_restore;
};

} // namespace ostrel
