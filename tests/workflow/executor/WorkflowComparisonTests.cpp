// If, Assert and Switch operands: where the left text comes from, and what each operator means
// when the operands read as text, as hex bytes, as the UTF-8 those bytes spell, or as numbers.

#include "workflow/executor/WorkflowCompareInterpretations.h"
#include "workflow/executor/WorkflowStepContext.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>

using namespace ostrel;

namespace {

class Comparisons : public ::testing::Test {
protected:
    WorkflowNode ifNode(WorkflowIfSource source, WorkflowCompareOp op, const QString& value,
                        const QString& variableName = QStringLiteral("v")) const {
        WorkflowNode node;
        node.id = QUuid::createUuid();
        node.config = WorkflowStepConfig(WorkflowStepKind::ifBranch);
        node.config.edit().ifSource = source;
        node.config.edit().ifOp = op;
        node.config.edit().ifValue = value;
        node.config.edit().ifVariableName = variableName;
        return node;
    }
    bool verdict(const QString& left, WorkflowCompareOp op, const QString& right) {
        executor->setVariable(QStringLiteral("v"), left);
        return executor->evaluateIf(ifNode(WorkflowIfSource::variable, op, right)).verdict;
    }

    std::shared_ptr<WorkflowExecutor> executor = WorkflowExecutor::create(nullptr, [] { return WorkflowDocument(); });
    // What a step sees of the run, for setting up what earlier steps would have left.
    WorkflowStepContext run() const { return WorkflowStepContext(executor); }
};

using Op = WorkflowCompareOp;

TEST_F(Comparisons, OperatorsAcrossTextBytesAndNumbers) {
    const struct {
        const char* left;
        Op op;
        const char* right;
        bool verdict;
    } cases[] = {
        // Equality: text ignoring case, then bytes, then the UTF-8 of bytes, then numbers.
        {"ABC", Op::eq, "abc", true},
        {"0x AA 01", Op::eq, "0x AA 01", true},
        {"0x AA 01", Op::eq, "aa01", true},
        {"0x AA 01", Op::eq, "AA:01", true},
        {"0x48 69", Op::eq, "hI", true},  // bytes spelling "Hi"
        {"0x0A", Op::eq, "10", true},     // a C hex number
        {"0A", Op::eq, "10", true},       // the byte 0A read as a number
        {"12 34", Op::eq, "4660", true},  // two bytes, big-endian
        {"3.4.4", Op::eq, "3.4.4", true}, // neither bytes nor a number, equal as text
        {" 7 \n", Op::eq, "7.0", true},   // trimmed, then equal as numbers
        {"1e3", Op::eq, "1000", true},
        {"hello", Op::eq, "world", false},
        {"nan", Op::eq, "nan", true}, // equal as text even though NaN ≠ NaN
        {"ABC", Op::neq, "abc", false},
        {"hello", Op::neq, "world", true},
        // Order: numbers only.
        {"-90", Op::lt, "-85", true},
        {"-80", Op::lt, "-85", false},
        {"", Op::lt, "-85", false},
        {"3.4.4", Op::gt, "3", false},
        {"12 34", Op::gt, "4659", true},
        {"10", Op::lte, "0x0A", true},
        {"10", Op::gte, "0A", true},
        {"xyz", Op::gte, "xyz", false}, // text only: no order
        {"abc", Op::gte, "abc", true},  // hex digits: the bytes 0A BC, a number
        {"nan", Op::lte, "nan", false},
        {"inf", Op::gt, "1e308", true},
        // Containing: text, UTF-8, then bytes; nothing contains the empty text.
        {"0x FF 02 03", Op::contains, "0203", true},
        {"0x FF 02 03", Op::contains, "02:03", true},
        {"Thermometer", Op::contains, "MOM", true},
        {"0x48 65 6C 6C 6F", Op::contains, "ELL", true},
        {"abc", Op::contains, "", false},
        {"12", Op::contains, "12.0", false}, // numbers play no part
        // Starting with: every text starts with the empty text.
        {"abc", Op::startsWith, "", true},
        {"Thermo-01", Op::startsWith, "THERMO", true},
        {"0x48 69", Op::startsWith, "h", true},
        {"0x FF 02 03", Op::startsWith, "FF02", true},
        {"0x FF 02 03", Op::startsWith, "0203", false},
        {"10", Op::startsWith, "1.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verdict(QString::fromUtf8(c.left), c.op, QString::fromUtf8(c.right)), c.verdict)
            << '"' << c.left << "\" " << toRaw(c.op).toStdString() << " \"" << c.right << '"';
}

// Whole numbers are read on a short path; what it reads must be what the C library reads, also
// at its edges (sign, leading zeros, the longest whole number it takes, and texts it must leave to
// the general reading or refuse).
TEST(CNumber, ReadsWhatTheCLibraryReads) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"0", 0.0},
        {"7", 7.0},
        {"007", 7.0},
        {"-42", -42.0},
        {"999999999999999", 999999999999999.0},
        {"-999999999999999", -999999999999999.0},
        {"9007199254740993", 9007199254740992.0}, // 16 digits: the nearest double, as strtod rounds
        {"+5", 5.0},
        {"5.", 5.0},
        {"2.5", 2.5},
        {"1e3", 1000.0},
        {"0x10", 16.0},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"12a", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1-", std::nullopt},
        {"\u0661\u0662", std::nullopt}, // digits of another script
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseCNumber(QString::fromUtf8(c.text)), c.value);
    }
    const std::optional<double> negativeZero = parseCNumber(QStringLiteral("-0"));
    ASSERT_TRUE(negativeZero.has_value());
    EXPECT_EQ(*negativeZero, 0.0);
    EXPECT_TRUE(std::signbit(*negativeZero)) << "-0 reads as negative zero, as strtod reads it";
}

