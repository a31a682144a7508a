/*
 * Turns raw bytes into display text in a chosen format, and turns hex or plain text back into
 * bytes. One constant table holds the raw and display names of the formats and also sets the order
 * of the format list. Multi-byte numbers go through a single unsigned reader that settles the byte
 * order; the signed and floating-point formats then reinterpret the bits it returns. Bytes that
 * are too few or cannot be decoded give the dash text instead of an error.
 */
#include "ble/BLEValueFormat.h"

#include <QStringDecoder>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace ostrel {

namespace {

struct FormatInfo {
    BLEValueFormat format;
    const char* raw;
    const char* displayName;
};

// The rows must stand in the order of the enumerators, because infoOf uses the enumerator's number
// as the index: uint16 is 5, so it must be the sixth row. A new format needs its row at the
// matching position.
constexpr FormatInfo formatInfos[] = {
    {BLEValueFormat::hex, "hex", "Hex"},          {BLEValueFormat::utf8, "utf8", "UTF-8"},
    {BLEValueFormat::ascii, "ascii", "ASCII"},    {BLEValueFormat::uint8, "uint8", "UInt8"},
    {BLEValueFormat::int8, "int8", "Int8"},       {BLEValueFormat::uint16, "uint16", "UInt16"},
    {BLEValueFormat::int16, "int16", "Int16"},    {BLEValueFormat::uint32, "uint32", "UInt32"},
    {BLEValueFormat::int32, "int32", "Int32"},    {BLEValueFormat::float32, "float32", "Float32"},
    {BLEValueFormat::float64, "float64", "Float64"},
};

// The index is not checked, so the format must be a declared enumerator.
const FormatInfo& infoOf(BLEValueFormat format) {
    return formatInfos[static_cast<std::size_t>(format)];
}

// Takes the first sizeof(U) bytes and ignores any after them. Bytes are shifted in from the most
// significant down, so the result does not depend on the machine's own byte order: 34 12 read as
// little-endian takes index 1, then 0, giving 0x12 and then 0x1234.
template <class U>
std::optional<U> readUnsigned(const QByteArray& bytes, bool bigEndian) {
    constexpr qsizetype width = sizeof(U);
    if (bytes.size() < width) return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    U value = 0;
    for (qsizetype i = 0; i < width; ++i) {
        const qsizetype index = bigEndian ? i : width - 1 - i;
        // For a 16-bit U the shift is done in int, so the cast brings the result back to the width
        // of U.
        value = static_cast<U>((value << 8) | data[index]);
    }
    return value;
}

// Shortest round-trip text from the C++ library, which never looks at the locale.
template <class F>
QString shortestText(F value) {
    // NaN and infinity must leave here: their text has neither "." nor "e", so the last step would
    // turn "inf" into "inf.0".
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    if (ec != std::errc()) return QStringLiteral("nan");
    // to_chars writes no terminator, so the length comes from its end pointer. 1.0 arrives as "1"
    // and becomes "1.0" below, while 1e+20 already has an "e" and stays as it is.
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    QString result = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    // A whole value keeps one fractional zero so it reads as a floating-point number.
    if (text.find_first_of(".e") == std::string_view::npos) result += QStringLiteral(".0");
    return result;
}

QString decodeUtf8(const QByteArray& bytes) {
    // An empty value is an empty text here, whereas ASCII and the number formats show the dash for
    // it.
    if (bytes.isEmpty()) return QString();
    // Keep a leading byte-order mark as the character it is: the value is shown as received.
    // Stateless, so a character cut off at the end counts as invalid instead of being held back.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // The error flag is read only after the result has been converted to a QString, since that is
    // when the decoding runs. One invalid sequence rejects the whole value.
    if (decoder.hasError()) return valueTooShortText;
    // Zero characters are dropped wherever they stand, so 41 00 00 shows as "A".
    text.remove(QChar(u'\0'));
    return text;
}

constexpr char hexDigits[] = "0123456789ABCDEF";

// Digit values of '0'-'9', 'a'-'f' and 'A'-'F'; -1 for every other ASCII character.
constexpr auto hexTable = [] {
    std::array<signed char, 128> table{};
    for (auto& v : table) v = -1;
    for (int i = 0; i < 10; ++i) table[static_cast<std::size_t>('0' + i)] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
        table[static_cast<std::size_t>('a' + i)] = static_cast<signed char>(10 + i);
        table[static_cast<std::size_t>('A' + i)] = static_cast<signed char>(10 + i);
    }
    return table;
}();

