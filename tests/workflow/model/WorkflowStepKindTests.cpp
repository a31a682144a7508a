/*
 * Pins the enumerations behind workflow steps: kinds, categories, tints and option types. The
 * tests turn cases into their raw texts and back, and expect matching to be exact, without
 * trimming or ignoring case. The order of allCases matters here, because the first and last kind,
 * the category counts and the compare symbols are checked by index. Adding or moving a case
 * therefore means updating the literals in step.
 */
#include "workflow/model/WorkflowStepKind.h"
#include "workflow/model/WorkflowStepOptions.h"

#include <gtest/gtest.h>

#include <QSet>

#include <map>

using namespace ostrel;

TEST(WorkflowStepKind, ParsesOnlyExactRawTexts) {
    const auto kinds = allCases<WorkflowStepKind>();
    // Stops the test on a different count, since kinds[53] is read below.
    ASSERT_EQ(kinds.size(), 54u);
    EXPECT_EQ(fromRaw<WorkflowStepKind>(u"start"), kinds[0]);
    EXPECT_EQ(fromRaw<WorkflowStepKind>(u"gps"), kinds[53]);
    EXPECT_EQ(fromRaw<WorkflowStepKind>(u"mtu"), WorkflowStepKind::mtu);
    EXPECT_EQ(displayName(WorkflowStepKind::mtu), "Read MTU");
    // Neither blanks nor letter case are forgiven, and a display name such as Read MTU is not a
    // raw text.
    for (const char16_t* text : {u"Start", u" start", u"start ", u"", u"Read MTU", u"START"})
        EXPECT_FALSE(fromRaw<WorkflowStepKind>(QStringView(text)).has_value()) << QStringView(text).toString().toStdString();

    // Every kind goes through both parsers, the one for Qt strings and the one for UTF-8 text.
    for (WorkflowStepKind kind : kinds) {
        EXPECT_EQ(fromRaw<WorkflowStepKind>(toRaw(kind)), kind);
        EXPECT_EQ(fromRawUtf8<WorkflowStepKind>(rawText(kind)), kind);
    }
}

TEST(WorkflowStepKind, TitlesAreDistinctAndIconsAvoidReservedWords) {
    QSet<QString> titles;
    for (WorkflowStepKind kind : allCases<WorkflowStepKind>()) {
        titles.insert(displayName(kind));
        EXPECT_FALSE(symbolName(kind).isEmpty());
    }
    // As many distinct titles as there are kinds, so no two kinds share one.
    EXPECT_EQ(titles.size(), 54);
    EXPECT_EQ(displayName(WorkflowStepKind::tryCatch), "Try / Catch");
    EXPECT_EQ(displayName(WorkflowStepKind::gps), "GPS");
    EXPECT_EQ(displayName(WorkflowStepKind::assertion), "Assert");
    EXPECT_EQ(displayName(WorkflowStepKind::macNotification), "Notify Desktop");

    // The palette's search ranks on these words, so the freely chosen icons must not carry them.
    for (WorkflowStepKind kind : {WorkflowStepKind::disconnect, WorkflowStepKind::delay,
                                  WorkflowStepKind::appendCSV, WorkflowStepKind::jsonExtract,
                                  WorkflowStepKind::foreach}) {
        // A word counts anywhere inside the symbol name: a name containing broadcast would fail
        // because of dc.
        for (const char* word : {"connect", "radiowaves", "flow", "notif", "dc"})
            EXPECT_FALSE(symbolName(kind).contains(QLatin1String(word)))
                << symbolName(kind).toStdString() << " holds " << word;
    }
}

TEST(WorkflowStepCategory, HoldsItsKindsInOrder) {
    const auto categories = allCases<WorkflowStepCategory>();
    ASSERT_EQ(categories.size(), 12u);
    // Reading an absent category through operator[] yields 0, which is what the four categories
    // without kinds expect.
    std::map<WorkflowStepCategory, int> counts;
    for (WorkflowStepKind kind : allCases<WorkflowStepKind>()) ++counts[category(kind)];
    // Listed in the order of allCases<WorkflowStepCategory>. The numbers add up to 54, so moving
    // one kind to another category changes two of them.
    const int expected[] = {3, 7, 9, 4, 0, 8, 0, 6, 0, 0, 14, 3};
    for (size_t i = 0; i < categories.size(); ++i)
        EXPECT_EQ(counts[categories[i]], expected[i]) << toRaw(categories[i]).toStdString();

    EXPECT_EQ(category(WorkflowStepKind::endless), WorkflowStepCategory::control);
    EXPECT_EQ(category(WorkflowStepKind::subscribe), WorkflowStepCategory::connection);
    EXPECT_EQ(category(WorkflowStepKind::gps), WorkflowStepCategory::data);
}

