/*
 * Builds `Error` values for Bluetooth failures and turns them back into enum cases or display
 * text. Domain and code identify a failure only together, because the domains reuse the same small
 * numbers: 6 is a failed connection in the layer's own domain, an unsupported request in ATT and a
 * connection timeout in CoreBluetooth. The domain `bluezRefusal` picks therefore decides whether
 * `bleErrorText` later puts a protocol name before the message.
 */
#include "ble/BLEError.h"

#include <QRegularExpression>

#include <array>

namespace ostrel {

QString message(BLEError error) {
    switch (error) {
    case BLEError::bluetoothNotReady: return QStringLiteral("Bluetooth is not powered on");
    case BLEError::peripheralNotFound: return QStringLiteral("Peripheral not found");
    case BLEError::characteristicNotFound: return QStringLiteral("Characteristic not found");
    case BLEError::descriptorNotFound: return QStringLiteral("Descriptor not found");
    case BLEError::timeout: return QStringLiteral("Operation timed out");
    case BLEError::connectTimeout: return QStringLiteral("Connection timed out");
    case BLEError::connectFailed: return QStringLiteral("Connection failed");
    case BLEError::writeInFlight: return QStringLiteral("A without-response write is already in flight on this device");
    case BLEError::superseded: return QStringLiteral("Replaced by a newer request of the same kind");
    case BLEError::invalidServiceUuid:
        return QStringLiteral("Service UUID is not valid: use 4, 8 or 32 hexadecimal digits or the 36-character form");
    case BLEError::adapterNotFound: return QStringLiteral("No Bluetooth adapter found");
    }
    // Reached only by a value outside the enum. Leaving out a `default` lets compilers warn when a
    // new case has no message.
    return {};
}

Error toError(BLEError error) {
    return Error{bleErrorDomain, static_cast<int>(error), message(error)};
}

std::optional<BLEError> bleErrorFromError(const Error& error) {
    if (error.domain != bleErrorDomain) return std::nullopt;
    // The upper bound is the last case by name, so a case added after `adapterNotFound` must
    // replace it here or its errors will not be recognised.
    if (error.code < 0 || error.code > static_cast<int>(BLEError::adapterNotFound)) return std::nullopt;
    return static_cast<BLEError>(error.code);
}

QString attErrorName(int code) {
    // The position is the ATT code, 0x00 to 0x11, so entries must stay in order and without gaps.
    static const std::array<const char*, 0x12> names = {
        "Success",
        "Invalid Handle",
        "Read Not Permitted",
        "Write Not Permitted",
        "Invalid PDU",
        "Insufficient Authentication",
        "Request Not Supported",
        "Invalid Offset",
        "Insufficient Authorization",
        "Prepare Queue Full",
        "Attribute Not Found",
        "Attribute Not Long",
        "Insufficient Encryption Key Size",
        "Invalid Attribute Value Length",
        "Unlikely Error",
        "Insufficient Encryption",
        "Unsupported Group Type",
        "Insufficient Resources",
    };
    if (code < 0 || code >= static_cast<int>(names.size())) return QStringLiteral("Unknown");
    return QString::fromLatin1(names[static_cast<std::size_t>(code)]);
}

QString coreBluetoothErrorName(int code) {
    // The empty first slot makes positions equal codes; the check below starts at 1 so that the
    // null pointer is never read and code 0 gives "Unknown".
    static const std::array<const char*, 17> names = {
        nullptr,
        "Invalid Parameters",
        "Invalid Handle",
        "Not Connected",
        "Out of Space",
        "Operation Cancelled",
        "Connection Timeout",
        "Peripheral Disconnected",
        "UUID Not Allowed",
        "Already Advertising",
        "Connection Failed",
        "Connection Limit Reached",
        "Unknown Device",
        "Operation Not Supported",
        "Peer Removed Pairing Information",
        "Encryption Timed Out",
        "Too Many LE Paired Devices",
    };
    if (code < 1 || code >= static_cast<int>(names.size())) return QStringLiteral("Unknown");
    return QString::fromLatin1(names[static_cast<std::size_t>(code)]);
}

Error bluezRefusal(const QString& errorName, const QString& text, const QString& fallback) {
    // The fallback serves only as the message. The matching below looks at `text`, so a caller's
    // wording can't be mistaken for an ATT error.
    const QString message = text.isEmpty() ? fallback : text;
    // BlueZ words an ATT error it has no name of its own for with the code itself.
    static const QRegularExpression attCode(QStringLiteral("ATT error: 0x([0-9A-Fa-f]{1,2})\\b"));
    // For "Operation failed with ATT error: 0x0e" the captured "0e" becomes code 14, later shown
    // as "ATT 0x0E Unlikely Error". The word boundary rejects longer numbers such as 0x0e1 instead
    // of cutting them to two digits.
    if (const QRegularExpressionMatch m = attCode.match(text); m.hasMatch())
        return Error{attErrorDomain, m.captured(1).toInt(nullptr, 16), message};
    // The ATT errors BlueZ turns into words of their own; words shared by several ATT errors
    // ("Not paired") or also used for BlueZ's own checks stay BlueZ's.
    struct Named {
        const char* name;
        const char* text;
        int code;
    };
    static constexpr Named named[] = {
        {"org.bluez.Error.NotPermitted", "Read not permitted", 0x02},
        {"org.bluez.Error.NotPermitted", "Write not permitted", 0x03},
        {"org.bluez.Error.InvalidArguments", "Invalid offset", 0x07},
        {"org.bluez.Error.InvalidArguments", "Invalid Length", 0x0D},
    };
    // Error name and text must both match exactly, capitals included; "Read not permitted" under
    // another error name falls through to the BlueZ domain.
    for (const Named& n : named)
        if (errorName == QLatin1String(n.name) && text == QLatin1String(n.text)) return Error{attErrorDomain, n.code, message};
    return Error{bluezErrorDomain, 0, message};
}

QString bleErrorText(const Error& error) {
    // Passing all the values to one `arg` call fills the markers in a single pass, so a "%1"
    // inside the platform's message stays as it is. Padding to two digits turns code 10 into "0A".
    if (error.domain == attErrorDomain) {
        // "%02X" of the code as the platform writes it: negative codes show their 32-bit pattern.
        return QStringLiteral("ATT 0x%1 %2: %3")
            .arg(QString::number(static_cast<unsigned>(error.code), 16).toUpper().rightJustified(2, u'0'),
                 attErrorName(error.code), error.message);
    }
    if (error.domain == coreBluetoothErrorDomain) {
        return QStringLiteral("CB[%1] %2: %3")
            .arg(QString::number(error.code), coreBluetoothErrorName(error.code), error.message);
    }
    // The layer's own errors and BlueZ's remaining refusals end here, since their messages already
    // say what happened.
    return error.message;
}

} // namespace ostrel