// The bound keeps the index inside the 128 entries; characters beyond ASCII count as no digit.
inline int hexValue(char16_t c) {
    return c < 128 ? hexTable[c] : -1;
}

} // namespace

QString toRaw(BLEValueFormat format) {
    return QString::fromLatin1(infoOf(format).raw);
}

std::optional<BLEValueFormat> bleValueFormatFromRaw(const QString& raw) {
    for (const auto& info : formatInfos)
        if (raw == QLatin1String(info.raw)) return info.format;
    return std::nullopt;
}

QString displayName(BLEValueFormat format) {
    return QString::fromLatin1(infoOf(format).displayName);
}

// The other formats either use a single byte or show the bytes in the order received, so the byte
// order changes nothing for them.
bool hasByteOrder(BLEValueFormat format) {
    switch (format) {
    case BLEValueFormat::uint16:
    case BLEValueFormat::int16:
    case BLEValueFormat::uint32:
    case BLEValueFormat::int32:
    case BLEValueFormat::float32:
    case BLEValueFormat::float64: return true;
    default: return false;
    }
}

const QList<BLEValueFormat>& allBLEValueFormats() {
    // Built once, on the first call, from the same table the names come from, so the returned
    // reference stays valid for later calls.
    static const QList<BLEValueFormat> all = [] {
        QList<BLEValueFormat> list;
        for (const auto& info : formatInfos) list.append(info.format);
        return list;
    }();
    return all;
}

QString toRaw(BLEEndian endian) {
    return endian == BLEEndian::big ? QStringLiteral("big") : QStringLiteral("little");
}

std::optional<BLEEndian> bleEndianFromRaw(const QString& raw) {
    if (raw == u"little") return BLEEndian::little;
    if (raw == u"big") return BLEEndian::big;
    return std::nullopt;
}

const QList<BLEEndian>& allBLEEndians() {
    static const QList<BLEEndian> all = {BLEEndian::little, BLEEndian::big};
    return all;
}

QString formatFloat(float value) {
    return shortestText(value);
}

QString formatDouble(double value) {
    return shortestText(value);
}

QString formatValue(const QByteArray& bytes, BLEValueFormat format, BLEEndian endian) {
    const bool big = endian == BLEEndian::big;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    switch (format) {
    case BLEValueFormat::hex: {
        // "0x " then "XX" per byte with single spaces between: written in place, one allocation.
        const qsizetype n = bytes.size();
        // Three characters for the prefix, then two per byte and a blank between bytes: 2 bytes
        // need 3 + 6 - 1 = 8, as in "0x 01 AB". The loop must fill exactly this many, since the
        // text starts uninitialized.
        QString text(n == 0 ? 3 : 3 + 3 * n - 1, Qt::Uninitialized);
        QChar* out = text.data();
        *out++ = u'0';
        *out++ = u'x';
        *out++ = u' ';
        for (qsizetype i = 0; i < n; ++i) {
            if (i > 0) *out++ = u' ';
            *out++ = QChar(hexDigits[data[i] >> 4]);
            *out++ = QChar(hexDigits[data[i] & 0x0F]);
        }
        return text;
    }
    case BLEValueFormat::utf8: return decodeUtf8(bytes);
    case BLEValueFormat::ascii: {
        if (bytes.isEmpty()) return valueTooShortText;
        QString text(bytes.size(), Qt::Uninitialized);
        QChar* out = text.data();
        for (qsizetype i = 0; i < bytes.size(); ++i)
            out[i] = (data[i] >= 0x20 && data[i] <= 0x7E) ? QChar(data[i]) : QChar(u'.');
        return text;
    }
    case BLEValueFormat::uint8:
        if (bytes.isEmpty()) return valueTooShortText;
        return QString::number(data[0]);
    case BLEValueFormat::int8:
        if (bytes.isEmpty()) return valueTooShortText;
        // The same byte read as signed: FF gives 255 as uint8 and -1 here.
        return QString::number(static_cast<std::int8_t>(data[0]));
    case BLEValueFormat::uint16:
        if (auto v = readUInt16(bytes, big)) return QString::number(*v);
        return valueTooShortText;
    case BLEValueFormat::int16:
        // The byte order is settled on the unsigned value first, and the cast then gives the sign:
        // 0xFFFE becomes -2.
        if (auto v = readUInt16(bytes, big)) return QString::number(static_cast<std::int16_t>(*v));
        return valueTooShortText;
    case BLEValueFormat::uint32:
        if (auto v = readUInt32(bytes, big)) return QString::number(*v);
        return valueTooShortText;
    case BLEValueFormat::int32:
        if (auto v = readUInt32(bytes, big)) return QString::number(static_cast<std::int32_t>(*v));
        return valueTooShortText;
    case BLEValueFormat::float32:
        // bit_cast keeps the bit pattern, where a plain conversion would keep the number:
        // 0x3F800000 shows as "1.0".
        if (auto v = readUInt32(bytes, big)) return formatFloat(std::bit_cast<float>(*v));
        return valueTooShortText;
    case BLEValueFormat::float64:
        if (auto v = readUInt64(bytes, big)) return formatDouble(std::bit_cast<double>(*v));
        return valueTooShortText;
    }
    return valueTooShortText;
}