TEST_F(Comparisons, NumberTextIsTheSameInEveryLocale) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing; the C-locale reading must not care
    EXPECT_TRUE(verdict(QStringLiteral("2.5"), Op::gt, QStringLiteral("2,4")) == false); // "2,4" is no number
    EXPECT_TRUE(verdict(QStringLiteral("2.5"), Op::gt, QStringLiteral("2.4")));
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(saved);
}

TEST_F(Comparisons, SourcesOfTheLeftText) {
    // Before anything was read, the last signal strength and value are empty texts.
    auto rssi = executor->evaluateIf(ifNode(WorkflowIfSource::lastRSSI, Op::lt, QStringLiteral("-85")));
    EXPECT_EQ(rssi.left, "");
    EXPECT_FALSE(rssi.verdict);
    run().setLastRSSI(-90);
    rssi = executor->evaluateIf(ifNode(WorkflowIfSource::lastRSSI, Op::lt, QStringLiteral("-85")));
    EXPECT_EQ(rssi.left, "-90");
    EXPECT_TRUE(rssi.verdict);

    run().setLastReadHex(QStringLiteral("0x AA 01"));
    EXPECT_TRUE(executor->evaluateIf(ifNode(WorkflowIfSource::lastReadHex, Op::eq, QStringLiteral("AA:01"))).verdict);

    // A variable's name is used exactly as typed; the value is interpolated and not trimmed.
    executor->setVariable(QStringLiteral("limit"), QStringLiteral("5"));
    executor->setVariable(QStringLiteral(" v"), QStringLiteral("7"));
    auto variable = executor->evaluateIf(ifNode(WorkflowIfSource::variable, Op::gt, QStringLiteral(" ${limit} "),
                                                QStringLiteral(" v")));
    EXPECT_EQ(variable.left, "7");
    EXPECT_EQ(variable.right, " 5 ");
    EXPECT_TRUE(variable.verdict);
    EXPECT_EQ(executor->evaluateIf(ifNode(WorkflowIfSource::variable, Op::eq, QString(), QStringLiteral("V"))).left, "");

    // The connection state ignores the operator and the value.
    auto connected = executor->evaluateIf(ifNode(WorkflowIfSource::isConnected, Op::eq, QStringLiteral("x")));
    EXPECT_FALSE(connected.verdict);
    EXPECT_EQ(connected.left, "not connected");
    EXPECT_EQ(connected.right, "");
    run().setActiveMac(QStringLiteral("SIM:1"));
    connected = executor->evaluateIf(ifNode(WorkflowIfSource::isConnected, Op::neq, QStringLiteral("x")));
    EXPECT_TRUE(connected.verdict);
    EXPECT_EQ(connected.left, "connected");

    WorkflowNode switchNode;
    switchNode.config = WorkflowStepConfig(WorkflowStepKind::switchCase);
    switchNode.config.edit().switchSource = WorkflowIfSource::isConnected;
    EXPECT_EQ(executor->switchValue(switchNode), "true");
    run().setActiveMac(std::nullopt);
    EXPECT_EQ(executor->switchValue(switchNode), "false");
}

} // namespace
