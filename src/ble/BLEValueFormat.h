#pragma once

// The formats in which characteristic and descriptor values are shown and entered, and the
// conversions between bytes and text. Pure functions, callable on any thread; every number is
// written and read independently of the user's locale.

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace ostrel {

// In picker order.
enum class BLEValueFormat { hex, utf8, ascii, uint8, int8, uint16, int16, uint32, int32, float32, float64 };

QString toRaw(BLEValueFormat format);
std::optional<BLEValueFormat> bleValueFormatFromRaw(const QString& raw);
// "Hex", "UTF-8", "ASCII", "UInt8", ... as pickers and summaries show them.
QString displayName(BLEValueFormat format);
const QList<BLEValueFormat>& allBLEValueFormats();
// Whether the format spans several bytes, so that a byte order applies to it.
bool hasByteOrder(BLEValueFormat format);

// little: the first byte is the least significant.
enum class BLEEndian { little, big };

QString toRaw(BLEEndian endian);
std::optional<BLEEndian> bleEndianFromRaw(const QString& raw);
const QList<BLEEndian>& allBLEEndians();

// The dash shown when a value is too short for its format (U+2014).
inline const QString valueTooShortText = QStringLiteral("\u2014");

// The value as display text; never fails (see the format list for the "—" cases).
QString formatValue(const QByteArray& bytes, BLEValueFormat format, BLEEndian endian);

// "0x " followed by each byte as two upper-case hex digits, joined with single blanks ("0x " for
// no bytes): how every screen and the run log show bytes.
inline QString hexText(const QByteArray& bytes) { return formatValue(bytes, BLEValueFormat::hex, BLEEndian::little); }

// Hex text into bytes; tolerant of separators and a leading "0x", never fails.
QByteArray parseHexString(const QString& text);

// The text's UTF-8 bytes exactly: no terminator, no normalisation.
QByteArray utf8Data(const QString& text);

// One character per byte: the byte itself for 0x20..0x7E, "." for every other byte.
QList<QChar> asciiCharacters(const QByteArray& bytes);

// Each byte as two upper-case hex digits ("%02X"), in order.
QStringList hexByteStrings(const QByteArray& bytes);

// Fixed-width readers from the first byte; no value when the buffer is too short.
std::optional<std::uint16_t> readUInt16(const QByteArray& bytes, bool bigEndian);
std::optional<std::uint32_t> readUInt32(const QByteArray& bytes, bool bigEndian);
std::optional<std::uint64_t> readUInt64(const QByteArray& bytes, bool bigEndian);

// Shortest text that reads back as the same value; "nan", "inf", "-inf"; whole values keep one
// fractional zero ("1.0").
QString formatFloat(float value);
QString formatDouble(double value);

} // namespace ostrel
