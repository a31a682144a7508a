#pragma once

// The application's settings: one JSON object of keys ("OstrelMac.settings.v1",
// "OstrelMac.intro.shown.v1", ...) and their values, kept in one file in the user's configuration
// folder and written whole through the checked writer (storage/SafeFileWriter.h) at every change.
// Qt's own settings file cannot be used for this: QSettings reports no failure at its last flush,
// so a full disk could leave a cut file in place of the user's settings.
//
// Settings stored before in Qt's INI file ("<organization>/<application>.conf") still read: while
// the JSON file has never existed, reads come from there, and the first change writes them all into
// the JSON file together with the new value. A JSON file moved aside as damaged leaves the defaults
// in its place, never the INI file's older values.
//
// What was read is kept and read again only when another file is at the path (replaced, written
// or touched since), so a read costs a look at the file, not a parse of it.
//
// QSettings made with no file name reads and writes this same file (its default format is this
// one once the application object exists), so no value has a second file; what it writes is read
// again at the next read. Changes are made on the GUI thread.

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace ostrel {

// Sets `key` to `value` and writes the settings file whole; nothing on success, else the system's
// reason ("No space left on device"). On a failure the file on disk and every value in it stay as
// they were.
//
// A settings file that cannot be read as one (not JSON, not an object, nested deeper than any
// setting, larger than any settings file) is moved aside as it is found, under a name of its own
// ("OstrelMac.json.damaged", "-2", ...), the user is told (storage/DamagedState.h), and the
// settings start again from their defaults. Temporary files that a save killed half-way left
// beside it are removed at the first read of a run.
//
// A change that cannot be written is also told to the user (takeSettingsSaveFailure), once for
// failures in a row of one reason: a save that succeeds, or another reason, makes the next one new.
std::optional<QString> storeSetting(const QString& key, const QVariant& value);

// The failure to save a change not yet shown to the user ("The change could not be written to
// “…/OstrelMac.json”: File too large. …"), handed out once.
std::optional<QString> takeSettingsSaveFailure();

// Called, on the thread that saved, after each failure to be told; an empty function removes it.
void setSettingsSaveFailureListener(std::function<void()> listener);

// While changes to the settings are not being saved (from the first failure until a change is
// saved again), the notice the window keeps up for as long as that lasts ("Settings are not being
// saved: “…/OstrelMac.json” cannot be written (File too large). …"); none while they are saved.
std::optional<QString> settingsNotBeingSaved();

// Called, on the thread that saved, each time settingsNotBeingSaved changes; an empty function
// removes it.
void setSettingsSaveStateListener(std::function<void()> listener);

// The value stored under `key`; none when there is none. Values read back as the JSON kinds they
// were written as: a bool, a number, text (dates as ISO 8601 text, which QVariant::toDateTime
// reads), a list or a map.
std::optional<QVariant> readSetting(const QString& key);

// `value` as the settings file holds it, on one line; none as for storeSetting.
std::optional<QByteArray> settingAsJson(const QVariant& value);

// The settings file's path, and that of the INI file it carries over.
QString settingsFilePath();
QString formerSettingsFilePath();

} // namespace ostrel