QByteArray parseHexString(const QString& text) {
    QStringView rest = QStringView(text).trimmed();
    // The prefix has to go before counting, or its "0" would be taken as a digit.
    if (rest.startsWith(u"0x") || rest.startsWith(u"0X")) rest = rest.mid(2);

    const char16_t* begin = rest.utf16();
    const char16_t* end = begin + rest.size();
    // The first pass only counts digits to size the result. Both passes must accept the same
    // characters, or the second would write past the array or leave bytes unset.
    qsizetype digits = 0;
    for (const char16_t* p = begin; p != end; ++p)
        if (hexValue(*p) >= 0) ++digits;

    // An odd count reads as if a "0" stood in front: the first byte then holds one digit.
    QByteArray bytes((digits + 1) / 2, Qt::Uninitialized);
    char* out = bytes.data();
    // With an odd count the first digit completes a byte at once, with pending still 0. "1 2 3"
    // has three digits and gives 01 23; separators are skipped and do not end a byte.
    bool high = digits % 2 == 0;
    int pending = 0;
    for (const char16_t* p = begin; p != end; ++p) {
        const int v = hexValue(*p);
        if (v < 0) continue;
        if (high) {
            pending = v;
        } else {
            *out++ = static_cast<char>((pending << 4) | v);
            pending = 0;
        }
        high = !high;
    }
    return bytes;
}

QByteArray utf8Data(const QString& text) {
    return text.toUtf8();
}

QList<QChar> asciiCharacters(const QByteArray& bytes) {
    QList<QChar> chars;
    chars.reserve(bytes.size());
    for (char b : bytes) {
        // char may be signed, so without the cast bytes from 0x80 up could be negative and fail
        // the range test for the wrong reason.
        const auto u = static_cast<unsigned char>(b);
        chars.append((u >= 0x20 && u <= 0x7E) ? QChar(u) : QChar(u'.'));
    }
    return chars;
}

QStringList hexByteStrings(const QByteArray& bytes) {
    QStringList list;
    list.reserve(bytes.size());
    for (char b : bytes) {
        // Unsigned, so that the shift below gives an index from 0 to 15 for bytes from 0x80 up as
        // well.
        const auto u = static_cast<unsigned char>(b);
        const QChar pair[2] = {QChar(hexDigits[u >> 4]), QChar(hexDigits[u & 0x0F])};
        list.append(QString(pair, 2));
    }
    return list;
}

std::optional<std::uint16_t> readUInt16(const QByteArray& bytes, bool bigEndian) {
    return readUnsigned<std::uint16_t>(bytes, bigEndian);
}

std::optional<std::uint32_t> readUInt32(const QByteArray& bytes, bool bigEndian) {
    return readUnsigned<std::uint32_t>(bytes, bigEndian);
}

std::optional<std::uint64_t> readUInt64(const QByteArray& bytes, bool bigEndian) {
    return readUnsigned<std::uint64_t>(bytes, bigEndian);
}

} // namespace ostrel
