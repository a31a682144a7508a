/*
 * Plots the newest samples of a device's signal strength as a line over a shaded area and lets two
 * buttons start and stop an RSSIPoller. The buttons call the poller directly; its changed signal
 * and the device's signalStrengthRelay lead back to redraw(), which reads poller and device afresh
 * and sets the value, button, error sign and plot together. No sample is kept here apart from the
 * points handed to the chart. The focus ring goes its own way: the event filter and resizeEvent()
 * lead to placeFocusRing(). Whether the destructor stops the poller depends on the constructor
 * used.
 */
#include "ui/main/RSSIChartView.h"

#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/FocusRingOverlay.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/DevicePresentation.h"
#include "ui/main/ScreenWidgets.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QBoxLayout>
#include <QChart>
#include <QGuiApplication>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QValueAxis>

namespace ostrel {

// RSSIChartView

RSSIChartView::RSSIChartView(const DevicePtr& device, std::shared_ptr<BLEDevice> bleDevice, double yMin, double yMax,
                             int windowSize, rx::SchedulerPtr scheduler, QWidget* parent)
    : RSSIChartView(device, std::make_shared<RSSIPoller>(device->mac(), std::move(bleDevice), device, std::move(scheduler)),
                    yMin, yMax, windowSize, parent) {
    // The constructor delegated to has set this to false, and a delegating constructor can't
    // initialise members itself, so ownership is claimed in the body.
    m_ownsPoller = true;
}

// The poller must not be null: it is connected here and asked for its state by redraw(). That call
// comes last because it touches the labels, buttons, series and axes made before it.
RSSIChartView::RSSIChartView(const DevicePtr& device, std::shared_ptr<RSSIPoller> poller, double yMin, double yMax,
                             int windowSize, QWidget* parent)
    : QWidget(parent), m_device(device), m_yMin(yMin), m_yMax(yMax), m_windowSize(windowSize),
      m_poller(std::move(poller)), m_ownsPoller(false) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(makeLabel(QStringLiteral("RSSI"), systemFont(11, QFont::DemiBold), brandMuted(), this));
    m_value = makeLabel(QString(), systemFont(12, QFont::Normal, SystemFontDesign::monospaced), brandMuted(), this);
    header->addWidget(m_value);
    header->addStretch();
    m_error = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 10, QFont::Normal, brandDanger(), this);
    header->addWidget(m_error);
    // Both buttons exist throughout and redraw() shows the one that fits the poller's state, so a
    // click changes nothing here until the poller reports back.
    m_start = new PillButton(QStringLiteral("play.fill"), QStringLiteral("Start"),
                             TintedPillButtonStyle{brandSuccess(), BrandButtonSize::small}, this);
    m_start->setToolTip(QStringLiteral("Poll RSSI every second"));
    m_stop = new PillButton(QStringLiteral("stop.fill"), QStringLiteral("Stop"),
                            TintedPillButtonStyle{brandDanger(), BrandButtonSize::small}, this);
    m_stop->setToolTip(QStringLiteral("Stop polling RSSI"));
    header->addWidget(m_start);
    header->addWidget(m_stop);
    column->addLayout(header);
    connect(m_start, &QAbstractButton::clicked, m_poller.get(), &RSSIPoller::start);
    connect(m_stop, &QAbstractButton::clicked, m_poller.get(), &RSSIPoller::stop);

    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    m_line = new QLineSeries;
    m_line->setName(QStringLiteral("dBm"));
    m_line->setPen(QPen(brandPrimary(), 2));
    m_lower = new QLineSeries;
    // m_line does double duty: it is the upper edge of the shaded area and, added to the chart
    // below, a series drawn in its own right.
    m_area = new QAreaSeries(m_line, m_lower);
    // The chart owns the series added to it; the area's lower edge is never added, so the area
    // takes it and both go with the chart.
    m_lower->setParent(m_area);
    m_area->setPen(Qt::NoPen);
    QLinearGradient fill(QPointF(0, 0), QPointF(0, 1));
    // In this mode the coordinates run from 0 to 1 over the filled shape, so the shade is
    // strongest at the highest sample and gone at the bottom, whatever the plot's size.
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    fill.setColorAt(0, withOpacity(brandPrimary(), 0.22));
    fill.setColorAt(1, withOpacity(brandPrimary(), 0));
    m_area->setBrush(fill);
    // Series are painted in the order they are added: the area first, so that the line lies on top
    // of its shade.
    chart->addSeries(m_area);
    chart->addSeries(m_line);
    m_xAxis = new QValueAxis;
    m_xAxis->setVisible(false);
    m_yAxis = new QCategoryAxis;
    // The scale stays put whatever the samples; the marks sit at fixed dBm levels.
    m_yAxis->setRange(m_yMin, m_yMax);
    m_yAxis->setStartValue(m_yMin);
    // Each mark is appended as the end value of a category, which must be greater than the one
    // before, hence the ascending order. With the labels placed on the value, "-70" stands at -70
    // and not in the middle of its category.
    for (int mark : {-90, -70, -50}) m_yAxis->append(QString::number(mark), mark);
    m_yAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_yAxis->setLabelsFont(systemFont(9, QFont::Normal, SystemFontDesign::monospaced));
    m_yAxis->setGridLineColor(withOpacity(brandBorder(), 0.4));
    // The chart's own theme gives its labels a dark grey for every scheme: they take the secondary
    // grey in the scheme's tone instead, and again at every change of scheme (below).
    m_yAxis->setLabelsBrush(textTone(brandMuted(), colorSchemeOf(QGuiApplication::palette())));
    m_yAxis->setLineVisible(false);
    m_yAxis->setMinorTickCount(0);
    chart->addAxis(m_xAxis, Qt::AlignBottom);
    chart->addAxis(m_yAxis, Qt::AlignLeft);
    // A series can be attached to an axis only when the chart already holds both, so this follows
    // addSeries() and addAxis().
    for (QAbstractSeries* series : std::initializer_list<QAbstractSeries*>{m_area, m_line}) {
        series->attachAxis(m_xAxis);
        series->attachAxis(m_yAxis);
    }
    // The view takes ownership of the chart, and with it of the series and axes.
    m_chartView = new QChartView(chart, this);
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setFixedHeight(88);
    m_chartView->setStyleSheet(QStringLiteral("background: transparent"));
    m_chartView->setFrameShape(QFrame::NoFrame);
    // A Tab stop, as a scroll view is: named by its card's title, read with its latest value.
    m_chartView->setAccessibleName(QStringLiteral("RSSI"));
    m_chartView->viewport()->setAccessibleName(QStringLiteral("RSSI"));
    m_chartView->installEventFilter(this);
    column->addWidget(m_chartView);
    m_focusRing = new FocusRingOverlay(this, 6);
    // A child of the plot, not of the card, so its geometry is the plot's rect() in the plot's own
    // coordinates.
    m_overlay = makeLabel(QString(), systemFont(11), brandMuted(), m_chartView);
    m_overlay->setAlignment(Qt::AlignCenter);

    connect(m_poller.get(), &RSSIPoller::changed, this, &RSSIChartView::redraw);
    QPointer<RSSIChartView> self(this);
    // Samples arrive in bursts (a scan adds them too); one redraw per event-loop turn is enough.
    m_bag += device->signalStrengthRelay().asObservable().subscribe([self](const QList<int>&) {
        // Of five samples that arrive in one turn, the first queues a redraw and the other four
        // return here; that redraw reads the whole sample list, so none is lost.
        if (!self || self->m_redrawPending) return;
        self->m_redrawPending = true;
        QMetaObject::invokeMethod(self.data(), [self] {
            if (!self) return;
            // Cleared before redrawing, so that a sample arriving during the redraw queues another
            // one.
            self->m_redrawPending = false;
            self->redraw();
        }, Qt::QueuedConnection);
    });
    redraw();
}

