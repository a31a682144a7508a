/*
 * Checks the text helpers against tables of inputs and expected results. The first test runs four
 * trim rules over the same strings, so a character moved from one rule to another fails in a named
 * column. The second checks counting, cutting and truncating by visible character, where one
 * character may span several UTF-16 units.
 */
#include "text/TextRules.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ostrel;

namespace {

const QString nbsp = QStringLiteral("\u00A0");
const QString ideographicSpace = QStringLiteral("\u3000");
const QString lineSeparator = QStringLiteral("\u2028");
const QString eAcute = QStringLiteral("e\u0301"); // e and a combining accent: one character
const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA"); // two regional indicators: one flag

// Each rule on the same inputs, so the differences between them show side by side.
TEST(TextRules, EachTrimRuleStripsItsOwnCharactersFromBothEnds) {
    using Trim = std::function<QString(const QString&)>;
    const Trim spacesAndTabs = [](const QString& t) { return trimSpacesAndTabs(t); };
    const Trim spacesTabsAndNewlines = [](const QString& t) { return trimSpacesTabsAndNewlines(t); };
    const Trim blanks = [](const QString& t) { return trimBlanks(t); };
    const Trim blanksAndLineBreaks = [](const QString& t) { return trimBlanksAndLineBreaks(t); };
    // A rule stops at the first character it does not strip, so a kept one shields what lies
    // behind it: for " 180D \n", trimBlanks drops the leading space but keeps the trailing one,
    // because the newline after it stays.
    const struct {
        QString input;
        QString bySpacesAndTabs, bySpacesTabsAndNewlines, byBlanks, byBlanksAndLineBreaks;
    } cases[] = {
        {"", "", "", "", ""},
        {" \t180D\t ", "180D", "180D", "180D", "180D"},
        {"180D\r\n", "180D\r\n", "180D", "180D\r\n", "180D"},
        {" 180D \n", "180D \n", "180D", "180D \n", "180D"},
        {nbsp + "x" + ideographicSpace, nbsp + "x" + ideographicSpace, nbsp + "x" + ideographicSpace, "x", "x"},
        {"x" + lineSeparator, "x" + lineSeparator, "x" + lineSeparator, "x" + lineSeparator, "x"},
        {"\v\fx\u0085", "\v\fx\u0085", "\v\fx\u0085", "\v\fx\u0085", "x"},
        {"a b\tc", "a b\tc", "a b\tc", "a b\tc", "a b\tc"}, // inside stays
        {" \t \n ", "\n", "", "\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(spacesAndTabs(c.input), c.bySpacesAndTabs);
        EXPECT_EQ(spacesTabsAndNewlines(c.input), c.bySpacesTabsAndNewlines);
        EXPECT_EQ(blanks(c.input), c.byBlanks);
        // The view form must agree with the string form; its result is copied to a QString for the
        // comparison.
        EXPECT_EQ(trimBlanks(QStringView(c.input)).toString(), c.byBlanks);
        EXPECT_EQ(blanksAndLineBreaks(c.input), c.byBlanksAndLineBreaks);
    }
}

TEST(TextRules, CharactersAreCountedAndCutAsAReaderSeesThem) {
    // The ellipsis comes on top of `take` and only when something was cut: "abcd" at 3 gives three
    // letters plus the ellipsis, "abc" at 3 stays whole. "\r\n" counts as one character, so
    // "a\r\nb" has 3 and is never cut between the two.
    const struct {
        QString text;
        qsizetype count;
        qsizetype take;
        QString first;
        QString truncated; // to `take` characters
    } cases[] = {
        {"", 0, 3, "", ""},
        {"abc", 3, 3, "abc", "abc"},
        {"abcd", 4, 3, "abc", "abc\u2026"},
        {"abcd", 4, 0, "", "\u2026"},
        {eAcute + eAcute + "x", 3, 2, eAcute + eAcute, eAcute + eAcute + "\u2026"},
        {flag + flag, 2, 1, flag, flag + "\u2026"},
        {"a\r\nb", 3, 2, "a\r\n", "a\r\n\u2026"},
        {"ab", 2, 5, "ab", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(characterCount(c.text), c.count);
        EXPECT_EQ(firstCharacters(c.text, c.take), c.first);
        EXPECT_EQ(truncatedCharacters(c.text, c.take), c.truncated);
    }
}

} // namespace
