/*
 * Sorts a peripheral into a kind by comparing its advertised service UUIDs, then its name, with
 * fixed tables. The service tables are tried first and the name is lower-cased only when none of
 * them matched. The first table with a hit decides, so the order of the tests is part of the
 * result. Nothing is stored between calls.
 */
#include "ble/DeviceKind.h"

#include <initializer_list>

namespace ostrel {

namespace {

using List = std::initializer_list<const char*>;

// The braces initialise each list directly, which keeps the array behind it alive as long as the
// list itself. A list returned from a function would point at an array already gone.
const List audioServices = {"183B", "1843", "1844", "184E", "184F"};
const List healthServices = {"180D", "1816", "1818", "1826", "181B", "181D", "1822"};
const List humanInterfaceServices = {"1812"};
const List beaconServices = {"1803", "1802", "1821", "FEAA"};

const List audioNames = {"airpods",   "beats",    "bose",     "jabra",     "jbl",       "sennheiser",
                         "sony wh",   "sony wf",  "wh-",      "wf-",       "wm-",       "galaxy buds",
                         "pixel buds", "powerbeats", "buds",  "headset",   "headphone", "earphone",
                         "earbuds",   "tws",      "neckband", "soundcore", "soundlink"};
const List phoneNames = {"iphone", "galaxy s", "galaxy a", "pixel", "oneplus", "xiaomi", "huawei",
                         "redmi",  "poco",     "vivo",     "oppo",  "realme",  "nokia"};
const List watchNames = {"apple watch", "galaxy watch", "fitbit", "garmin",     "amazfit",
                         "mi band",     "mi smart band", "polar", "suunto",     "fenix",
                         "forerunner",  "vivosmart",    "vivofit", "versa",     "sense"};
const List computerNames = {"macbook", "surface", "thinkpad", "laptop",   "ipad", "tablet",
                            "imac",    "lenovo",  "dell xps", "asus",     "acer"};
const List inputNames = {"keyboard",       "mouse",          "trackpad",   "magic keyboard",
                         "magic mouse",    "magic trackpad", "gamepad",    "controller",
                         "joystick",       "dualshock",      "dualsense"};
const List healthNames = {"hr sensor", "heart rate", "cadence",       "wahoo", "tickr", "cycling",
                          "speed sensor", "power meter", "scale", "balance board", "tempe"};

// True when one of `uuids` equals an entry in its short or its long form, in any letter case. For
// "180D" both "180d" and "0000180d-0000-1000-8000-00805f9b34fb" match. Whole texts are compared,
// so a UUID in braces does not.
bool advertisesAny(const QStringList& uuids, const List& services) {
    for (const char* entry : services) {
        const QString shortForm = QString::fromLatin1(entry).toUpper().rightJustified(4, u'0');
        const QString longForm = QStringLiteral("0000") + shortForm + QStringLiteral("-0000-1000-8000-00805F9B34FB");
        for (const QString& uuid : uuids) {
            const QString upper = uuid.toUpper();
            if (upper == shortForm || upper == longForm) return true;
        }
    }
    return false;
}

// Plain substring search, case-sensitive: the caller lower-cases the name and the entries must be
// written in lower case. An empty name matches nothing.
bool nameContainsAny(const QString& lowerName, const List& names) {
    for (const char* entry : names)
        if (lowerName.contains(QLatin1String(entry))) return true;
    return false;
}

} // namespace

DeviceKind inferDeviceKind(const QString& name, const QStringList& serviceUUIDs) {
    // A device advertising both 184E and 1812 is audio, because this test comes before the one for
    // input.
    if (advertisesAny(serviceUUIDs, audioServices)) return DeviceKind::audio;
    if (advertisesAny(serviceUUIDs, healthServices)) return DeviceKind::health;
    if (advertisesAny(serviceUUIDs, humanInterfaceServices)) return DeviceKind::input;
    if (advertisesAny(serviceUUIDs, beaconServices)) return DeviceKind::beacon;
    const QString lower = name.toLower();
    // Audio comes before phone because the names overlap: "Pixel Buds" also contains the phone
    // entry "pixel".
    if (nameContainsAny(lower, audioNames)) return DeviceKind::audio;
    if (nameContainsAny(lower, phoneNames)) return DeviceKind::phone;
    if (nameContainsAny(lower, watchNames)) return DeviceKind::watch;
    if (nameContainsAny(lower, computerNames)) return DeviceKind::computer;
    if (nameContainsAny(lower, inputNames)) return DeviceKind::input;
    if (nameContainsAny(lower, healthNames)) return DeviceKind::health;
    return DeviceKind::other;
}

} // namespace ostrel