RSSIChartView::~RSSIChartView() {
    // The card leaving the screen ends its own polling; hiding the window does not get here.
    if (m_ownsPoller) m_poller->stop();
}

QString RSSIChartView::valueText() const { return m_value->text(); }
QColor RSSIChartView::valueColor() const { return m_value->palette().color(QPalette::WindowText); }
// isVisibleTo() leaves out whether the card itself is on screen, so the answer is right before the
// window is shown too.
QString RSSIChartView::overlayText() const { return m_overlay->isVisibleTo(this) ? m_overlay->text() : QString(); }
bool RSSIChartView::showsError() const { return m_error->isVisibleTo(this); }
QString RSSIChartView::errorHelp() const { return m_error->toolTip(); }
PillButton* RSSIChartView::toggleButton() const { return m_poller->isRunning() ? m_stop : m_start; }

QList<QPointF> RSSIChartView::points() const { return m_line->points(); }

// Brings the whole card up to date from the device and the poller. It keeps nothing from the
// previous call, so it may be called at any time once the constructor has made the children.
void RSSIChartView::redraw() {
    // The value comes from the device rather than the poller: it also shows samples a scan has
    // added, and stays after polling stops.
    const std::optional<int> last = m_device->lastSignalStrength();
    if (last) {
        m_value->setText(QString::number(*last) + QStringLiteral(" dBm"));
        m_value->setFont(systemFont(12, QFont::DemiBold, SystemFontDesign::monospaced));
        setLabelColor(m_value, signalColor(*last));
    } else {
        m_value->setText(QStringLiteral("\u2014"));
        m_value->setFont(systemFont(12, QFont::Normal, SystemFontDesign::monospaced));
        setLabelColor(m_value, brandMuted());
    }
    const bool running = m_poller->isRunning();
    // The face shown first, then given the focus of the one that goes, which would otherwise hand
    // it down the chain.
    PillButton* shown = running ? m_stop : m_start;
    PillButton* gone = running ? m_start : m_stop;
    shown->setVisible(true);
    if (gone->hasFocus()) shown->setFocus(Qt::OtherFocusReason);
    gone->setVisible(false);
    const auto& error = m_poller->lastError();
    m_error->setVisible(error.has_value());
    m_error->setToolTip(plainToolTip(error.value_or(QString())));

    const QList<int> samples = m_device->signalStrength();
    // With 100 samples and a window of 60 this gives 40, so samples 40 to 99 are drawn; with 10
    // samples the difference is -50 and is raised to 0.
    const int from = qMax(0, int(samples.size()) - m_windowSize);
    QList<QPointF> line;
    QList<QPointF> lower;
    for (int i = from; i < samples.size(); ++i) {
        // The index restarts at 0 at the window's first sample, so the plot slides along as new
        // samples come in. The lower edge gets the same x at the bottom of the scale, which makes
        // the shade reach down to it.
        line.append(QPointF(i - from, samples[i]));
        lower.append(QPointF(i - from, m_yMin));
    }
    m_line->replace(line);
    m_lower->replace(lower);
    // No points would give a range of 0 to -1 and a single point one of 0 to 0; the range is kept
    // at least 1 wide.
    m_xAxis->setRange(0, qMax(1, int(line.size()) - 1));
    m_overlay->setVisible(line.isEmpty());
    // The text is set even while the overlay is hidden; overlayText() then answers with an empty
    // string.
    m_overlay->setText(running ? QStringLiteral("Waiting for samples…") : QStringLiteral("Press Start to poll RSSI"));
    m_overlay->setGeometry(m_chartView->rect());
    const QString description = line.isEmpty() ? m_overlay->text() : m_value->text();
    // Set only when it differs, so that assistive technology isn't told of the same text at each
    // redraw.
    if (m_chartView->accessibleDescription() != description) m_chartView->setAccessibleDescription(description);
}

