#pragma once

// The GPS step's settings: where the coordinate comes from, the manual coordinate with its
// status line and "Pick on Map", the location permission card with the one action that fits the
// status (explain and ask, test a fix, or open the desktop's privacy settings), the fix timeout,
// the output variable, the decimals and the help line.
//
// The rows follow the inspector's rules: which branch shows is decided by `gpsMode`, the
// permission card by the location service's status and the panel's test flag (both part of the
// panel's structure, so a change rebuilds the card); the status line and the help line follow
// the live texts in place.
//
// A test fix is held by the location service, not by the panel: closing the panel does not
// cancel it, its toast still shows, and its answer reaches the panel only if it still exists.
// GUI thread only.

#include "ui/inspector/InspectorRow.h"
#include "ui/inspector/LocationMapPickerView.h"
#include "workflow/executor/LocationService.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ostrel {

class WorkflowInspectorView;
struct WorkflowInspectorServices;

// The rows themselves are `gpsSectionRows()` (WorkflowStepForm.h), the GPS step's form in the outside steps' table.

// Gives an inspector what the GPS editor needs: `map.location` as its location service, and the
// map picker and the location primer as the contents of its two sheets.
void provideGPSServices(WorkflowInspectorServices& services, const LocationMapServices& map);

// What the line under the manual coordinate says.
enum class GPSCoordinateStatus {
    none,         // both texts empty
    fromVariable, // a text holds "${": resolved at run time
    invalid,
    valid,
};
// Reads the texts as typed (untrimmed) for "${"; the parser trims blanks itself.
GPSCoordinateStatus gpsCoordinateStatus(const QString& latitude, const QString& longitude);

// "Stores the coordinate as a single "lat,lng" string … ${<name>}.", "location" for an empty name.
QString gpsHelpText(const QString& outputName);

// Why access can't be granted when location is unavailable on this computer.
QString unavailableLocationNote();

enum class LocationPermissionCard { notDetermined, denied, granted };
LocationPermissionCard locationPermissionCard(LocationAuthorizationStatus status);

// Tests a position fix for `node` (timeout at least 1 s, the node's decimals) and shows the
// result as a toast. The panel's test flag is set now and cleared when the answer arrives.
void startLocationTest(WorkflowInspectorView* panel, const WorkflowNode& node);

// The program that opens the desktop's location privacy settings, when the desktop has one.
struct DesktopCommand {
    QString program;
    QStringList arguments;
    friend bool operator==(const DesktopCommand&, const DesktopCommand&) = default;
};
// `currentDesktop` as in XDG_CURRENT_DESKTOP (a colon-separated list); `findExecutable` answers
// a program's path or an empty text.
std::optional<DesktopCommand> locationPrivacySettingsCommand(
    const QString& currentDesktop, const std::function<QString(const QString&)>& findExecutable);
// Starts that program for this desktop, detached; nothing when there is none.
void openLocationPrivacySettings();

} // namespace ostrel
