// The palette's search ranking against the model's real tables: tokens, initials, the points a
// kind earns, which kinds survive and in what order. The worked rankings below also guard the
// titles, symbol names and documentation texts they are computed from.

#include "ui/canvas/PaletteRanking.h"

#include "workflow/model/WorkflowStepDocs.h"

#include "CanvasFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace ostrel::test {
namespace {


// One section of a ranking: kinds with their scores, in result order.
using Ranked = std::vector<std::pair<K, std::int64_t>>;

// Takes a search through the same path as the palette: tokens first, then the category's ranking,
// then each listed kind's score worked out again from the same tokens. The order comes from
// rankedPaletteKinds and the numbers from paletteMatchScore, so one comparison checks both. An
// empty optional turns into an empty Ranked here, so a test that must tell the two apart calls
// rankedPaletteKinds itself.
Ranked rankingOf(C category, const QString& search) {
    const QStringList tokens = paletteQueryTokens(search);
    Ranked out;
    if (const auto kinds = rankedPaletteKinds(category, tokens))
        for (const K kind : *kinds) out.emplace_back(kind, paletteMatchScore(kind, tokens, category));
    return out;
}

// Readable text for failure messages: connect with 215 and disconnect with 58 read as "connect=215
// disconnect=58 ", trailing blank included.
std::string describe(const Ranked& ranked) {
    std::string s;
    for (const auto& [kind, score] : ranked) s += toRaw(kind).toStdString() + "=" + std::to_string(score) + " ";
    return s;
}

// A run of white space counts as one separator and blanks at either end give nothing, so "On
// Notif" makes two tokens and not three with an empty one between. Punctuation is not a separator
// here: "/" comes out as a token of its own, unlike in the title initials below.
TEST(PaletteQueryTokens, LowerCasedPiecesBetweenWhiteSpace) {
    struct Case {
        QString search;
        QStringList tokens;
    };
    const std::vector<Case> cases{
        {QString(), {}},
        {QStringLiteral("   \t\n "), {}},
        {QStringLiteral("connect"), {QStringLiteral("connect")}},
        {QStringLiteral("CONNECT"), {QStringLiteral("connect")}},
        {QStringLiteral("On  Notif"), {QStringLiteral("on"), QStringLiteral("notif")}},
        {QStringLiteral("  read\t/\nWRITE  "), {QStringLiteral("read"), QStringLiteral("/"), QStringLiteral("write")}},
        // A no-break space and a line separator are white space too.
        {QStringLiteral("a\u00A0b\u2028c"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("\u00C9TAT"), {QStringLiteral("\u00E9tat")}},
    };
    for (const Case& c : cases) EXPECT_EQ(paletteQueryTokens(c.search), c.tokens) << qPrintable(c.search);
}

TEST(PaletteTitleInitials, PunctuationSeparatesWordsAndDigitsStayInside) {
    // A word gives its first letter, lowered. A digit after a letter does not begin a new word, so
    // "Base64" gives "b", while a dash, an underscore and a full stop each do end one, so
    // "a-b_c.d" gives four letters. A title without letters gives an empty string.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("Try / Catch"), QStringLiteral("tc")},
        {QStringLiteral("On Device Connected"), QStringLiteral("odc")},
        {QStringLiteral("Base64"), QStringLiteral("b")},
        {QStringLiteral("Read Char"), QStringLiteral("rc")},
        {QStringLiteral("If"), QStringLiteral("i")},
        {QStringLiteral("JSON Extract"), QStringLiteral("je")},
        {QStringLiteral("  -- "), QString()},
        {QStringLiteral("a-b_c.d"), QStringLiteral("abcd")},
    };
    for (const auto& [title, initials] : cases) EXPECT_EQ(paletteTitleInitials(title), initials) << qPrintable(title);
}

TEST(PaletteDocsText, AttributeNamesAndDetailsOnlyLowerCased) {
    EXPECT_TRUE(paletteDocsText(K::start).isEmpty());
    const QString disconnect = paletteDocsText(K::disconnect);
    // An attribute's name and its detail are joined by one blank, so the text begins with the name
    // and a search can match either of them.
    EXPECT_TRUE(disconnect.startsWith(QStringLiteral("device defaults to the active device.")));
    EXPECT_TRUE(disconnect.contains(QStringLiteral("connected")));
    EXPECT_EQ(disconnect, disconnect.toLower());
    // The summary of Disconnect says "peripheral"; its attribute does not.
    EXPECT_TRUE(WorkflowStepDocs::docs(K::disconnect).summary.contains(QStringLiteral("peripheral")));
    EXPECT_FALSE(disconnect.contains(QStringLiteral("peripheral is free")));
    // Every kind's text, dashes and arrows included, is lowered exactly as Qt lowers it.
    for (const K kind : allCases<K>()) {
        QStringList parts;
        for (const auto& attribute : WorkflowStepDocs::docs(kind).attributes) parts << attribute.name << attribute.detail;
        // The join puts one blank between pieces and none at the ends, so a kind without
        // attributes must give a truly empty string on both sides.
        EXPECT_EQ(paletteDocsText(kind), parts.join(QLatin1Char(' ')).toLower()) << qPrintable(toRaw(kind));
    }
}

// A score is the sum of every test a token passes. For "connect", Disconnect earns 40 because its
// title contains the word, 15 because the category title "Connection" does and 3 because its
// attribute text says "connected": 58 in all. On Device Connected has no such help from its
// category and stops at 40 + 3 = 43.
TEST(PaletteRanking, WorkedRankingsComeOutExactly) {
    struct Case {
        QString search;
        std::map<C, Ranked> sections; // every category not listed returns nothing
    };
    // Kinds with equal scores keep their palette order, as the six kinds at 15 for "connect" and
    // the nine at 65 for "flow" show. The 65 is the 15 for a category title that contains the
    // token plus 50 more when the title is the token itself; "Connection" merely contains
    // "connect" and so gives 15. In "dc", the 20 of On Device Connected comes from its initials
    // "odc".
    const std::vector<Case> cases{
        {QStringLiteral("connect"),
         {{C::connection,
           {{K::connect, 215}, {K::disconnect, 58}, {K::startScan, 15}, {K::stopScan, 15}, {K::discoverServices, 15},
            {K::discoverCharacteristics, 15}, {K::subscribe, 15}, {K::unsubscribe, 15}}},
          {C::trigger, {{K::triggerDeviceConnected, 43}, {K::triggerDeviceDisconnected, 43}, {K::captureAdvertisement, 3}}},
          {C::logic, {{K::ifBranch, 3}, {K::assertion, 3}, {K::switchCase, 3}}},
          {C::data, {{K::setVariable, 3}}}}},
        {QStringLiteral("On  Notif"),
         {{C::trigger, {{K::triggerNotificationReceived, 246}}},
          {C::logic, {{K::waitForNotification, 86}}},
          {C::connection, {{K::subscribe, 18}}},
          {C::data, {{K::macNotification, 106}}}}},
        {QStringLiteral("dc"),
         {{C::connection, {{K::discoverCharacteristics, 100}}}, {C::trigger, {{K::triggerDeviceConnected, 20}}}}},
        {QStringLiteral("flow"),
         {{C::flow,
           {{K::repeat, 65}, {K::delay, 65}, {K::parallel, 65}, {K::join, 65}, {K::tryCatch, 65}, {K::retry, 65},
            {K::debounce, 65}, {K::throttle, 65}, {K::foreach, 65}}},
          {C::trigger, {{K::stopTimer, 3}}},
          {C::connection, {{K::connect, 3}, {K::disconnect, 3}}}}},
        {QStringLiteral("radiowaves"),
         {{C::trigger, {{K::triggerDeviceDiscovered, 8}, {K::captureAdvertisement, 8}}},
          {C::connection, {{K::startScan, 8}}},
          {C::io, {{K::readRSSI, 8}}}}},
    };
    for (const Case& c : cases) {
        // Walks all categories and not just the listed ones, so a kind turning up in a section
        // that should stay silent fails as well.
        for (const C category : allCases<C>()) {
            const auto it = c.sections.find(category);
            const Ranked expected = it == c.sections.end() ? Ranked{} : it->second;
            const Ranked actual = rankingOf(category, c.search);
            EXPECT_EQ(actual, expected) << qPrintable(c.search) << " in " << qPrintable(toRaw(category)) << ": got "
                                        << describe(actual);
        }
    }
}

TEST(PaletteRanking, EveryTokenMustScoreAndAZeroTokenStopsTheKind) {
    const QStringList tokens = paletteQueryTokens(QStringLiteral("on notif"));
    // On Device Discovered earns 103 for "on" and nothing for "notif".
    EXPECT_EQ(paletteMatchScore(K::triggerDeviceDiscovered, {QStringLiteral("on")}, C::trigger), 103);
    // The sum is not kept once a token finds nothing: 103 for "on" and 0 for "notif" make 0, not
    // 103. Otherwise a longer search would widen the list instead of narrowing it.
    EXPECT_EQ(paletteMatchScore(K::triggerDeviceDiscovered, tokens, C::trigger), 0);
    // "connect" alone matches in several categories, but no kind matches "xyz", so the result must
    // be an empty optional in each of them.
    for (const C category : allCases<C>())
        EXPECT_FALSE(rankedPaletteKinds(category, paletteQueryTokens(QStringLiteral("connect xyz"))))
            << qPrintable(toRaw(category));
    // No tokens score 0 even though no tokens list every kind, so the unfiltered list cannot be
    // made by keeping the kinds that score above zero.
    EXPECT_EQ(paletteMatchScore(K::connect, {}, C::connection), 0);
}

TEST(PaletteRanking, UpperCaseRanksLikeLowerCase) {
    // The lower-casing happens in paletteQueryTokens, which rankingOf goes through. One search
    // matches by title, one has two tokens and one matches by initials, so each way of matching
    // meets upper case.
    for (const QString& search : {QStringLiteral("connect"), QStringLiteral("on notif"), QStringLiteral("dc")})
        for (const C category : allCases<C>())
            EXPECT_EQ(rankingOf(category, search.toUpper()), rankingOf(category, search))
                << qPrintable(search) << " in " << qPrintable(toRaw(category));
}

TEST(PaletteRanking, NoTokensListEachCategoryInPaletteOrder) {
    // This order is also the one that breaks ties in a search, so moving a kind here moves it in
    // the worked rankings above too. The lists hold 3 + 7 + 9 + 4 + 8 + 6 + 14 + 3 = 54 kinds.
    const std::map<C, QList<K>> expected{
        {C::control, {K::start, K::end, K::endless}},
        {C::trigger, {K::triggerDeviceDiscovered, K::triggerDeviceConnected, K::triggerDeviceDisconnected,
                      K::triggerNotificationReceived, K::triggerTimer, K::stopTimer, K::captureAdvertisement}},
        {C::flow, {K::repeat, K::delay, K::parallel, K::join, K::tryCatch, K::retry, K::debounce, K::throttle, K::foreach}},
        {C::logic, {K::ifBranch, K::waitForNotification, K::assertion, K::switchCase}},
        {C::connection, {K::startScan, K::stopScan, K::connect, K::disconnect, K::discoverServices,
                         K::discoverCharacteristics, K::subscribe, K::unsubscribe}},
        {C::io, {K::readCharacteristic, K::writeCharacteristic, K::readRSSI, K::mtu, K::readDescriptor, K::writeDescriptor}},
        {C::data, {K::setVariable, K::transform, K::payloadParser, K::log, K::expression, K::counter, K::stopwatch,
                   K::macNotification, K::crc, K::jsonExtract, K::random, K::base64, K::bitMask, K::gps}},
        {C::egress, {K::httpRequest, K::appendCSV, K::saveToFile}},
    };
    for (const QString& search : {QString(), QStringLiteral(" \t\n ")}) {
        for (const C category : allCases<C>()) {
            const auto result = rankedPaletteKinds(category, paletteQueryTokens(search));
            const auto it = expected.find(category);
            // A category without kinds gives an empty optional, not an empty list, even when
            // nothing is searched for.
            if (it == expected.end()) {
                EXPECT_FALSE(result) << qPrintable(toRaw(category));
            } else {
                ASSERT_TRUE(result) << qPrintable(toRaw(category));
                EXPECT_EQ(*result, it->second) << qPrintable(toRaw(category));
            }
        }
    }
}

TEST(PaletteRanking, PointsAddUpPerTestAndSeveralWordTitlesNeverEqualAToken) {
    struct Case {
        K kind;
        QString token;
        C category;
        std::int64_t score;
    };
    // Each case passes a single token, so its score is one token's sum. The limit of 376 named
    // below is all the tests passed at once: 100 + 60 + 40 for the title, 80 + 20 for the
    // initials, 50 + 15 for the category title, 8 for the symbol name and 3 for the attribute
    // text.
    const std::vector<Case> cases{
        // Equal, prefix and contains all count: 100 + 60 + 40, plus the category title's 15.
        {K::connect, QStringLiteral("connect"), C::connection, 215},
        // "Read Char" never equals a token; "read" is a prefix (60) and contained (40), the
        // category "Read / Write" contains it (15), and so does the docs text (3).
        {K::readCharacteristic, QStringLiteral("read"), C::io, 118},
        // A slash is contained in "Try / Catch" (40) and nothing else of tryCatch.
        {K::tryCatch, QStringLiteral("/"), C::flow, 40},
        {K::mtu, QStringLiteral("/"), C::io, 15},
        // Initials equal and contain (80 + 20), and "catch" holds "tc" (40).
        {K::tryCatch, QStringLiteral("tc"), C::flow, 140},
        // Initials only: "dc" is neither in "discover characteristics" nor anywhere else.
        {K::discoverCharacteristics, QStringLiteral("dc"), C::connection, 100},
        // One token can earn at most 376.
        {K::start, QStringLiteral("zzz"), C::control, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paletteMatchScore(c.kind, {c.token}, c.category), c.score)
            << qPrintable(toRaw(c.kind)) << " / " << qPrintable(c.token);

    const auto slash = paletteQueryTokens(QStringLiteral("/"));
    const auto io = rankedPaletteKinds(C::io, slash);
    ASSERT_TRUE(io);
    EXPECT_EQ(io->size(), 6) << "every Read / Write kind matches through its category title";
}

TEST(PaletteRanking, OnlyAttributeTextsAreSearchedNotSummariesOrExamples) {
    // These kinds have no attributes, so their text is empty. The comparison below runs both ways:
    // giving one of them an attribute, or taking the last one from another kind, fails until this
    // set is changed.
    const QSet<K> undocumented{K::start, K::end, K::stopScan, K::discoverServices, K::discoverCharacteristics,
                               K::parallel, K::join, K::tryCatch, K::endless};
    for (const K kind : allCases<K>())
        EXPECT_EQ(paletteDocsText(kind).isEmpty(), undocumented.contains(kind)) << qPrintable(toRaw(kind));

    struct Case {
        K kind;
        const char* token;
        std::int64_t score;
        const char* where;
    };
    const std::vector<Case> cases{
        {K::start, "entry", 0, "its summary"},
        {K::connect, "reported", 0, "its summary"},
        {K::stopScan, "radio", 0, "its example"},
        {K::disconnect, "override", 3, "its attribute"},
    };
    for (const Case& c : cases) {
        const QString token = QString::fromLatin1(c.token);
        const auto& docs = WorkflowStepDocs::docs(c.kind);
        QString everything = docs.summary;
        // Adds the example bodies but not their titles, so a word that stands in an example's
        // title alone does not count as present.
        for (const auto& e : docs.examples) everything += QLatin1Char(' ') + e.body;
        // Guards the zeros: a score of 0 proves something only while the word really stands in the
        // summary or an example. A case with a positive score needs no such proof, since the score
        // itself shows the word was found.
        ASSERT_TRUE(everything.toLower().contains(token) || c.score > 0) << c.token << " is in " << c.where;
        EXPECT_EQ(paletteMatchScore(c.kind, {token}, category(c.kind)), c.score) << c.token << " in " << c.where;
    }
}

} // namespace
} // namespace ostrel::test
