#pragma once

// The signal-strength card of the GATT browser: the device's recent samples on a fixed dBm scale,
// and a Start/Stop button that polls the signal strength once a second. A card's own poller stops
// with its card, not when the window is merely hidden or minimised; a poller handed to the card
// (a session's, kept while its tab is open) goes on after it.

#include "ble/BLEDevice.h"
#include "ble/Device.h"
#include "rx/Disposable.h"
#include "rx/Scheduler.h"

#include <QObject>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QChartView;
class QLineSeries;
class QAreaSeries;
class QValueAxis;
class QCategoryAxis;

namespace ostrel {

class PillButton;
class SymbolView;

class RSSIPoller : public QObject {
    Q_OBJECT
public:
    static constexpr rx::Duration interval{1000};
    // A read still unanswered after this long no longer holds up polling; its late answer is
    // dropped.
    static constexpr rx::Duration readPatience{5000};

    RSSIPoller(QString mac, std::shared_ptr<BLEDevice> bleDevice, const DevicePtr& device,
               rx::SchedulerPtr scheduler = rx::mainScheduler(), QObject* parent = nullptr);
    ~RSSIPoller() override;

    bool isRunning() const { return m_running; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    bool isInflight() const { return m_inflight; }

    void start();
    void stop();
    void poll();

signals:
    void changed();

private:
    QString m_mac;
    std::shared_ptr<BLEDevice> m_bleDevice;
    std::weak_ptr<Device> m_device;
    rx::SchedulerPtr m_scheduler;
    bool m_running = false;
    std::optional<QString> m_lastError;
    bool m_inflight = false;
    quint64 m_readGeneration = 0;
    std::optional<rx::Disposable> m_timer;
    rx::Disposable m_patience;
    rx::Disposable m_read;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

class RSSIChartView : public QWidget {
    Q_OBJECT
public:
    RSSIChartView(const DevicePtr& device, std::shared_ptr<BLEDevice> bleDevice, double yMin, double yMax,
                  int windowSize, rx::SchedulerPtr scheduler = rx::mainScheduler(), QWidget* parent = nullptr);
    // Shows and drives `poller`, which outlives the card.
    RSSIChartView(const DevicePtr& device, std::shared_ptr<RSSIPoller> poller, double yMin, double yMax,
                  int windowSize, QWidget* parent = nullptr);
    ~RSSIChartView() override;

    RSSIPoller* poller() const { return m_poller.get(); }
    QString valueText() const;
    QColor valueColor() const;
    QString overlayText() const;  // empty when hidden
    bool showsError() const;
    QString errorHelp() const;
    PillButton* toggleButton() const;
    // The plotted points: (index, dBm).
    QList<QPointF> points() const;
    QCategoryAxis* yAxis() const { return m_yAxis; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void redraw();

    DevicePtr m_device;
    double m_yMin;
    double m_yMax;
    int m_windowSize;
    std::shared_ptr<RSSIPoller> m_poller;
    bool m_ownsPoller;
    QLabel* m_value;
    SymbolView* m_error;
    PillButton* m_start;
    PillButton* m_stop;
    QChartView* m_chartView;
    QLineSeries* m_line;
    QLineSeries* m_lower;
    QAreaSeries* m_area;
    QValueAxis* m_xAxis;
    QCategoryAxis* m_yAxis;
    QLabel* m_overlay;
    bool m_redrawPending = false;
    rx::DisposeBag m_bag;
};

} // namespace ostrel
