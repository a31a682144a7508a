#pragma once

// What a save leaves in the workspace folder when the program is killed half-way, each named with
// the program's own mark: the hidden staging folder of a bundle write or of a downloaded bundle
// (".<name>.ostrel-save-" and six letters or digits), the old bundle moved aside for a replacement
// on a file system without an atomic exchange (".<name>.ostrel-old-" and six), and the temporary
// file of an atomic write (".<file>.ostrel-save-" and six). No one else gives an item these names,
// so they are found by name and kind alone; every other item is left as it is, a user's
// "Sensor.json.backup" or ".Sensor.ostrel.old" too (what earlier versions named their staging and
// moved-aside folders, which cannot be told from the user's).
//
// Only what an earlier run of the program left is stale: an item last changed before this run
// began. One instance runs at a time, and a write of this run cleans up after itself even when it
// fails, so an older item belongs to a save that was killed; a newer one may belong to a write
// still under way (a download staged beside a workflow while the workspace renames it).
//
// Main thread.

#include "storage/SafeFileWriter.h" // isAtomicWriteLeftover, removeAtomicWriteLeftovers

#include <QString>

namespace ostrel {

// Tidies the top level of the workspace folder after a killed save of a workflow ("<name>.ostrel"
// or "<name>.json", any capitals); each of these only when it is stale:
// - a staging folder ".<name>.ostrel-save-XXXXXX" is removed (the save it belonged to never
//   finished);
// - an old copy moved aside, ".<name>.ostrel-old-XXXXXX", is removed when "<name>" is there, and put
//   back as "<name>" when it is not (the kill fell between the two moves of a replacement);
// - ".<name>.json.ostrel-save-XXXXXX", a regular file, is removed when "<name>.json" or the bundle
//   that replaced it ("<name>.ostrel") is there.
void removeSaveLeftovers(const QString& folder);

} // namespace ostrel