void RSSIChartView::resizeEvent(QResizeEvent*) {
    m_overlay->setGeometry(m_chartView->rect());
    placeFocusRing();
}

QWidget* RSSIChartView::plot() const { return m_chartView; }
bool RSSIChartView::showsFocusRing() const { return m_focusRing->isVisible(); }

// Watches the plot without consuming anything: the event goes on to the base class whatever
// happens to the ring.
bool RSSIChartView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_chartView) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Move:
        case QEvent::Resize: placeFocusRing(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The filter is installed on the plot before the ring is made, so a call may come while
// m_focusRing is still null.
void RSSIChartView::placeFocusRing() {
    // By the kit's one rule: only once the keys have moved the focus in the window.
    if (!m_focusRing) return;
    if (!FocusRing::shows(*m_chartView)) {
        m_focusRing->hide();
        return;
    }
    // The ring is the plot's sibling, so it takes the plot's geometry in the card's coordinates, 3
    // wider on each side: a plot of 200 by 88 gets a ring of 206 by 94.
    m_focusRing->setGeometry(m_chartView->geometry().adjusted(-3, -3, 3, 3));
    m_focusRing->show();
    m_focusRing->raise();
}

void RSSIChartView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The overlay lies on the chart, whose style sheet keeps its children from hearing of a new
    // scheme: its text is toned again from here.
    if (event->type() == QEvent::PaletteChange) {
        setLabelColor(m_overlay, brandMuted());
        // An axis is no widget and hears nothing of a palette change, so its brush is made anew
        // for the current scheme.
        m_yAxis->setLabelsBrush(textTone(brandMuted(), colorSchemeOf(QGuiApplication::palette())));
    }
}

void RSSIChartView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the width of the 0.5 pen, so that the border isn't cut off at the widget's
    // edge.
    const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 8);
    p.fillPath(shape, brandSurface().resolve(palette()));
    p.setPen(QPen(withOpacity(brandBorder(), 0.3), 0.5));
    p.drawPath(shape);
}

} // namespace ostrel
