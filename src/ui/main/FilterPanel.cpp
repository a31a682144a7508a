/*
 * Filters the device list and edits the filters. A control's change is written to the bloc through
 * FilterPanel::edit as a whole new AppFilters; the observed value then signals a change, and
 * redraw copies the filters back into every control. The signal-strength row differs in that it
 * keeps a draft while the slider moves and commits it when the editing ends. applyFilters stands
 * apart from the widgets and joins the bloc's own filtering with a wider text search.
 */
#include "ui/main/FilterPanel.h"

#include "ui/kit/BrandCheckbox.h"
#include "ui/kit/BrandChipButton.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/BrandSlider.h"
#include "ui/main/DevicePresentation.h"
#include "ui/main/ScreenWidgets.h"

#include <QBoxLayout>
#include <QGraphicsDropShadowEffect>
#include <QLineEdit>
#include <QPainter>

#include <cmath>

namespace ostrel {

QList<DevicePtr> applyFilters(const QList<DevicePtr>& devices, const AppFilters& filters) {
    // A service filter that isn't valid gives an empty list, not an unfiltered one.
    if (!serviceFilterIsValid(filters)) return {};
    // The search box invites a name or an address, so its text keeps a device whose name or
    // whose address holds it; every other filter applies as the application state has it.
    AppFilters others = filters;
    // The name is cleared in a copy before the bloc filters. Left in, it would drop devices that
    // match by address alone: a search for "AA:BB" would lose a device named "Lamp" at
    // AA:BB:CC:00:11:22.
    others.deviceName.clear();
    const QList<DevicePtr> passed = AppBloc::filterDevices(devices, others);
    if (filters.deviceName.isEmpty()) return passed;
    QList<DevicePtr> found;
    // The search narrows what the other filters let through, so a text in the separate address
    // field still has to match as well. The order of the list is kept.
    for (const DevicePtr& device : passed)
        if (device->name().contains(filters.deviceName, Qt::CaseInsensitive) ||
            device->mac().contains(filters.deviceName, Qt::CaseInsensitive))
            found.append(device);
    return found;
}

// RssiFilterRow

RssiFilterRow::RssiFilterRow(std::function<void(int)> onCommit, std::function<void()> onClear, QWidget* parent)
    : QWidget(parent), m_onCommit(std::move(onCommit)), m_onClear(std::move(onClear)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(QStringLiteral("Minimum RSSI"), systemFont(11, QFont::Medium), brandMuted(), this));
    header->addStretch();
    m_value = makeLabel(QString(), systemFont(11, QFont::Normal, SystemFontDesign::monospaced), brandMuted(), this);
    header->addWidget(m_value);
    column->addLayout(header);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    m_slider = new BrandSlider(-100, -100, -30, 1, brandDanger(), this);
    // Named by the label over it.
    m_slider->setAccessibleName(QStringLiteral("Minimum RSSI"));
    m_clear = new BrandChipButton(QStringLiteral("Clear"), this);
    m_clear->setToolTip(QStringLiteral("Turn off the minimum RSSI filter"));
    controls->addWidget(m_slider, 1);
    controls->addWidget(m_clear);
    column->addLayout(controls);

    // While the slider moves, its value lives in the draft alone: the text and the colour follow
    // it, but nothing is committed yet.
    connect(m_slider, &BrandSlider::valueChanged, this, [this](double value) {
        m_draft = value;
        redraw();
    });
    connect(m_slider, &BrandSlider::editingEnded, this, [this] {
        // Truncation goes towards zero, so -72.6 is committed as -72, the same number valueText
        // showed during the drag. An edit that ended without a change of value left no draft and
        // commits nothing.
        if (m_draft && m_onCommit) m_onCommit(int(std::trunc(*m_draft)));
        // Dropped after the commit, so that a redraw caused by the commit itself still finds the
        // draft and leaves the slider alone. The redraw below then shows the stored minimum.
        m_draft.reset();
        redraw();
    });
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        if (m_onClear) m_onClear();
    });
    redraw();
}

// A draft in progress is kept, so a filter change arriving during a drag doesn't pull the slider
// from under the pointer.
void RssiFilterRow::setMinRssi(std::optional<int> minRssi) {
    m_minRssi = minRssi;
    redraw();
}

// The draft goes before the stored minimum; with neither, the slider rests at -100, while
// valueText says "Off".
double RssiFilterRow::shownValue() const {
    if (m_draft) return *m_draft;
    if (m_minRssi) return *m_minRssi;
    return -100;
}

QString RssiFilterRow::valueText() const {
    std::optional<int> value = m_minRssi;
    if (m_draft) value = int(std::trunc(*m_draft));
    return value ? QString::number(*value) + QStringLiteral(" dBm") : QStringLiteral("Off");
}

// With no filter set this is the colour for -100, the danger tone.
QColor RssiFilterRow::fillColor() const { return signalColor(int(std::trunc(shownValue()))); }

void RssiFilterRow::redraw() {
    m_value->setText(valueText());
    if (!m_draft && m_slider->value() != shownValue()) {
        // Signals are blocked because a valueChanged from this call would be taken for a drag and
        // start a draft.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(shownValue());
    }
    m_slider->setFill(fillColor());
    // Follows the stored minimum and not the draft, so the button doesn't appear until a first
    // drag has been committed.
    m_clear->setVisible(m_minRssi.has_value());
}

// FilterPanel

