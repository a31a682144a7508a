#pragma once

// What assistive technology reads of the log. Each row is an item of the list, named by what it
// shows, whose actions are its controls: copying the characteristic's UUID and the bytes, and the
// resend of a write. The controls as widgets are there only for the row under the pointer.

class QAccessibleInterface;
class QObject;
class QString;

namespace ostrel {

class ActivityList;
class ActivityRow;

// The factory Qt asks for the activity list's interface: null for any other object.
QAccessibleInterface* activityListAccessible(const QString& key, QObject* object);
// A new interface for `row` of `list`, valid while the list shows the row.
QAccessibleInterface* makeActivityRowAccessible(ActivityList* list, ActivityRow* row);

} // namespace ostrel
