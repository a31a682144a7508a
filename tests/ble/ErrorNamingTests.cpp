/*
 * Pins the text that bleErrorText builds from an Error. The error's domain picks the layout: a hex
 * "ATT" prefix, a decimal "CB[n]" prefix, or the message alone. Within the two prefixed domains,
 * the code picks the name. BlueZ failures take one step more: bluezRefusal first turns an error
 * name and its words into an Error, which then goes through the same formatter. The closing tests
 * cover how BLEError and BLESimulatorError values become Errors, and how a BLEError is recovered
 * from one.
 */
#include "ble/BLEError.h"
#include "ble/BLESimulatorError.h"

#include <gtest/gtest.h>

using namespace ostrel;

TEST(BLEErrorNaming, NamesATTFailures) {
    // Decimal 14 appears as 0x0E, so ATT codes are printed in upper-case hex, padded to two
    // digits.
    EXPECT_EQ(bleErrorText(Error{attErrorDomain, 14, QStringLiteral("The peer gave up.")}),
              QStringLiteral("ATT 0x0E Unlikely Error: The peer gave up."));
    // A code without a name still shows its number, with "Unknown" where the name would stand.
    EXPECT_EQ(bleErrorText(Error{attErrorDomain, 0x80, QStringLiteral("App says no")}),
              QStringLiteral("ATT 0x80 Unknown: App says no"));
    // Two digits are a minimum width: 0x105 keeps all three and is not cut down to 0x05, which
    // would point at a different error.
    EXPECT_EQ(bleErrorText(Error{attErrorDomain, 0x105, QStringLiteral("m")}), QStringLiteral("ATT 0x105 Unknown: m"));
    // 0x11 has a name and 0x12 has none, so the pair brackets an edge of the named range. The -1
    // row makes sure a negative code gets the fallback too.
    const std::pair<int, const char*> names[] = {{0x00, "Success"}, {0x01, "Invalid Handle"}, {0x0A, "Attribute Not Found"},
                                                 {0x11, "Insufficient Resources"}, {0x12, "Unknown"}, {-1, "Unknown"}};
    for (auto [code, name] : names) EXPECT_EQ(attErrorName(code), QString::fromLatin1(name)) << code;
}

TEST(BLEErrorNaming, NamesCoreBluetoothFailures) {
    EXPECT_EQ(bleErrorText(Error{coreBluetoothErrorDomain, 7, QStringLiteral("The peripheral disconnected.")}),
              QStringLiteral("CB[7] Peripheral Disconnected: The peripheral disconnected."));
    // Core Bluetooth codes are printed in decimal with their sign, so -3 stays readable as -3.
    EXPECT_EQ(bleErrorText(Error{coreBluetoothErrorDomain, -3, QStringLiteral("m")}), QStringLiteral("CB[-3] Unknown: m"));
    // "Unknown" is the expected text for code 0 and also for codes outside the names, here 17 and
    // -1; the name alone can't tell these apart, but the number in brackets can.
    const std::pair<int, const char*> names[] = {{0, "Unknown"}, {1, "Invalid Parameters"}, {6, "Connection Timeout"},
                                                 {16, "Too Many LE Paired Devices"}, {17, "Unknown"}, {-1, "Unknown"}};
    for (auto [code, name] : names) EXPECT_EQ(coreBluetoothErrorName(code), QString::fromLatin1(name)) << code;
}

TEST(BLEErrorNaming, OtherFailuresShowTheirMessageAlone) {
    EXPECT_EQ(bleErrorText(toError(BLEError::connectTimeout)), QStringLiteral("Connection timed out"));
    EXPECT_EQ(bleErrorText(BLESimulatorError::disabled()),
              QStringLiteral("BLE simulator is off \u2014 turn it on from the workflow toolbar."));
    // A message that looks like a placeholder is shown as it is.
    EXPECT_EQ(bleErrorText(Error{attErrorDomain, 1, QStringLiteral("%1 %2")}), QStringLiteral("ATT 0x01 Invalid Handle: %1 %2"));
}