FilterPanel::FilterPanel(RxObservedValue<AppFilters>& filtersObs, AppBloc& appBloc, QWidget* parent)
    : QWidget(parent), m_filtersObs(filtersObs), m_appBloc(appBloc) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(QStringLiteral("Filters"), systemFont(15, QFont::DemiBold), QColor(), this));
    header->addStretch();
    m_reset = new BrandChipButton(QStringLiteral("Reset"), this);
    m_reset->setToolTip(QStringLiteral("Reset all filters"));
    header->addWidget(m_reset);
    column->addLayout(header);

    const SchemeColor fieldBackground = adaptiveTextBackground();
    m_name = new BrandTextField(QStringLiteral("Device name"), QStringLiteral("iPhone, AirPods…"), false,
                                fieldBackground, this);
    m_address = new BrandTextField(QStringLiteral("Address"), QStringLiteral("AA:BB:CC…"), true, fieldBackground, this);
    m_service = new BrandTextField(QStringLiteral("Service UUID"), QStringLiteral("180D, 6E400001-…"), true,
                                   fieldBackground, this);
    m_service->setToolTip(QStringLiteral("Restricts the scan itself — only devices advertising this service appear."));
    column->addWidget(m_name);
    column->addWidget(m_address);
    column->addWidget(m_service);
    // Why the scanner cannot scan with this text, under the field that mends it.
    m_serviceProblem = makeLabel(QString(), systemFont(11, QFont::Medium), brandDanger(), this);
    m_serviceProblem->setWordWrap(true);
    column->addWidget(m_serviceProblem);

    // The row knows nothing of the bloc; its two actions go through edit like those of the other
    // controls.
    m_rssi = new RssiFilterRow(
        [this](int value) { edit([value](AppFilters& f) { f.minRssi = value; }); },
        [this] { edit([](AppFilters& f) { f.minRssi.reset(); }); }, this);
    column->addWidget(m_rssi);

    auto* switches = new QHBoxLayout;
    switches->setSpacing(18);
    m_onlyNamed = new BrandCheckbox(QStringLiteral("Only named"), false, this);
    m_onlyConnectable = new BrandCheckbox(QStringLiteral("Only connectable"), false, this);
    for (auto* box : {m_onlyNamed, m_onlyConnectable}) {
        box->setFont(systemFont(11, QFont::Medium));
        QPalette palette = box->palette();
        palette.setColor(QPalette::ButtonText, brandMuted());
        palette.setColor(QPalette::WindowText, brandMuted());
        box->setPalette(palette);
        switches->addWidget(box);
    }
    switches->addStretch();
    column->addLayout(switches);

    // QLineEdit sends textEdited for the user's typing but not for setText, so the text that
    // redraw writes back doesn't come round as another edit.
    connect(m_name->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { edit([&](AppFilters& f) { f.deviceName = text; }); });
    connect(m_address->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { edit([&](AppFilters& f) { f.macAddress = text; }); });
    connect(m_service->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { edit([&](AppFilters& f) { f.serviceUuid = text; }); });
    // The same holds for clicked, which setChecked doesn't send.
    connect(m_onlyNamed, &QAbstractButton::clicked, this,
            [this](bool on) { edit([on](AppFilters& f) { f.showOnlyNamed = on; }); });
    connect(m_onlyConnectable, &QAbstractButton::clicked, this,
            [this](bool on) { edit([on](AppFilters& f) { f.onlyConnectable = on; }); });
    connect(m_reset, &QAbstractButton::clicked, this, &FilterPanel::reset);
    connect(&m_filtersObs, &RxObservedValueBase::changed, this, &FilterPanel::redraw);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, int(0.18 * 255)));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 8);
    // The widget takes ownership of the effect.
    setGraphicsEffect(shadow);
    // The changed signal tells of later changes only, so the controls are filled once here.
    redraw();
}

// Starts from the bloc's current filters and changes one part, so the fields a control doesn't own
// keep their values.
void FilterPanel::edit(const std::function<void(AppFilters&)>& change) {
    AppFilters next = m_appBloc.filters.value();
    change(next);
    m_appBloc.setFilters(next);
}

QString FilterPanel::serviceProblemText() const {
    // isVisibleTo asks whether the label would show if the panel did, so the answer is right even
    // while the panel itself is hidden.
    return m_serviceProblem->isVisibleTo(this) ? m_serviceProblem->text() : QString();
}

void FilterPanel::reset() {
    // Assigning a default AppFilters also resets fields that have no control in this panel.
    edit([](AppFilters& f) { f = AppFilters(); });
}

void FilterPanel::redraw() {
    const AppFilters& f = m_filtersObs.value();
    // Offered only when there is something to reset.
    m_reset->setVisible(f.activeCount() > 0);
    m_name->setText(f.deviceName);
    m_address->setText(f.macAddress);
    m_service->setText(f.serviceUuid);
    // The bloc names the problem and the panel adds how to mend it. With no problem the label is
    // emptied and hidden, so it takes no room in the column.
    const std::optional<QString> problem = AppBloc::scanFilterProblem(f);
    m_serviceProblem->setText(problem ? *problem + QStringLiteral(": enter 4 hex digits (180D) or a full UUID.")
                                      : QString());
    m_serviceProblem->setVisible(problem.has_value());
    m_rssi->setMinRssi(f.minRssi);
    m_onlyNamed->setChecked(f.showOnlyNamed);
    m_onlyConnectable->setChecked(f.onlyConnectable);
}

void FilterPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the 0.8 outline, so that the stroke stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
    const QPainterPath shape = roundedRectPath(box, 14);
    p.fillPath(shape, brandCard().resolve(palette()));
    p.setPen(QPen(withOpacity(brandBorder(), 0.5), 0.8));
    p.drawPath(shape);
}

} // namespace ostrel
