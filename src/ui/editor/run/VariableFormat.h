#pragma once

// How the debug drawer shows a workflow variable. Variables are text; steps store bytes as hex
// text ("0x 48 69") and everything else as plain text, so each display format first reads the
// text as bytes (`variableBytes`) and then shows those bytes its own way. Pure functions: nothing
// is stored, and a text that fits no format is shown through its own UTF-8 bytes, never refused.

#include "workflow/model/RawTextEnum.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel {

// In chip order: the order of `allCases` is the drawer's left-to-right order.
enum class VariableFormat { auto_, hex, ascii, utf8, string, intLE, intBE, bool_ };

namespace detail {
template <>
struct RawTextTable<VariableFormat> {
    static constexpr std::array<std::string_view, 8> raw{"auto", "hex", "ascii", "utf8",
                                                          "string", "intLE", "intBE", "bool"};
};
} // namespace detail

// The chip's fixed label ("Raw", "Hex", "ASC", ...), not derived from the raw value.
QString chipLabel(VariableFormat format);

// The bytes a text stands for: after dropping every space (U+0020 only) and one leading "0x" or
// "0X", a non-empty, even run of ASCII hex digits is read pair by pair; any other text stands for
// its own UTF-8 bytes, spaces and prefix included.
QByteArray variableBytes(const QString& text);

// The text shown for `text` in `format`; problems are reported inside the text.
QString formatVariableValue(const QString& text, VariableFormat format);

// Whether `bytes` are well-formed UTF-8 as the Unicode standard defines it: no overlong forms, no
// surrogates, nothing above U+10FFFF, no truncated sequence. Qt's decoder is more lenient in
// places, so the drawer's strict format does not rely on it.
bool isWellFormedUtf8(const QByteArray& bytes);
// Decodes `bytes`, replacing each maximal ill-formed subpart by one U+FFFD, as the Unicode
// standard recommends; well-formed input decodes exactly.
QString decodeUtf8Repairing(const QByteArray& bytes);

// Variable names in the drawer's order: by Unicode code point after canonical composition (NFC),
// case-sensitive and not numeric ("Zeta" before "alpha", "x10" before "x9"); names that compose
// alike keep code-point order between them.
QStringList sortedVariableNames(QStringList names);

} // namespace ostrel
