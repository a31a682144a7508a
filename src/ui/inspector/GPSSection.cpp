/*
 * Describes the GPS step's form as a list of rows and builds the widgets behind its custom ones.
 * `gpsSectionRows()` pairs each custom row with a factory from `viewOf`, which creates the view
 * when it is handed a scope and a panel. The coordinate and help lines recompute their text in
 * `refresh`, while the permission card reads the service status and test flag once, in its
 * constructor, and so depends on being rebuilt. A test runs from that card through
 * `startLocationTest` to the location service and ends in a toast. Coordinate status, card choice
 * and settings command are decided in free functions that touch no widget.
 */
#include "ui/inspector/GPSSection.h"

#include "ui/inspector/InspectorRowView.h"
#include "ui/inspector/WorkflowInspectorView.h"
#include "ui/inspector/WorkflowStepForm.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/SymbolImage.h"
#include "ui/kit/ToastCenter.h"
#include "ui/main/ScreenWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel {

namespace {

using C = WorkflowStepConfig;

bool isManual(const C& c) { return c.gpsMode == WorkflowGPSMode::manualInput; }
// Defined as the negation of `isManual` rather than as a test for its own enumerator, so exactly
// one of the two conditions holds for any stored mode and the form can't lose both branches.
bool isCurrent(const C& c) { return !isManual(c); }

QLabel* noteText(const QString& text, QWidget* parent) {
    QLabel* label = makeLabel(text, systemFont(10), brandMuted(), parent);
    label->setWordWrap(true);
    // The help line contains the variable name as the user typed it. With the label's automatic
    // format detection, a name such as `<b>x</b>` would be rendered as markup instead of shown
    // literally.
    label->setTextFormat(Qt::PlainText);
    // Vertically, Minimum makes the size hint the least height, so a layout short of room doesn't
    // squeeze the wrapped lines.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

// The line under the manual coordinate: a symbol in its colour beside a mid-grey text, or nothing
// (then it takes no room).
class CoordinateStatusRowView final : public InspectorRowView {
public:
    // Both children must exist before `show` runs, because it writes to the symbol and the text
    // without checking them. Their object names are derived from the row's key.
    CoordinateStatusRowView(const InspectorRow& row, const FieldScope& scope) : InspectorRowView(row, scope) {
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        m_symbol = new SymbolView(QString(), 10, QFont::Normal, brandCyan(), line);
        m_symbol->setObjectName(QStringLiteral("symbol.") + row.key);
        layout->addWidget(m_symbol, 0, Qt::AlignTop);
        m_text = noteText(QString(), line);
        m_text->setObjectName(QStringLiteral("help.") + row.key);
        layout->addWidget(m_text, 1);
        setControl(line);
        show(scope.liveConfig());
    }

    // Works from the settings passed in and recomputes the whole line, so the status can move in
    // any direction, including back to `none`, which hides the row again.
    void refresh(const WorkflowStepConfig& live) override { show(live); }

private:
    void show(const WorkflowStepConfig& c) {
        const GPSCoordinateStatus status = gpsCoordinateStatus(c.gpsManualLatitude, c.gpsManualLongitude);
        QString symbol, text;
        QColor tint;
        // There is no default case, so the compiler can warn here when a status is added. For
        // `none` the symbol, text and tint stay empty, which doesn't show because the row is
        // hidden below.
        switch (status) {
        case GPSCoordinateStatus::none: break;
        case GPSCoordinateStatus::fromVariable:
            symbol = QStringLiteral("info.circle.fill");
            tint = brandCyan();
            text = QStringLiteral("Coordinate resolved from a variable at run time.");
            break;
        case GPSCoordinateStatus::invalid:
            symbol = QStringLiteral("exclamationmark.triangle.fill");
            tint = systemRed();
            text = QStringLiteral("Enter a valid latitude (-90\u202690) and longitude (-180\u2026180).");
            break;
        case GPSCoordinateStatus::valid:
            symbol = QStringLiteral("checkmark.circle.fill");
            tint = systemGreen();
            text = QStringLiteral("Valid coordinate.");
            break;
        }
        m_symbol->setSymbolName(symbol);
        m_symbol->setBrush(tint);
        // Mirrors the symbol's name into a dynamic property, where it can be read through plain
        // QObject calls.
        m_symbol->setProperty("symbol", symbol);
        m_text->setText(text);
        // Hides the row itself rather than its two children, since a layout skips a hidden widget
        // together with its margins and spacing.
        setVisible(status != GPSCoordinateStatus::none);
    }

    SymbolView* m_symbol = nullptr;
    QLabel* m_text = nullptr;
};

// A pill stretched to the column's width.
PillButton* wideButton(PillButton* button) {
    // Takes the spare width but keeps the height at the size hint. The same button is returned, so
    // the call can wrap a `new` expression.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A button that asks the panel to open the map picker for this row's node. It displays nothing
// taken from the settings, so it has no `refresh` of its own.
class PickOnMapRowView final : public InspectorRowView {
public:
    PickOnMapRowView(const InspectorRow& row, const FieldScope& scope, WorkflowInspectorView* panel)
        : InspectorRowView(row, scope) {
        auto* button = wideButton(new PillButton(QStringLiteral("map.fill"), QStringLiteral("Pick on Map"),
                                                 TintedPillButtonStyle{brandCyan(), BrandButtonSize::small}));
        button->setObjectName(QStringLiteral("field.") + row.key);
        // The pointer turns null when the panel is destroyed, so a click that comes later does
        // nothing instead of reaching a dead object.
        QPointer<WorkflowInspectorView> weak(panel);
        // The id is enough to name the node, so the click carries no copy of settings that may
        // have changed since the row was built.
        const QUuid id = scope.node.id;
        connect(button, &QAbstractButton::clicked, this, [weak, id] {
            if (weak) weak->openMapPicker(id);
        });
        setControl(button);
    }
};

// The framed status line that opens each permission card.
QWidget* locationStatusBox(const QString& symbol, const QColor& tint, const QString& title) {
    // Created without a parent: the caller has to put the box into a layout, which then gives it
    // an owner.
    auto* box = new ShapeBackground;
    box->setObjectName(QStringLiteral("gps.statusBox"));
    // The fill is passed as a function that may run after this call returns, so `tint`, a
    // reference here, is captured by value.
    box->setShape(8, [tint](const QWidget&) { return withOpacity(tint, 0.1); }, withOpacity(tint, 0.22), 0.8);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(7);
    auto* icon = new SymbolView(symbol, 11, QFont::DemiBold, tint, box);
    icon->setObjectName(QStringLiteral("gps.statusSymbol"));
    icon->setProperty("symbol", symbol);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    QLabel* label = makeLabel(title, systemFont(11, QFont::Medium), QColor(), box);
    label->setObjectName(QStringLiteral("gps.statusTitle"));
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return box;
}

// The granted card's button while a test runs: a small spinner and "Locating…", disabled.
PillButton* locatingButton() {
    auto* button = wideButton(new PillButton(QString(), TintedPillButtonStyle{brandCyan(), BrandButtonSize::small}));
    // A temporary pill with an icon and a title is built just to measure its height. The real
    // button has an empty title and gets its content from a layout, so its own hint could differ
    // and the card would jump when a test starts.
    const int height = PillButton(QStringLiteral("scope"), QStringLiteral("Locating\u2026"),
                                  TintedPillButtonStyle{brandCyan(), BrandButtonSize::small})
                           .sizeHint()
                           .height();
    button->setMinimumHeight(height);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // This stretch and the equal one after the label keep the spinner and text centred at any
    // button width.
    row->addStretch(1);
    auto* spinner = new BusyIndicator(13, button); // the small spinner at 0.8
    spinner->setObjectName(QStringLiteral("gps.testSpinner"));
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    QLabel* text = makeLabel(QStringLiteral("Locating\u2026"),
                             systemFont(metricsFor(BrandButtonSize::small).pillFontSize, QFont::DemiBold), brandCyan(),
                             button);
    text->setObjectName(QStringLiteral("gps.testLabel"));
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    button->setEnabled(false);
    return button;
}

// Shows one of the permission cards: a status box, then a button or, when location is unavailable,
// a note. Everything is chosen in the constructor from the service's status and the panel's test
// flag.
class PermissionRowView final : public InspectorRowView {
public:
    PermissionRowView(const InspectorRow& row, const FieldScope& scope, WorkflowInspectorView* panel)
        : InspectorRowView(row, scope) {
        auto* block = new QWidget;
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        const std::shared_ptr<LocationService> location = panel ? panel->services().location : nullptr;
        // Without a panel or a location service the status counts as not determined, so the row
        // still shows a card.
        const LocationAuthorizationStatus status =
            location ? location->authorizationStatus.value() : LocationAuthorizationStatus::notDetermined;
        QPointer<WorkflowInspectorView> weak(panel);
        PillButton* button = nullptr;
        switch (locationPermissionCard(status)) {
        case LocationPermissionCard::notDetermined:
            stack->addWidget(locationStatusBox(QStringLiteral("location.slash.fill"), brandMuted(),
                                               QStringLiteral("Location access not granted yet")));
            button = new PillButton(QStringLiteral("location.fill"), QStringLiteral("Grant Location Access"),
                                    GradientPillButtonStyle{BrandButtonSize::small});
            // Explains first; only the primer's Allow asks the system.
            connect(button, &QAbstractButton::clicked, this, [weak] {
                if (weak) weak->openLocationPrimer();
            });
            break;
        case LocationPermissionCard::granted: {
            stack->addWidget(locationStatusBox(QStringLiteral("checkmark.circle.fill"), systemGreen(),
                                               QStringLiteral("Location access granted")));
            if (panel && panel->gpsTesting()) {
                button = locatingButton();
            } else {
                button = new PillButton(QStringLiteral("scope"), QStringLiteral("Test Current Location"),
                                        TintedPillButtonStyle{brandCyan(), BrandButtonSize::small});
                // `scope` is captured by value because the click comes after the constructor has
                // returned. The copy shares the bloc, so `liveConfig()` sees edits made in the
                // meantime.
                connect(button, &QAbstractButton::clicked, this, [weak, scope] {
                    // The flag is tested again at click time: a click may arrive after a test has
                    // begun but before this card is replaced, and would otherwise start a second
                    // request.
                    if (!weak || weak->gpsTesting()) return;
                    // The node as it is now: its timeout and decimals may have changed since the
                    // card was built.
                    WorkflowNode node = scope.node;
                    // If the node has been removed, `liveConfig()` answers from the scope's copy,
                    // so the test runs with the settings the card was built with.
                    node.config = scope.liveConfig();
                    startLocationTest(weak, node);
                });
            }
            break;
        }
        case LocationPermissionCard::denied:
            if (location && location->isUnavailable()) {
                // No settings page can grant what no position source provides: say why instead.
                stack->addWidget(locationStatusBox(QStringLiteral("location.slash.fill"), systemOrange(),
                                                   QStringLiteral("Location is unavailable")));
                QLabel* why = noteText(unavailableLocationNote(), nullptr);
                why->setObjectName(QStringLiteral("gps.unavailableNote"));
                stack->addWidget(why);
                // Leaves the switch with `button` still null, so this card ends without an action.
                break;
            }
            stack->addWidget(locationStatusBox(QStringLiteral("exclamationmark.triangle.fill"), systemOrange(),
                                               QStringLiteral("Location access is turned off")));
            button = new PillButton(QStringLiteral("gearshape.fill"), QStringLiteral("Open system settings"),
                                    TintedPillButtonStyle{systemOrange(), BrandButtonSize::small});
            // Needs neither panel nor node, so nothing is captured.
            connect(button, &QAbstractButton::clicked, this, [] { openLocationPrivacySettings(); });
            break;
        }
        // Null just for the unavailable case. For the locating button, `wideButton` sets the same
        // policy and cursor a second time, which changes nothing.
        if (button) {
            button->setObjectName(QStringLiteral("gps.permissionButton"));
            stack->addWidget(wideButton(button));
        }
        setControl(block);
    }
};

// The closing help line, which names the output variable and follows it as it is edited.
class HelpRowView final : public InspectorRowView {
public:
    HelpRowView(const InspectorRow& row, const FieldScope& scope) : InspectorRowView(row, scope) {
        m_text = noteText(gpsHelpText(scope.liveConfig().gpsOutputName), nullptr);
        m_text->setObjectName(QStringLiteral("help.") + row.key);
        setControl(m_text);
    }

    void refresh(const WorkflowStepConfig& live) override {
        const QString text = gpsHelpText(live.gpsOutputName);
        // A refresh may stem from a change to another setting, so the label is touched only when
        // the text really differs.
        if (m_text->text() != text) m_text->setText(text);
    }

private:
    QLabel* m_text = nullptr;
};

// Makes a factory for `View`. The returned view has no parent, so whoever calls the factory must
// take ownership of it.
template <class View>
InspectorViewFactory viewOf() {
    return [](const InspectorRow& row, const FieldScope& scope, WorkflowInspectorView* panel) -> InspectorRowView* {
        // Picks the constructor at compile time. `PickOnMapRowView` and `PermissionRowView` accept
        // the panel and receive it; the other two views take just row and scope. A plain `if`
        // would not compile, because both calls would have to be valid for every view.
        if constexpr (std::is_constructible_v<View, const InspectorRow&, const FieldScope&, WorkflowInspectorView*>)
            return new View(row, scope, panel);
        else
            return new View(row, scope);
    };
}

InspectorRow gpsModePicker() {
    InspectorRow row;
    row.type = InspectorRowType::segmented;
    row.key = fieldKey(&C::gpsMode);
    row.field = enumField(&C::gpsMode);
    // The argument serves only to select the overload; its value is not read.
    row.choices = inspectorChoices(WorkflowGPSMode{});
    return row;
}

} // namespace

// Lists the rows of both modes at once and leaves the choice to the `shownWhen` conditions: four
// rows belong to manual input, two to the current location, and source, name, decimals and help
// carry no condition. Latitude and longitude are text fields, not numeric ones, so that they can
// hold a `${var}` reference.
QList<InspectorRow> gpsSectionRows() {
    return {
        labeled(QStringLiteral("Source"), gpsModePicker()),
        shownWhen(isManual, labeled(QStringLiteral("Latitude"),
                                    textField(QStringLiteral("-90 \u2026 90 (or ${var})"), &C::gpsManualLatitude))),
        shownWhen(isManual, labeled(QStringLiteral("Longitude"),
                                    textField(QStringLiteral("-180 \u2026 180 (or ${var})"), &C::gpsManualLongitude))),
        shownWhen(isManual, customRow(QStringLiteral("gpsCoordinateStatus"), viewOf<CoordinateStatusRowView>())),
        shownWhen(isManual, customRow(QStringLiteral("gpsPickOnMap"), viewOf<PickOnMapRowView>())),
        shownWhen(isCurrent, customRow(QStringLiteral("gpsPermission"), viewOf<PermissionRowView>())),
        // Shown as typed in the user's locale, without a fixed number of decimals.
        shownWhen(isCurrent, labeled(QStringLiteral("Fix timeout (s)"), decimalField(QString(), &C::gpsTimeoutSec, 9))),
        labeled(QStringLiteral("Store as"), textField(QStringLiteral("variable name"), &C::gpsOutputName)),
        labeled(QStringLiteral("Decimals"), gpsPrecisionStepper()),
        customRow(QStringLiteral("gpsHelp"), viewOf<HelpRowView>()),
    };
}

GPSCoordinateStatus gpsCoordinateStatus(const QString& latitude, const QString& longitude) {
    const QString reference = QStringLiteral("${");
    // Must come before parsing, since a reference is not a number yet. One is enough: `${lat}`
    // with `abc` gives `fromVariable`, and the second text is not examined.
    if (latitude.contains(reference) || longitude.contains(reference)) return GPSCoordinateStatus::fromVariable;
    // Both must be empty. A latitude of `48.1` with an empty longitude goes on to the parser, and
    // so does a text made of blanks.
    if (latitude.isEmpty() && longitude.isEmpty()) return GPSCoordinateStatus::none;
    return parseGPSCoordinate(latitude, longitude) ? GPSCoordinateStatus::valid : GPSCoordinateStatus::invalid;
}

QString gpsHelpText(const QString& outputName) {
    // Just an empty name is replaced: it ends the sentence with `${location}.`, while `pos` ends
    // it with `${pos}.` and a name of blanks stays as typed.
    const QString name = outputName.isEmpty() ? QStringLiteral("location") : outputName;
    return QStringLiteral("Stores the coordinate as a single \"lat,lng\" string in the variable above. Feed it to a "
                          "Write Char (e.g. as a String payload) or any node via ${") +
           name + QStringLiteral("}.");
}

QString unavailableLocationNote() {
    return QStringLiteral("No position source answered on this computer, so location access can't be granted. "
                          "GPS steps on the current location fail until one is installed and running (GeoClue, "
                          "for instance); manual coordinates work.");
}

// Folds five statuses into three cards. `restricted` shares the denied card, and both kinds of
// authorization count as granted.
LocationPermissionCard locationPermissionCard(LocationAuthorizationStatus status) {
    switch (status) {
    case LocationAuthorizationStatus::notDetermined: return LocationPermissionCard::notDetermined;
    case LocationAuthorizationStatus::restricted:
    case LocationAuthorizationStatus::denied: return LocationPermissionCard::denied;
    case LocationAuthorizationStatus::authorizedAlways:
    case LocationAuthorizationStatus::authorizedWhenInUse: return LocationPermissionCard::granted;
    }
    // Reached just by a value outside the cases above; without it such a value would run off the
    // end of the function, which is undefined behaviour.
    return LocationPermissionCard::granted;
}

// Fills three members and leaves the rest of `services` alone. While `location` is null, the
// permission card shows its not-granted state and `startLocationTest` returns without doing
// anything.
void provideGPSServices(WorkflowInspectorServices& services, const LocationMapServices& map) {
    services.location = map.location;
    services.makeMapPicker = LocationMapPickerView::factory(map);
    services.makeLocationPrimer = [](std::function<void()> onAllow, std::function<void()> onSkip,
                                     QList<LocationPrimerReason> reasons) -> QWidget* {
        // The primer is returned without a parent, so the caller of this function owns it.
        return new LocationPermissionPrimerView(std::move(onAllow), std::move(onSkip), std::move(reasons));
    };
}

void startLocationTest(WorkflowInspectorView* panel, const WorkflowNode& node) {
    if (!panel) return;
    const std::shared_ptr<LocationService> location = panel->services().location;
    const std::shared_ptr<ToastCenter> toasts =
        panel->services().toasts ? panel->services().toasts : ToastCenter::shared();
    // Has to come before the flag is set: with no service there would be no answer to clear it,
    // and the card would keep showing its spinner.
    if (!location) return;
    // Set before subscribing, so that an answer delivered during `subscribe` still clears it
    // afterwards. `node` is read after this point, when the card may already have been rebuilt, so
    // it must not belong to the card; the click handler passes a local copy.
    panel->setGpsTesting(true);
    // Raises short timeouts: 0 and 0.4 both become 1, while 15 stays 15.
    const double timeout = std::max(node.config->gpsTimeoutSec, 1.0);
    const std::int64_t precision = node.config->gpsPrecision;
    QPointer<WorkflowInspectorView> weak(panel);
    // The handle is dropped on purpose: the service keeps the request until it answers, whether
    // or not the panel still exists, and the toast is the application's.
    location->requestOneShotLocation(timeout).subscribe([weak, toasts, precision](rx::Result<GPSCoordinate> result) {
        // Cleared ahead of the result check, so success and failure both bring the test button
        // back.
        if (weak) weak->setGpsTesting(false);
        if (result.hasValue())
            toasts->show(QStringLiteral("Current location: ") +
                             formatGPSCoordinate(precision, result.value().latitude, result.value().longitude),
                         QStringLiteral("location.fill"));
        else
            toasts->show(result.error().message, QStringLiteral("exclamationmark.triangle.fill"));
    });
}

// Takes the desktop name and the program lookup as arguments, so the decision itself reads neither
// the environment nor the file system.
std::optional<DesktopCommand> locationPrivacySettingsCommand(
    const QString& currentDesktop, const std::function<QString(const QString&)>& findExecutable) {
    // An unset variable gives an empty list, which matches nothing and ends in `nullopt`.
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // One matching entry is enough, compared whole and without regard to case: `ubuntu:GNOME`
    // matches through its second entry, `KDE` does not.
    const bool gnome = std::any_of(desktops.begin(), desktops.end(), [](const QString& d) {
        return d.compare(QStringLiteral("GNOME"), Qt::CaseInsensitive) == 0;
    });
    if (!gnome) return std::nullopt;
    const QString program = findExecutable(QStringLiteral("gnome-control-center"));
    if (program.isEmpty()) return std::nullopt;
    // The argument makes the settings program open at its location panel.
    return DesktopCommand{program, {QStringLiteral("location")}};
}

// Reads the environment and searches for the program on each call. Being detached, the started
// program keeps running after this application quits.
void openLocationPrivacySettings() {
    const auto command =
        locationPrivacySettingsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                                       [](const QString& name) { return QStandardPaths::findExecutable(name); });
    // Whether the settings opened is not reported, as on every platform.
    if (command) QProcess::startDetached(command->program, command->arguments);
}

} // namespace ostrel
