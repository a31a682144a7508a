#pragma once

// The signal-strength card of the GATT browser: the device's recent samples on a fixed dBm scale,
// and a Start/Stop button that polls the signal strength once a second. A card's own poller stops
// with its card, not when the window is merely hidden or minimised; a poller handed to the card
// (a session's, kept while its tab is open) goes on after it.

#include "ble/BLEDevice.h"
#include "ble/Device.h"
#include "rx/Scheduler.h"
#include "state/RSSIPoller.h"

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

class FocusRingOverlay;
class PillButton;
class SymbolView;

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
    // The plot, a Tab stop; ringed while it has the focus once the keys have moved it.
    QWidget* plot() const;
    bool showsFocusRing() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();
    void placeFocusRing();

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
    FocusRingOverlay* m_focusRing = nullptr;
    bool m_redrawPending = false;
    rx::DisposeBag m_bag;
};

} // namespace ostrel
