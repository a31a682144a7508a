/*
 * Finds display names for GATT UUIDs in two constant tables, one for services and one for
 * characteristics. A lookup first turns the UUID text into a key with `gattNameKey`, then searches
 * the table of its sort. Both tables are built on first use and only read afterwards. The keys
 * written in them must have exactly the form `gattNameKey` produces, or the entry is never found.
 */
#include "ble/GattNames.h"


namespace ostrel {

namespace {

// Both pointers refer to string literals; `tableOf` copies the text into QStrings.
struct Entry {
    const char* key;
    const char* name;
};

// Reserving room for all entries first avoids rehashing while they are inserted. If a key is
// listed twice, the later name replaces the earlier one.
QHash<QString, QString> tableOf(std::initializer_list<Entry> entries) {
    QHash<QString, QString> table;
    table.reserve(static_cast<qsizetype>(entries.size()));
    for (const Entry& e : entries) table.insert(QString::fromLatin1(e.key), QString::fromUtf8(e.name));
    return table;
}

} // namespace

// The local static is initialised once, even when several threads make the first call together.
// The returned reference stays valid until the program's statics are destroyed.
const QHash<QString, QString>& knownServiceNames() {
    // Keys must be upper case: four digits for a UUID on the Bluetooth base, all 36 characters for
    // others such as the Nordic UART one. A long-form key on the base would never match, since
    // lookups shorten it first.
    static const QHash<QString, QString> names = tableOf({
        {"1800", "Generic Access"},
        {"1801", "Generic Attribute"},
        {"1802", "Immediate Alert"},
        {"1803", "Link Loss"},
        {"1804", "Tx Power"},
        {"1805", "Current Time"},
        {"1806", "Reference Time Update"},
        {"1807", "Next DST Change"},
        {"1808", "Glucose"},
        {"1809", "Health Thermometer"},
        {"180A", "Device Information"},
        {"180D", "Heart Rate"},
        {"180E", "Phone Alert Status"},
        {"180F", "Battery"},
        {"1810", "Blood Pressure"},
        {"1811", "Alert Notification"},
        {"1812", "Human Interface Device"},
        {"1813", "Scan Parameters"},
        {"1814", "Running Speed & Cadence"},
        {"1815", "Automation IO"},
        {"1816", "Cycling Speed & Cadence"},
        {"1818", "Cycling Power"},
        {"1819", "Location & Navigation"},
        {"181A", "Environmental Sensing"},
        {"181B", "Body Composition"},
        {"181C", "User Data"},
        {"181D", "Weight Scale"},
        {"181E", "Bond Management"},
        {"181F", "Continuous Glucose Monitoring"},
        {"1820", "Internet Protocol Support"},
        {"1821", "Indoor Positioning"},
        {"1822", "Pulse Oximeter"},
        {"1823", "HTTP Proxy"},
        {"1824", "Transport Discovery"},
        {"1825", "Object Transfer"},
        {"1826", "Fitness Machine"},
        {"1827", "Mesh Provisioning"},
        {"1828", "Mesh Proxy"},
        {"1829", "Reconnection Configuration"},
        {"FFF0", "Custom Service (FFF0)"},
        {"FFF1", "Custom Service (FFF1)"},
        {"FFE0", "HM-10 Serial (FFE0)"},
        {"FFE5", "Custom Service (FFE5)"},
        {"FE00", "Custom Service (FE00)"},
        {"FD00", "Custom Service (FD00)"},
        {"6E400001-B5A3-F393-E0A9-E50E24DCCA9E", "Nordic UART"},
    });
    return names;
}

// Kept apart from the service table, so a service UUID such as "180F" has no name here. Built and
// shared in the same way.
const QHash<QString, QString>& knownCharacteristicNames() {
    static const QHash<QString, QString> names = tableOf({
        {"2A00", "Device Name"},
        {"2A01", "Appearance"},
        {"2A02", "Peripheral Privacy Flag"},
        {"2A03", "Reconnection Address"},
        {"2A04", "Peripheral Preferred Connection Parameters"},
        {"2A05", "Service Changed"},
        {"2A23", "System ID"},
        {"2A24", "Model Number"},
        {"2A25", "Serial Number"},
        {"2A26", "Firmware Revision"},
        {"2A27", "Hardware Revision"},
        {"2A28", "Software Revision"},
        {"2A29", "Manufacturer Name"},
        {"2A2A", "IEEE Regulatory Certification"},
        {"2A50", "PnP ID"},
        {"2A19", "Battery Level"},
        {"2A2B", "Current Time"},
        {"2A0F", "Local Time Information"},
        {"2A14", "Reference Time Information"},
        {"2A37", "Heart Rate Measurement"},
        {"2A38", "Body Sensor Location"},
        {"2A39", "Heart Rate Control Point"},
        {"2A35", "Blood Pressure Measurement"},
        {"2A36", "Intermediate Cuff Pressure"},
        {"2A49", "Blood Pressure Feature"},
        {"2A1C", "Temperature Measurement"},
        {"2A1D", "Temperature Type"},
        {"2A1E", "Intermediate Temperature"},
        {"2A21", "Measurement Interval"},
        {"2A6E", "Temperature"},
        {"2A6F", "Humidity"},
        {"2A76", "UV Index"},
    });
    return names;
}

// Never fails: text that is not a full UUID on the Bluetooth base comes back upper-cased and
// otherwise unchanged. So "2a19" gives "2A19", and empty text stays empty.
QString gattNameKey(const QString& uuid) {
    // "0000XXXX-0000-1000-8000-00805F9B34FB", checked by hand so any thread may call this.
    static constexpr QLatin1StringView baseTail("-0000-1000-8000-00805F9B34FB");
    const QString upper = uuid.toUpper();
    // The length check makes the fixed positions below valid: 4 zeros, 4 digits and a tail of 28
    // characters make 36. A UUID beginning "0001" is kept whole, because four digits could not
    // represent it.
    if (upper.size() != 36 || !upper.startsWith(QLatin1StringView("0000")) || !upper.endsWith(baseTail)) return upper;
    // Prefix and tail are already checked, leaving characters 4 to 7. Upper-casing came first, so
    // testing A to F is enough.
    for (qsizetype i = 4; i < 8; ++i) {
        const char16_t c = upper[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return upper;
    }
    return upper.mid(4, 4);
}

// Accepts short or long text in any letter case. `constFind` adds nothing to the shared table,
// unlike the non-const `operator[]`, and the name is returned by value.
std::optional<QString> serviceName(const QString& uuid) {
    const auto& names = knownServiceNames();
    auto it = names.constFind(gattNameKey(uuid));
    if (it == names.constEnd()) return std::nullopt;
    return *it;
}

// Same lookup against the characteristic table: "2a19" gives "Battery Level", while the service
// "180F" gives none.
std::optional<QString> characteristicName(const QString& uuid) {
    const auto& names = knownCharacteristicNames();
    auto it = names.constFind(gattNameKey(uuid));
    if (it == names.constEnd()) return std::nullopt;
    return *it;
}

} // namespace ostrel
