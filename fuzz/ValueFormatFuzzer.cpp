// Hex and value formats: the input as bytes and as typed text. Hex text reads back as the bytes
// it shows; every number format's text reads back as the bytes it came from (in the format's
// width and byte order); big-endian is little-endian of the reversed bytes; raw names of
// formats and byte orders read back; no format fails on any bytes.

#include "FuzzSupport.h"

#include "ble/BLEValueFormat.h"

#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <locale.h>
#include <stdlib.h>

using namespace ostrel;

namespace {

int widthOf(BLEValueFormat format) {
    switch (format) {
    case BLEValueFormat::uint8:
    case BLEValueFormat::int8: return 1;
    case BLEValueFormat::uint16:
    case BLEValueFormat::int16: return 2;
    case BLEValueFormat::uint32:
    case BLEValueFormat::int32:
    case BLEValueFormat::float32: return 4;
    case BLEValueFormat::float64: return 8;
    default: return 0;
    }
}

// The shown number back as the bytes it stands for, little-endian first; nothing when the
// text is no number of the format.
std::optional<QByteArray> bytesOfText(const QString& text, BLEValueFormat format) {
    const int width = widthOf(format);
    bool ok = false;
    std::uint64_t bits = 0;
    switch (format) {
    case BLEValueFormat::uint8:
    case BLEValueFormat::uint16:
    case BLEValueFormat::uint32: bits = text.toULongLong(&ok); break;
    case BLEValueFormat::int8:
    case BLEValueFormat::int16:
    case BLEValueFormat::int32: bits = std::uint64_t(text.toLongLong(&ok)); break;
    case BLEValueFormat::float32:
    case BLEValueFormat::float64: {
        // Read in the C locale, in the format's own width: no double rounding for floats.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        const QByteArray latin = text.toLatin1();
        char* end = nullptr;
        if (format == BLEValueFormat::float32) bits = std::bit_cast<std::uint32_t>(strtof_l(latin.constData(), &end, cLocale));
        else bits = std::bit_cast<std::uint64_t>(strtod_l(latin.constData(), &end, cLocale));
        ok = !latin.isEmpty() && end == latin.constData() + latin.size();
        break;
    }
    default: return std::nullopt;
    }
    if (!ok) return std::nullopt;
    QByteArray wide(8, '\0');
    qToLittleEndian(bits, wide.data());
    return wide.left(width);
}

bool isNanPattern(const QByteArray& little, BLEValueFormat format) {
    if (format == BLEValueFormat::float32) return std::isnan(std::bit_cast<float>(qFromLittleEndian<std::uint32_t>(little.constData())));
    return std::isnan(std::bit_cast<double>(qFromLittleEndian<std::uint64_t>(little.constData())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    OSTREL_FUZZ_CHECK(parseHexString(hexText(bytes)) == bytes, hexText(bytes));
    OSTREL_FUZZ_CHECK(parseHexString(hexByteStrings(bytes).join(u'-')) == bytes, hexText(bytes));
    const QString typed = QString::fromUtf8(bytes);
    const QByteArray parsed = parseHexString(typed);
    OSTREL_FUZZ_CHECK(parseHexString(hexText(parsed)) == parsed, typed);
    OSTREL_FUZZ_CHECK(asciiCharacters(bytes).size() == bytes.size(), hexText(bytes));

    for (const BLEEndian endian : allBLEEndians()) OSTREL_FUZZ_CHECK(bleEndianFromRaw(toRaw(endian)) == endian, toRaw(endian));
    for (const BLEValueFormat format : allBLEValueFormats()) {
        OSTREL_FUZZ_CHECK(bleValueFormatFromRaw(toRaw(format)) == format, toRaw(format));
        for (const BLEEndian endian : allBLEEndians()) {
            const QString text = formatValue(bytes, format, endian);
            OSTREL_FUZZ_CHECK(!text.isEmpty() || format == BLEValueFormat::utf8, toRaw(format));
            const int width = widthOf(format);
            if (width == 0) continue;
            if (bytes.size() < width) {
                OSTREL_FUZZ_CHECK(text == valueTooShortText, toRaw(format) + u' ' + text);
                continue;
            }
            QByteArray little = bytes.left(width);
            if (endian == BLEEndian::big && hasByteOrder(format)) std::reverse(little.begin(), little.end());
            const auto back = bytesOfText(text, format);
            OSTREL_FUZZ_CHECK(back.has_value(), toRaw(format) + u' ' + text);
            const bool nan = (format == BLEValueFormat::float32 || format == BLEValueFormat::float64) && isNanPattern(little, format);
            OSTREL_FUZZ_CHECK(nan ? text == u"nan" : *back == little, toRaw(format) + u' ' + text + u' ' + hexText(bytes));
            if (hasByteOrder(format) && endian == BLEEndian::big)
                OSTREL_FUZZ_CHECK(formatValue(little, format, BLEEndian::little) == text, toRaw(format) + u' ' + text);
        }
    }
    return 0;
}