// A category's raw text is its title. The case name io is refused, while Read / Write is accepted.
TEST(WorkflowStepCategory, ParsesTitlesNotCaseNames) {
    EXPECT_EQ(fromRaw<WorkflowStepCategory>(u"Read / Write"), WorkflowStepCategory::io);
    EXPECT_EQ(fromRaw<WorkflowStepCategory>(u"Triggers"), WorkflowStepCategory::trigger);
    EXPECT_EQ(fromRaw<WorkflowStepCategory>(u"External"), WorkflowStepCategory::egress);
    for (const char16_t* text : {u"io", u"trigger", u"egress", u"control"})
        EXPECT_FALSE(fromRaw<WorkflowStepCategory>(QStringView(text)).has_value());
}

TEST(WorkflowTint, KindsFollowTheirCategoryExceptStartAndEnd) {
    EXPECT_EQ(tint(WorkflowStepKind::start), WorkflowTint::brandGreen);
    EXPECT_EQ(tint(WorkflowStepKind::end), WorkflowTint::brandRed);
    EXPECT_NE(tint(WorkflowStepKind::start), tint(WorkflowStepCategory::control));
    EXPECT_EQ(tint(WorkflowStepKind::endless), tint(WorkflowStepCategory::control));
    // Control kinds are passed over, because their tint need not be the category's; endless,
    // checked above, does take it.
    for (WorkflowStepKind kind : allCases<WorkflowStepKind>()) {
        if (category(kind) != WorkflowStepCategory::control) {
            EXPECT_EQ(tint(kind), tint(category(kind))) << toRaw(kind).toStdString();
        }
    }

    EXPECT_EQ(tint(WorkflowStepCategory::discovery), WorkflowTint::brandGreen);
    EXPECT_EQ(tint(WorkflowStepCategory::notify), WorkflowTint::purple);
    EXPECT_EQ(tintColor(WorkflowTint::brandCyan), (RgbColor{0x23, 0xB6, 0xE6}));
    EXPECT_EQ(tintColor(WorkflowTint::brandGreen), (RgbColor{0x02, 0xD3, 0x9A}));
    EXPECT_EQ(tintColor(WorkflowTint::brandRed), (RgbColor{0xD0, 0x02, 0x1B}));
}

TEST(WorkflowStepOptions, HttpMethodsAreStoredUpperCase) {
    EXPECT_EQ(fromRaw<WorkflowHttpMethod>(u"GET"), WorkflowHttpMethod::get);
    // The case ends in an underscore because delete is a C++ keyword; the stored text has none.
    EXPECT_EQ(fromRaw<WorkflowHttpMethod>(u"DELETE"), WorkflowHttpMethod::delete_);
    EXPECT_EQ(toRaw(WorkflowHttpMethod::post), "POST");
    for (const char16_t* text : {u"get", u"Get", u"post", u"Delete"})
        EXPECT_FALSE(fromRaw<WorkflowHttpMethod>(QStringView(text)).has_value());
}

TEST(WorkflowStepOptions, OtherEnumerationsUseCaseNames) {
    EXPECT_EQ(fromRaw<WorkflowTimerMode>(u"interval"), WorkflowTimerMode::interval);
    EXPECT_FALSE(fromRaw<WorkflowTimerMode>(u"interval ").has_value());
    EXPECT_EQ(toRaw(WorkflowCRCVariant::crc16CCITT), "crc16CCITT");
    EXPECT_EQ(toRaw(WorkflowGPSMode::manualInput), "manualInput");
    EXPECT_EQ(allCases<WorkflowTransformOp>().size(), 8u);
    EXPECT_EQ(allCases<WorkflowCompareOp>().back(), WorkflowCompareOp::startsWith);
}

TEST(WorkflowStepOptions, CompareSymbols) {
    // Position i belongs to case i of allCases, so a new or moved operator has to be matched here.
    const QString expected[] = {"=", "\u2260", "<", "\u2264", ">", "\u2265", "contains", "starts with"};
    const auto ops = allCases<WorkflowCompareOp>();
    ASSERT_EQ(ops.size(), 8u);
    for (size_t i = 0; i < ops.size(); ++i) EXPECT_EQ(symbol(ops[i]), expected[i]);
    // The symbol is separate from the raw text: starts with is the symbol, startsWith the text
    // that parses back.
    EXPECT_EQ(toRaw(WorkflowCompareOp::startsWith), "startsWith");
}
