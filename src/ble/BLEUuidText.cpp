/*
 * Converts between Bluetooth UUIDs and their text, and handles device address text. Parsing picks
 * the form by length and checks the characters before any conversion.
 */
#include "ble/BLEUuidText.h"

#include <QRegularExpression>

namespace ostrel {
namespace {

// True for empty text, so callers check the length first.
bool isHexDigits(const QString& text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex) return false;
    }
    return true;
}

} // namespace

QString bleUuidText(const QBluetoothUuid& uuid) {
    bool isShort = false;
    const quint16 shortValue = uuid.toUInt16(&isShort);
    // Padded to four digits: 0x2A becomes "002A". Other UUIDs take the full dashed form.
    if (isShort) return QStringLiteral("%1").arg(shortValue, 4, 16, QLatin1Char('0')).toUpper();
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QBluetoothUuid> parseBleUuid(const QString& text) {
    switch (text.size()) {
    case 4:
        if (!isHexDigits(text)) return std::nullopt;
        return QBluetoothUuid(static_cast<quint16>(text.toUInt(nullptr, 16)));
    case 8:
        if (!isHexDigits(text)) return std::nullopt;
        // "0000180D" parses to the same UUID as "180D".
        return QBluetoothUuid(static_cast<quint32>(text.toUInt(nullptr, 16)));
    case 32: {
        if (!isHexDigits(text)) return std::nullopt;
        // Puts the dashes in at 8-4-4-4-12, the form `QUuid` reads.
        const QString dashed = text.mid(0, 8) + u'-' + text.mid(8, 4) + u'-' + text.mid(12, 4) + u'-' +
                               text.mid(16, 4) + u'-' + text.mid(20);
        return QBluetoothUuid(QUuid::fromString(dashed));
    }
    case 36: {
        for (int i : {8, 13, 18, 23})
            if (text.at(i) != u'-') return std::nullopt;
        QString digits = text;
        digits.remove(u'-');
        // Four dashes leave 32 digits; one more elsewhere would leave 31 and fail.
        if (digits.size() != 32 || !isHexDigits(digits)) return std::nullopt;
        return QBluetoothUuid(QUuid::fromString(text));
    }
    default:
        return std::nullopt;
    }
}

QString normalizedAddress(const QString& mac) { return mac.toUpper(); }

// "SIM:" addresses do not match, as "S" is no hex digit.
bool isBluetoothAddress(const QString& mac) {
    static const QRegularExpression pattern(QStringLiteral("^([0-9A-Fa-f]{2}:){5}[0-9A-Fa-f]{2}$"));
    return pattern.match(mac).hasMatch();
}

} // namespace ostrel
