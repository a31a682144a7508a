/*
 * Walks JSON text with one cursor over the caller's bytes, checking the grammar by hand and
 * keeping a stack of open brackets in place of recursion. A caller peeks at a value and then reads
 * or skips it, and both ways end in the same scan functions. The string scan checks and marks out
 * a range, and escapes are decoded afterwards from that range without checking them again. One
 * flag, shared by all depths, tells the container step whether a comma is due. A failure moves the
 * cursor to the end, so later steps find nothing to read.
 */
#include "workflow/model/JsonTextReader.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace ostrel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the well-formed UTF-8 sequence of two to four bytes at `p`, or 0 (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF).
int utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    // The bound is tested first, so a sequence cut off by the end of the text gives 0 without
    // reading past it.
    const auto in = [&](int i, unsigned char low, unsigned char high) {
        return p + i < end && p[i] >= low && p[i] <= high;
    };
    const unsigned char c = p[0];
    // C0 and C1 could only start overlong forms of ASCII, so the two-byte leads begin at C2.
    if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
    // After E0, a second byte below A0 would spell a value under 0x800, which two bytes already
    // hold.
    if (c == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    // ED followed by A0 or more would spell D800 to DFFF, the surrogates.
    if (c == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (c == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    // F4 8F BF BF is U+10FFFF, so a second byte of 90 would already pass the limit.
    if (c == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at `p` (which has at least four bytes), or -1.
int hex4(const char* p) {
    // For "00e9" the value goes 0, 0, 14 and then 14 * 16 + 9 = 233.
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

void appendUtf8(std::string& out, std::uint32_t codepoint) {
    if (codepoint < 0x80) {
        out.push_back(char(codepoint));
    } else if (codepoint < 0x800) {
        out.push_back(char(0xC0 | (codepoint >> 6)));
        out.push_back(char(0x80 | (codepoint & 0x3F)));
    } else if (codepoint < 0x10000) {
        // U+20AC, for example, becomes E2 82 AC: the top 4 bits, then two groups of 6.
        out.push_back(char(0xE0 | (codepoint >> 12)));
        out.push_back(char(0x80 | ((codepoint >> 6) & 0x3F)));
        out.push_back(char(0x80 | (codepoint & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (codepoint >> 18)));
        out.push_back(char(0x80 | ((codepoint >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((codepoint >> 6) & 0x3F)));
        out.push_back(char(0x80 | (codepoint & 0x3F)));
    }
}

// The text of a string already checked, between its quotes, with its escapes decoded.
void decodeEscaped(const char* p, const char* end, std::string& out) {
    out.clear();
    // Decoding never lengthens the text: a two-byte escape gives one byte, a six-byte one at most
    // three and a surrogate pair of twelve gives four. One reservation is therefore enough.
    out.reserve(std::size_t(end - p));
    while (p < end) {
        if (*p != '\\') {
            out.push_back(*p++);
            continue;
        }
        const char c = p[1];
        p += 2;
        switch (c) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
            std::uint32_t codepoint = std::uint32_t(hex4(p));
            p += 4;
            if (codepoint >= 0xD800 && codepoint <= 0xDBFF) {
                const std::uint32_t low = std::uint32_t(hex4(p + 2));
                p += 6;
                codepoint = 0x10000 + ((codepoint - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, codepoint);
            break;
        }
        default: out.push_back(c); break; // '"', '\\' and '/' stand for themselves
        }
    }
}

// A real the standard parser calls out of range reads as the C library's strtod reads it, as
// the JSON library has it: zero or a subnormal when too small, infinite when too large.
double outOfRangeReal(const char* begin, const char* end) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // strtod needs a terminating zero, which the number's place in the input does not have, hence
    // the copy.
    const std::string text(begin, end);
    return strtod_l(text.c_str(), nullptr, c);
}

} // namespace

// Whole numbers beyond 2^53 may be rounded, since a double cannot hold all of them exactly.
double JsonTextReader::Number::toDouble() const {
    switch (type) {
    case NumberType::integer: return double(integer);
    case NumberType::unsigned_: return double(unsigned_);
    case NumberType::real: return real;
    }
    return real;
}

// Only the two pointers are kept, so the bytes must outlive the reader and any key view that
// points into them.
JsonTextReader::JsonTextReader(const char* begin, const char* end) : m_at(begin), m_end(end) {
    if (m_end - m_at >= 3 && std::memcmp(m_at, "\xEF\xBB\xBF", 3) == 0) m_at += 3;
}

// Answers false so that callers can return it directly. The bracket stack is left as it was, so a
// loop that runs on the depth must test m_failed as well.
bool JsonTextReader::fail() {
    m_failed = true;
    m_at = m_end;
    return false;
}

void JsonTextReader::skipSpace() {
    while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t')) ++m_at;
}

// A container still open counts as unfinished text, so this belongs after the outermost nextKey or
// nextElement has answered false.
bool JsonTextReader::atEnd() {
    if (m_failed) return false;
    skipSpace();
    // The JSON library ends its input at a zero byte between values, whatever follows it.
    if ((m_at != m_end && *m_at != '\0') || !m_stack.empty()) return fail();
    return true;
}

// Judges by the first byte alone: "trap" is reported as a boolean and fails once scanLiteral
// compares the word. A byte that starts no value, such as ']' or ',', gives none without marking a
// failure.
JsonTextReader::Type JsonTextReader::peek() {
    if (m_failed) return Type::none;
    skipSpace();
    if (m_at == m_end) return Type::none;
    switch (*m_at) {
    case '{': return Type::object;
    case '[': return Type::array;
    case '"': return Type::string;
    case 't':
    case 'f': return Type::boolean;
    case 'n': return Type::null;
    default: return *m_at == '-' || isDigit(*m_at) ? Type::number : Type::none;
    }
}

// Matters most when a nested container closes. In [[],1] the inner '[' sets the shared flag, and
// clearing it at the inner ']' is what makes the outer array demand the comma before 1.
void JsonTextReader::valueDone() { m_first = false; }

// On another type nothing but white space is consumed and the value is still there to be read or
// skipped. The scalar reads differ: they skip it themselves.
bool JsonTextReader::beginContainer(Type type, char open) {
    if (peek() != type) return false;
    ++m_at;
    m_stack.push_back(open);
    m_first = true;
    return true;
}

bool JsonTextReader::beginObject() { return beginContainer(Type::object, '{'); }

bool JsonTextReader::beginArray() { return beginContainer(Type::array, '['); }

bool JsonTextReader::nextInContainer(char open, char close) {
    // Stepping with the wrong call, such as nextElement while an object is innermost, fails the
    // reader as bad text does.
    if (m_failed || m_stack.empty() || m_stack.back() != open) return fail();
    skipSpace();
    if (m_at == m_end) return fail();
    if (*m_at == close) {
        ++m_at;
        m_stack.pop_back();
        valueDone();
        return false;
    }
    // The closing bracket is tested before the comma, so in [1,] the comma is taken and true is
    // given. The fault shows when the ']' is then met where a value should start.
    if (!m_first) {
        if (*m_at != ',') return fail();
        ++m_at;
    }
    m_first = false;
    return true;
}

// Keys are not compared with each other, so a repeated name is handed out each time it occurs.
bool JsonTextReader::nextKey(std::string_view& key) {
    if (!nextInContainer('{', '}')) return false;
    skipSpace();
    if (m_at == m_end || *m_at != '"') return fail();
    const char* rawBegin = nullptr;
    const char* rawEnd = nullptr;
    bool escapes = false;
    bool ascii = true;
    if (!scanString(&rawBegin, &rawEnd, &escapes, &ascii)) return false;
    // Without escapes the view points straight into the input; only a decoded key needs the
    // buffer.
    if (escapes) {
        decodeEscaped(rawBegin, rawEnd, m_keyBuffer);
        key = m_keyBuffer;
    } else {
        key = std::string_view(rawBegin, std::size_t(rawEnd - rawBegin));
    }
    skipSpace();
    if (m_at == m_end || *m_at != ':') return fail();
    ++m_at;
    return true;
}

bool JsonTextReader::nextElement() { return nextInContainer('[', ']'); }

// The flags are switched here but never reset, so a caller must start with escapes false and ascii
// true.
bool JsonTextReader::scanString(const char** rawBegin, const char** rawEnd, bool* escapes, bool* ascii) {
    // At the opening quote.
    const char* p = m_at + 1;
    *rawBegin = p;
    while (true) {
        // The common run: printable ASCII other than the quote and the backslash.
        while (p < m_end) {
            // Taken as unsigned because bytes from 0x80 up would be negative in a signed char and
            // pass for control characters.
            const auto c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
            ++p;
        }
        if (p >= m_end) return fail();
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') break;
        if (c < 0x20) return fail(); // control characters must be escaped
        if (c >= 0x80) {
            const int length = utf8SequenceLength(reinterpret_cast<const unsigned char*>(p),
                                                  reinterpret_cast<const unsigned char*>(m_end));
            if (length == 0) return fail();
            *ascii = false;
            p += length;
            continue;
        }
        // A backslash.
        *escapes = true;
        if (m_end - p < 2) return fail();
        switch (p[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': p += 2; break;
        case 'u': {
            if (m_end - p < 6) return fail();
            const int unit = hex4(p + 2);
            if (unit < 0) return fail();
            p += 6;
            if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(); // a low surrogate must follow a high one
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (m_end - p < 6 || p[0] != '\\' || p[1] != 'u') return fail();
                const int low = hex4(p + 2);
                // The -1 that hex4 gives for bad digits also falls below the lower bound, so this
                // one test covers it.
                if (low < 0xDC00 || low > 0xDFFF) return fail();
                p += 6;
            }
            if (unit >= 0x80) *ascii = false;
            break;
        }
        default: return fail();
        }
    }
    *rawEnd = p;
    m_at = p + 1;
    return true;
}

bool JsonTextReader::scanNumber(Number* out) {
    const char* begin = m_at;
    const char* p = m_at;
    // Callers have already peeked a number, so there is a byte here to look at.
    const bool negative = *p == '-';
    if (negative) ++p;
    // A leading zero stands alone. In 012 the scan stops after the 0, and the 1 is refused by
    // whichever step comes next.
    if (p < m_end && *p == '0') {
        ++p;
    } else if (p < m_end && *p >= '1' && *p <= '9') {
        while (p < m_end && isDigit(*p)) ++p;
    } else {
        return fail();
    }
    // This is about spelling, not value: 1.0 and 1e2 are both reals.
    bool whole = true;
    if (p < m_end && *p == '.') {
        ++p;
        if (p >= m_end || !isDigit(*p)) return fail();
        while (p < m_end && isDigit(*p)) ++p;
        whole = false;
    }
    if (p < m_end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < m_end && (*p == '+' || *p == '-')) ++p;
        if (p >= m_end || !isDigit(*p)) return fail();
        while (p < m_end && isDigit(*p)) ++p;
        whole = false;
    }
    m_at = p;
    // Converted even when skipped: a number too large for a double makes the text invalid.
    Number skipped;
    if (!out) out = &skipped;
    if (whole) {
        // Whole numbers that do not fit in 64 bits are reals, as the library has them.
        if (negative) {
            // -9223372036854775808 still fits; one less reports an error and falls through to the
            // real below. -0 becomes the integer 0 and loses its sign.
            const auto r = std::from_chars(begin, p, out->integer);
            if (r.ec == std::errc()) {
                out->type = NumberType::integer;
                return true;
            }
        } else {
            // Even a small number such as 5 lands in unsigned_, so callers must look at type
            // before choosing a member.
            const auto r = std::from_chars(begin, p, out->unsigned_);
            if (r.ec == std::errc()) {
                out->type = NumberType::unsigned_;
                return true;
            }
        }
    }
    out->type = NumberType::real;
    const auto r = std::from_chars(begin, p, out->real);
    // from_chars reports 1e-400 and 1e400 alike as out of range; the second conversion tells them
    // apart, as zero and infinity.
    if (r.ec != std::errc()) out->real = outOfRangeReal(begin, p);
    // The JSON library refuses a real too large for a double, and the whole text with it.
    if (!std::isfinite(out->real)) return fail();
    return true;
}

// What follows the word is not looked at: in "truex" the x is left for the next step to refuse.
bool JsonTextReader::scanLiteral(std::string_view word) {
    if (std::size_t(m_end - m_at) < word.size() || std::memcmp(m_at, word.data(), word.size()) != 0) return fail();
    m_at += word.size();
    return true;
}

// False means either a value of another type, now skipped, or a failure; failed() tells which. On
// success the caller still has to call valueDone.
bool JsonTextReader::takeString(const char** rawBegin, const char** rawEnd, bool* escapes, bool* ascii) {
    if (peek() != Type::string) {
        skipValue();
        return false;
    }
    return scanString(rawBegin, rawEnd, escapes, ascii);
}

// out is written only on success, so a default set beforehand survives a value of another type.
bool JsonTextReader::readString(std::string& out) {
    const char* rawBegin = nullptr;
    const char* rawEnd = nullptr;
    bool escapes = false;
    bool ascii = true;
    if (!takeString(&rawBegin, &rawEnd, &escapes, &ascii)) return false;
    if (escapes) decodeEscaped(rawBegin, rawEnd, out);
    else out.assign(rawBegin, rawEnd);
    valueDone();
    return true;
}

bool JsonTextReader::readString(QString& out) {
    const char* rawBegin = nullptr;
    const char* rawEnd = nullptr;
    bool escapes = false;
    bool ascii = true;
    if (!takeString(&rawBegin, &rawEnd, &escapes, &ascii)) return false;
    if (escapes) {
        // A buffer apart from the key's, so that reading a value does not overwrite the key just
        // handed out.
        decodeEscaped(rawBegin, rawEnd, m_valueBuffer);
        out = QString::fromUtf8(m_valueBuffer.data(), qsizetype(m_valueBuffer.size()));
    } else if (ascii) {
        // For pure ASCII, Latin-1 and UTF-8 give the same text, so no UTF-8 decoding is needed.
        out = QString::fromLatin1(rawBegin, rawEnd - rawBegin);
    } else {
        out = QString::fromUtf8(rawBegin, rawEnd - rawBegin);
    }
    valueDone();
    return true;
}

bool JsonTextReader::readNumber(Number& out) {
    if (peek() != Type::number) {
        skipValue();
        return false;
    }
    if (!scanNumber(&out)) return false;
    valueDone();
    return true;
}

bool JsonTextReader::readBool(bool& out) {
    if (peek() != Type::boolean) {
        skipValue();
        return false;
    }
    // Set before the word is checked, so out may change even when the read then fails.
    out = *m_at == 't';
    if (!scanLiteral(out ? "true" : "false")) return false;
    valueDone();
    return true;
}

// A value that is not null is consumed as well, so a caller that wants to keep it must peek first.
bool JsonTextReader::readNull() {
    if (peek() != Type::null) {
        skipValue();
        return false;
    }
    if (!scanLiteral("null")) return false;
    valueDone();
    return true;
}

void JsonTextReader::skipValue() {
    // Containers opened below are the ones above this depth; the skip is over when the stack is
    // back to it.
    const std::size_t base = m_stack.size();
    do {
        const char* rawBegin = nullptr;
        const char* rawEnd = nullptr;
        bool escapes = false;
        bool ascii = true;
        switch (peek()) {
        case Type::object: beginObject(); break;
        case Type::array: beginArray(); break;
        case Type::string:
            if (scanString(&rawBegin, &rawEnd, &escapes, &ascii)) valueDone();
            break;
        case Type::number:
            if (scanNumber(nullptr)) valueDone();
            break;
        case Type::boolean:
            if (scanLiteral(*m_at == 't' ? "true" : "false")) valueDone();
            break;
        case Type::null:
            if (scanLiteral("null")) valueDone();
            break;
        case Type::none: fail(); return;
        }
        // On to the next value still inside what is being skipped, closing what has ended.
        while (!m_failed && m_stack.size() > base) {
            // Keys met here may overwrite m_keyBuffer, so a decoded key from before the skip is no
            // longer valid.
            std::string_view key;
            // True means a value follows, so control returns to the switch. False means a
            // container closed and the one around it is tried: in [[1],2], after the 1, the inner
            // array closes, then the outer one takes the comma and leads to the 2.
            if (m_stack.back() == '{' ? nextKey(key) : nextElement()) break;
        }
    } while (!m_failed && m_stack.size() > base);
}

// Takes a position and depth noted together just before a value, while the containers around it
// are still open. The first-item flag and a failure are not restored, so a position noted right
// after an opening bracket would later demand a comma.
void JsonTextReader::rewind(const char* position, std::size_t depth) {
    m_at = position;
    m_stack.resize(depth);
}

} // namespace ostrel
