#pragma once

// Reads JSON text in one pass, building nothing but what its caller keeps: the workflow reader
// walks a document with it straight into the model, and the workspace listing skims a file for
// what a card shows. It accepts exactly the texts the JSON library accepts (RFC 8259, UTF-8 only,
// a leading byte order mark skipped, the text ended by a zero byte after the value) and classifies numbers as the library does, so a file reads
// the same whichever path reads it.
//
// Every value is either read or skipped, and skipping checks the value as strictly as reading, so
// a text is accepted only when all of it is valid JSON. The first fault stops the reader: every
// later call answers "nothing", and `failed()` tells the caller to throw away what it built.
// Nesting is followed without recursion, so no depth of nesting can exhaust the stack.

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class JsonTextReader {
public:
    enum class Type { none, object, array, string, number, boolean, null };
    // How the JSON library holds a number: negative whole numbers that fit in 64 bits as
    // integers, other whole numbers that fit as unsigned, everything else as a real.
    enum class NumberType { integer, unsigned_, real };
    struct Number {
        NumberType type = NumberType::real;
        std::int64_t integer = 0;
        std::uint64_t unsigned_ = 0;
        double real = 0;
        double toDouble() const;
    };

    JsonTextReader(const char* begin, const char* end);

    bool failed() const { return m_failed; }
    // Whether the text ends after the value just read (white space aside); marks a failure if not.
    bool atEnd();

    // The type of the next value, without consuming it; none after a failure or at the end.
    Type peek();

    // Objects: `beginObject`, then `nextKey` until it answers false, reading or skipping each
    // member's value in between. A key holding escapes is decoded into the reader's own buffer:
    // the view stays valid until the next call.
    bool beginObject();
    bool nextKey(std::string_view& key);
    // Arrays: `beginArray`, then `nextElement` until it answers false, reading or skipping each.
    bool beginArray();
    bool nextElement();

    // Scalars: each consumes the value and answers whether it was of that type; a value of
    // another type is skipped (checked) and the answer is false.
    bool readString(std::string& out);
    bool readString(QString& out);
    bool readNumber(Number& out);
    bool readBool(bool& out);
    bool readNull();
    // Consumes one value of any type, checking all of it.
    void skipValue();

    // Where the reader stands, to come back to a value already checked and read it properly.
    const char* position() const { return m_at; }
    void rewind(const char* position, std::size_t depth);
    std::size_t depth() const { return m_stack.size(); }

private:
    bool fail();
    void skipSpace();
    // At a string's opening quote: checks it and steps past it, giving its text between the
    // quotes as it stands and whether that holds escapes or anything beyond ASCII.
    bool scanString(const char** rawBegin, const char** rawEnd, bool* escapes, bool* ascii);
    // scanString for the value at hand, which is skipped (and false given) when not a string.
    bool takeString(const char** rawBegin, const char** rawEnd, bool* escapes, bool* ascii);
    bool scanNumber(Number* out);
    bool scanLiteral(std::string_view word);
    void valueDone();
    bool beginContainer(Type type, char open);
    // Steps to the next member or element of the innermost container, which must open with
    // `open`: false at its end (closed and left) as on a fault.
    bool nextInContainer(char open, char close);

    const char* m_at;
    const char* m_end;
    bool m_failed = false;
    // The open containers, innermost last ('{' or '['), and whether the next member or element
    // is the container's first.
    std::vector<char> m_stack;
    bool m_first = false;
    std::string m_keyBuffer;
    std::string m_valueBuffer;
};

} // namespace ostrel