// BlueZ's refusals, as the central files them: an ATT error where BlueZ's words name one, else a
// refusal of BlueZ's own whose text shows alone (never "CB[0] Unknown:").
TEST(BLEErrorNaming, BluezRefusalsAreNamedByWhatTheyAre) {
    // One refusal: the D-Bus error name, the words that came with it, and the full text expected
    // after formatting.
    struct Case {
        const char* name;
        const char* text;
        const char* shown;
    };
    // Name and words decide together. "Read not permitted" becomes ATT 0x02 under NotPermitted but
    // stays plain under Failed, while a Failed whose words carry a hex ATT code takes its number
    // from them: "0x0e" gives code 14.
    const Case cases[] = {
        {"org.bluez.Error.Failed", "Operation failed with ATT error: 0x0e",
         "ATT 0x0E Unlikely Error: Operation failed with ATT error: 0x0e"},
        {"org.bluez.Error.Failed", "Operation failed with ATT error: 0x80", "ATT 0x80 Unknown: Operation failed with ATT error: 0x80"},
        {"org.bluez.Error.NotPermitted", "Read not permitted", "ATT 0x02 Read Not Permitted: Read not permitted"},
        {"org.bluez.Error.NotPermitted", "Write not permitted", "ATT 0x03 Write Not Permitted: Write not permitted"},
        {"org.bluez.Error.InvalidArguments", "Invalid offset", "ATT 0x07 Invalid Offset: Invalid offset"},
        // Words several ATT errors share, or BlueZ's own checks use, stay BlueZ's.
        {"org.bluez.Error.NotPermitted", "Not paired", "Not paired"},
        {"org.bluez.Error.NotAuthorized", "Operation Not Authorized", "Operation Not Authorized"},
        {"org.bluez.Error.Failed", "Read not permitted", "Read not permitted"},
        {"org.bluez.Error.InProgress", "In Progress", "In Progress"},
        // No words at all: the fallback, alone.
        {"org.bluez.Error.Failed", "", "The characteristic could not be read"},
    };
    for (const Case& c : cases) {
        // Names the failing row by its words, since every row runs through the same two checks.
        SCOPED_TRACE(c.text);
        const Error e = bluezRefusal(QString::fromLatin1(c.name), QString::fromLatin1(c.text),
                                     QStringLiteral("The characteristic could not be read"));
        // In the Core Bluetooth domain the formatter would put a "CB[n]" prefix before BlueZ's own
        // words.
        EXPECT_NE(e.domain, coreBluetoothErrorDomain);
        EXPECT_EQ(bleErrorText(e), QString::fromLatin1(c.shown));
    }
}

TEST(BLEError, CarriesItsMessageAndPosition) {
    // Rows must follow the enum's order from 0, because the loop compares each code with its row
    // number: timeout is the fifth row, so its code must be 4. Inserting or moving an enumerator
    // among these shifts the codes and fails here.
    const std::pair<BLEError, const char*> cases[] = {
        {BLEError::bluetoothNotReady, "Bluetooth is not powered on"},
        {BLEError::peripheralNotFound, "Peripheral not found"},
        {BLEError::characteristicNotFound, "Characteristic not found"},
        {BLEError::descriptorNotFound, "Descriptor not found"},
        {BLEError::timeout, "Operation timed out"},
        {BLEError::connectTimeout, "Connection timed out"},
        {BLEError::connectFailed, "Connection failed"},
        {BLEError::writeInFlight, "A without-response write is already in flight on this device"},
    };
    int position = 0;
    for (auto [error, text] : cases) {
        const Error e = toError(error);
        EXPECT_EQ(e.message, QString::fromLatin1(text));
        EXPECT_EQ(e.code, position++);
        EXPECT_EQ(e.domain, bleErrorDomain);
        // The way back from domain and code must give the same enumerator.
        EXPECT_EQ(bleErrorFromError(e), error);
    }
    // Code 1 would be peripheralNotFound in BLEError's own domain, so here the foreign domain
    // alone causes the refusal. The next two have the right domain but codes outside the enum on
    // either side.
    EXPECT_FALSE(bleErrorFromError(Error{coreBluetoothErrorDomain, 1, QString()}));
    EXPECT_FALSE(bleErrorFromError(Error{bleErrorDomain, 99, QString()}));
    EXPECT_FALSE(bleErrorFromError(Error{bleErrorDomain, -1, QString()}));
}

TEST(BLESimulatorError, DescribesTheAddress) {
    const Error e = BLESimulatorError::unknownPeripheral(QStringLiteral("SIM:nope")).toError();
    EXPECT_EQ(e.message, QStringLiteral("Simulator has no virtual device with MAC SIM:nope."));
    EXPECT_EQ(e.domain, bleSimulatorErrorDomain);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(BLESimulatorError::disabled().toError().code, 1);
}
