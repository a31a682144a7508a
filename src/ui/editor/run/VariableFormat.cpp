/*
 * Reads a variable's text as bytes and renders those bytes in the chosen format, and separately
 * sorts variable names for display. `formatVariableValue` gets the bytes from `variableBytes`,
 * then hands them to the integer, ASCII, UTF-8 or truth rendering. The strict UTF-8 check and the
 * repairing decoder both step through `decodeAt`, so they agree on which sequences are
 * well-formed. No state is kept between calls.
 */
#include "ui/editor/run/VariableFormat.h"

#include "ble/BLEValueFormat.h"

#include <algorithm>

namespace ostrel {

QString chipLabel(VariableFormat format) {
    switch (format) {
    case VariableFormat::auto_: return QStringLiteral("Raw");
    case VariableFormat::hex: return QStringLiteral("Hex");
    case VariableFormat::ascii: return QStringLiteral("ASC");
    case VariableFormat::utf8: return QStringLiteral("UTF8");
    case VariableFormat::string: return QStringLiteral("Str");
    case VariableFormat::intLE: return QStringLiteral("LE");
    case VariableFormat::intBE: return QStringLiteral("BE");
    case VariableFormat::bool_: return QStringLiteral("T/F");
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return {};
}

namespace {

int asciiHexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// Length of the sequence a lead byte starts, and the range its second byte must fall in (the
// standard's table of well-formed byte sequences); 0 for a byte that cannot lead.
struct Lead {
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
};

Lead leadOf(unsigned char b) {
    if (b <= 0x7F) return {1};
    // C0 and C1 could only start overlong forms of ASCII, so they fall through to length 0.
    if (b >= 0xC2 && b <= 0xDF) return {2};
    // A second byte below A0 would be overlong: E0 80 80 would spell U+0000.
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b >= 0xE1 && b <= 0xEC) return {3};
    // ED A0 would begin the surrogates at U+D800, so the second byte stops at 9F.
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xEE && b <= 0xEF) return {3};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4};
    // F4 8F BF BF is U+10FFFF, the last code point; a second byte of 90 would pass it.
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

// Reads one sequence at `i`: the code point and the bytes taken when well-formed, otherwise no
// code point and the length of the maximal ill-formed subpart (at least one byte).
struct Decoded {
    std::optional<char32_t> codePoint;
    qsizetype length = 1;
};

Decoded decodeAt(const QByteArray& bytes, qsizetype i) {
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b0 = at(i);
    const Lead lead = leadOf(b0);
    // The default result still has length 1, so a caller's loop moves on past a bad byte.
    if (lead.length == 0) return {};
    if (lead.length == 1) return {char32_t(b0), 1};
    // Keeps the lead byte's payload bits. For E2 82 AC the mask is 0F, and cp goes 2, 0x82,
    // 0x20AC.
    char32_t cp = b0 & (0xFF >> (lead.length + 1));
    qsizetype taken = 1;
    for (int k = 1; k < lead.length; ++k) {
        if (i + k >= bytes.size()) return {std::nullopt, taken};
        const unsigned char b = at(i + k);
        const unsigned char low = k == 1 ? lead.low : 0x80, high = k == 1 ? lead.high : 0xBF;
        // The offending byte is not counted, so the caller reads it again as a possible lead: E2
        // 82 41 yields one U+FFFD, then "A".
        if (b < low || b > high) return {std::nullopt, taken};
        cp = (cp << 6) | (b & 0x3F);
        ++taken;
    }
    return {cp, taken};
}

QString integerText(const QByteArray& bytes, bool littleEndian) {
    if (bytes.isEmpty()) return QStringLiteral("0");
    // Eight bytes fill the quint64; a ninth would shift the first one out.
    if (bytes.size() > 8) return QStringLiteral("(too many bytes for Int64)");
    quint64 value = 0;
    for (qsizetype k = 0; k < bytes.size(); ++k) {
        // Visits the most significant byte first in either order: 01 02 gives 513 little-endian
        // and 258 big-endian.
        const qsizetype i = littleEndian ? bytes.size() - 1 - k : k;
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return QString::number(value);
}

// Code point order: UTF-16 order differs from it only where a surrogate meets U+E000...U+FFFF.
int compareCodePoints(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y) continue;
        const bool xs = x >= 0xD800 && x <= 0xDFFF, ys = y >= 0xD800 && y <= 0xDFFF;
        if (xs != ys) return xs ? 1 : -1; // a surrogate stands for a code point above U+FFFF
        return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

QByteArray variableBytes(const QString& text) {
    QString digits = text;
    // Spaces go before the prefix test and the pairing, so "0x 48 69" becomes "4869" and then the
    // bytes 48 69.
    digits.remove(QLatin1Char(' '));
    if (digits.startsWith(QLatin1String("0x")) || digits.startsWith(QLatin1String("0X"))) digits.remove(0, 2);
    // Only ASCII digits count as hex: other digits (full-width ones, say) would have to be
    // dropped when paired, so such a text is shown through its own bytes instead.
    const bool hex = !digits.isEmpty() && digits.size() % 2 == 0 &&
                     std::all_of(digits.begin(), digits.end(), [](QChar c) { return asciiHexValue(c) >= 0; });
    // Encodes the untouched text, not `digits`, so spaces and prefix survive. A lone "0x" also
    // ends here, as no digits remain.
    if (!hex) return text.toUtf8();
    QByteArray bytes;
    bytes.reserve(digits.size() / 2);
    // The even length checked above keeps `i + 1` in range.
    for (qsizetype i = 0; i < digits.size(); i += 2)
        bytes.append(char(asciiHexValue(digits[i]) << 4 | asciiHexValue(digits[i + 1])));
    return bytes;
}

bool isWellFormedUtf8(const QByteArray& bytes) {
    for (qsizetype i = 0; i < bytes.size();) {
        const Decoded d = decodeAt(bytes, i);
        if (!d.codePoint) return false;
        i += d.length;
    }
    return true;
}

QString decodeUtf8Repairing(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const Decoded d = decodeAt(bytes, i);
        if (d.codePoint) {
            const char32_t cp = *d.codePoint;
            out += QStringView(QChar::fromUcs4(cp));
        } else {
            out += QChar(QChar::ReplacementCharacter);
        }
        i += d.length;
    }
    return out;
}

QString formatVariableValue(const QString& text, VariableFormat format) {
    // Returns before any reading as bytes, so hex text keeps its spaces and prefix.
    if (format == VariableFormat::auto_) return text;
    const QByteArray bytes = variableBytes(text);
    switch (format) {
    case VariableFormat::auto_: return text;
    case VariableFormat::hex: return hexByteStrings(bytes).join(QLatin1Char(' '));
    case VariableFormat::ascii: {
        QString out;
        out.reserve(bytes.size());
        for (char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            out += b >= 32 && b <= 126 ? QLatin1Char(char(b)) : QLatin1Char('.');
        }
        return out;
    }
    case VariableFormat::utf8:
        // Decoding follows the check, so a U+FFFD shown here was in the bytes themselves.
        return isWellFormedUtf8(bytes) ? decodeUtf8Repairing(bytes) : QStringLiteral("(invalid UTF-8)");
    case VariableFormat::string: return decodeUtf8Repairing(bytes);
    case VariableFormat::intLE: return integerText(bytes, true);
    case VariableFormat::intBE: return integerText(bytes, false);
    case VariableFormat::bool_:
        // Tests the bytes, not the wording: "00 00" and an empty text give false, while "0" has an
        // odd digit count, stands for byte 30 and gives true.
        return std::any_of(bytes.begin(), bytes.end(), [](char c) { return c != 0; }) ? QStringLiteral("true")
                                                                                         : QStringLiteral("false");
    }
    return text;
}

QStringList sortedVariableNames(QStringList names) {
    struct Keyed {
        QString composed;
        QString name;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(std::size_t(names.size()));
    // Braced initializers run left to right, so the name is normalized before it is moved from.
    // Composing here also spares doing it in each comparison.
    for (QString& name : names) keyed.push_back({name.normalized(QString::NormalizationForm_C), std::move(name)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (const int c = compareCodePoints(a.composed, b.composed)) return c < 0;
        // Breaks ties between names that compose alike: "e" plus U+0301 sorts before U+00E9.
        // Identical names keep their incoming order through the stable sort.
        return compareCodePoints(a.name, b.name) < 0;
    });
    QStringList out;
    out.reserve(qsizetype(keyed.size()));
    for (Keyed& k : keyed) out.append(std::move(k.name));
    return out;
}

} // namespace ostrel
