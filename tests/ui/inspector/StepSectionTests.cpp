// The sections of the flow, logic, trigger, data and outside-reaching steps in a shown panel over
// a real bloc: which rows each shows for the settings it holds, that a hidden row's setting keeps
// its value, the steppers' ranges and labels, the help lines chosen by other settings, and the
// defaults a new node shows.

#include "SectionsTestSupport.h"

#include "ui/kit/PlainTextEditor.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

using Source = WorkflowIfSource;

// Checks the form of each step kind inside the whole inspector panel. A test opens a one-node
// document with chosen settings, makes a user's gesture, and compares two things: the settings
// stored in the bloc and the widgets found by names such as "field.", "value." or "help." plus the
// row's key. Which rows appear is decided by the form's row list and the current settings, so a
// choice in one row can add or remove others. Each `open` replaces the window and loads a new
// document, so widgets must be looked up again and undo counts start from zero.
class StepSections : public SectionsFixture {};

// The rows a section shows for a node's settings, numbered from 1 in the section's own order.
QList<int> shownRowNumbers(K kind, const C& config) {
    // Hidden rows keep their number, so gaps show what is hidden: If with a connected source gives
    // 1, 5, 6.
    QList<int> numbers;
    const QList<InspectorRow> rows = stepFormRows(kind);
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].isVisible(config)) numbers << int(i + 1);
    return numbers;
}

TEST_F(StepSections, ComparingSectionsShowTheirRowsForEachSource) {
    struct Case {
        K kind;
        Source source;
        QList<int> rows;
    };
    // If: 1 source, 2 name, 3 operator, 4 value, 5 connected line, 6 edges, 7 hex note.
    // Assert: the same, then 6 failure message, 7 help, 8 hex note. Switch: 1 to 4, always.
    const QList<Case> cases{
        {K::ifBranch, Source::variable, {1, 2, 3, 4, 6}},
        {K::ifBranch, Source::lastRSSI, {1, 3, 4, 6}},
        {K::ifBranch, Source::lastReadHex, {1, 3, 4, 6, 7}},
        {K::ifBranch, Source::isConnected, {1, 5, 6}},
        {K::assertion, Source::variable, {1, 2, 3, 4, 6, 7}},
        {K::assertion, Source::lastRSSI, {1, 3, 4, 6, 7}},
        {K::assertion, Source::lastReadHex, {1, 3, 4, 6, 7, 8}},
        {K::assertion, Source::isConnected, {1, 5, 6, 7}},
        {K::switchCase, Source::variable, {1, 2, 3, 4}},
        {K::switchCase, Source::lastRSSI, {1, 3, 4}},
        {K::switchCase, Source::lastReadHex, {1, 3, 4}},
        {K::switchCase, Source::isConnected, {1, 3, 4}},
    };
    for (const Case& c : cases) {
        // Names the kind and source in a failure message, as all the combinations run through the
        // same checks below.
        SCOPED_TRACE(testing::Message() << displayName(c.kind).toStdString() << " source " << int(c.source));
        // The source is chosen in the panel, as a user does, from a node that compares a variable.
        open(c.kind);
        // Switch keeps its source in a field of its own; If and Assert share one.
        const QString sourceKey = c.kind == K::switchCase ? "switchSource" : "ifSource";
        choose(sourceKey, int(c.source));
        // A copy taken after the choice has settled, so the checks below judge the same settings.
        const C config = live();
        EXPECT_EQ(c.kind == K::switchCase ? config.switchSource : config.ifSource, c.source);
        // Asks the form's own visibility rules first. The comparison of keys further down then
        // asks the panel, so a failure tells whether the rules or the display went wrong.
        EXPECT_EQ(shownRowNumbers(c.kind, config), c.rows);
        const QList<InspectorRow> rows = stepFormRows(c.kind);
        QStringList expected;
        // The table counts from 1 and the list from 0: {1, 5, 6} picks rows 0, 4 and 5.
        for (int n : c.rows) expected << rows[n - 1].key;
        EXPECT_EQ(shownKeys(), expected);
    }
}

TEST_F(StepSections, ComparingSectionsShowTheirTextsForConnectedAndHexSources) {
    // The setup runs before the document is loaded, so the section is built with this source from
    // the start and no choice in the panel is involved.
    open(K::ifBranch, [](C& c) { c.ifSource = Source::isConnected; });
    EXPECT_EQ(textOf("help.isConnected"), "True branch fires when a device is currently connected.");
    EXPECT_EQ(textOf("help.edges"), "Edge 1 = true, edge 2 = false. Numeric ops parse both sides as numbers.");
    open(K::assertion, [](C& c) { c.ifSource = Source::isConnected; });
    EXPECT_EQ(textOf("help.isConnected"), "Assertion passes when a device is currently connected.");
    EXPECT_EQ(textOf("caption.assertMessage"), "Failure message");
    EXPECT_EQ(fieldText("assertMessage"), "");
    EXPECT_EQ(find<QLineEdit>("field.assertMessage")->placeholderText(), "optional failure message");
    // The hex note stands below the last help text, in its tinted box.
    open(K::assertion, [](C& c) { c.ifSource = Source::lastReadHex; });
    // Being last in the list of keys means being lowest in the panel.
    EXPECT_EQ(shownKeys().last(), "ifLastReadHexNote");
    EXPECT_TRUE(panel->rowViews().last()->row().boxed);
    EXPECT_EQ(find<QLineEdit>("field.ifValue")->placeholderText(), "expected value");
    open(K::ifBranch);
    // If and Assert edit the same field under different placeholders: here "right-hand value",
    // above "expected value".
    EXPECT_EQ(find<QLineEdit>("field.ifValue")->placeholderText(), "right-hand value");
    EXPECT_EQ(find<QLineEdit>("field.ifVariableName")->placeholderText(), "name");
    EXPECT_EQ(find<QComboBox>("field.ifOp")->currentText(), "=");
}

TEST_F(StepSections, AHiddenRowKeepsItsValueAndShowsItAgain) {
    struct Case {
        const char* what;
        K kind;
        std::function<void(C&)> setup;
        QString hidingKey; // chosen (picker, segments) or ticked (checkbox)
        // For a picker or segments this is the enumeration value to choose; for a checkbox 1 means
        // ticked and 0 means not ticked.
        int hidingValue;
        int showingValue;
        QString hiddenField;
        QString shownText;
        // Looks at the stored settings, not at the widgets, so it can be asked while the row is
        // hidden.
        std::function<bool(const C&)> keeps;
    };
    // Each setup gives the field a value that can be recognised later, except for Counter, which
    // relies on its default delta of 1. The value that shows the row again need not be the one it
    // started with: the first case begins with a variable and returns through last RSSI, since
    // both show the operator and value.
    const QList<Case> cases{
        {"operator and value under isConnected", K::ifBranch, [](C& c) { c.ifOp = WorkflowCompareOp::gt; c.ifValue = "42"; },
         "ifSource", int(Source::isConnected), int(Source::lastRSSI), "field.ifValue", "42",
         [](const C& c) { return c.ifOp == WorkflowCompareOp::gt && c.ifValue == "42"; }},
        {"variable name under last RSSI", K::assertion, [](C& c) { c.ifVariableName = "battery"; }, "ifSource",
         int(Source::lastRSSI), int(Source::variable), "field.ifVariableName", "battery",
         [](const C& c) { return c.ifVariableName == "battery"; }},
        {"switch variable under last read", K::switchCase, [](C& c) { c.switchVariableName = "mode"; }, "switchSource",
         int(Source::lastReadHex), int(Source::variable), "field.switchVariableName", "mode",
         [](const C& c) { return c.switchVariableName == "mode"; }},
        {"literal of Set Variable", K::setVariable,
         [](C& c) { c.variableSource = Source::variable; c.variableLiteral = "other"; }, "variableSource",
         int(Source::lastRSSI), int(Source::variable), "field.variableLiteral", "other",
         [](const C& c) { return c.variableLiteral == "other"; }},
        {"slice bounds of Transform", K::transform,
         [](C& c) { c.transformOp = WorkflowTransformOp::hexSlice; c.transformOffset = 2; c.transformLength = 16; },
         "transformOp", int(WorkflowTransformOp::hexToUtf8), int(WorkflowTransformOp::hexSlice),
         "value.transformLength", "16", [](const C& c) { return c.transformOffset == 2 && c.transformLength == 16; }},
        {"range of Random", K::random, [](C& c) { c.randomMin = -5; c.randomMax = 7; }, "randomMode",
         int(WorkflowRandomMode::hexBytes), int(WorkflowRandomMode::intRange), "field.randomMax", "7",
         [](const C& c) { return c.randomMin == -5 && c.randomMax == 7; }},
        {"byte count of Random", K::random, [](C& c) { c.randomMode = WorkflowRandomMode::hexBytes; c.randomByteCount = 9; },
         "randomMode", int(WorkflowRandomMode::intRange), int(WorkflowRandomMode::hexBytes), "value.randomByteCount", "9",
         [](const C& c) { return c.randomByteCount == 9; }},
        {"value of Bit Mask", K::bitMask, [](C& c) { c.bitMaskMode = WorkflowBitMaskMode::set; c.bitMaskValue = 5; },
         "bitMaskMode", int(WorkflowBitMaskMode::extract), int(WorkflowBitMaskMode::set), "field.bitMaskValue", "5",
         [](const C& c) { return c.bitMaskValue == 5; }},
        {"output of Stopwatch", K::stopwatch,
         [](C& c) { c.stopwatchAction = WorkflowStopwatchAction::stop; c.stopwatchOutputName = "ms"; }, "stopwatchAction",
         int(WorkflowStopwatchAction::start), int(WorkflowStopwatchAction::stop), "field.stopwatchOutputName", "ms",
         [](const C& c) { return c.stopwatchOutputName == "ms"; }},
        {"milliseconds of the Timer", K::triggerTimer, [](C& c) { c.timerSeconds = 2.5; }, "timerMode",
         int(WorkflowTimerMode::exactDate), int(WorkflowTimerMode::after), "field.timerSeconds", "2500",
         [](const C& c) { return c.timerSeconds == 2.5; }},
        {"characteristic of Wait Notification", K::waitForNotification, [](C& c) { c.characteristicUuid = "2A37"; },
         "subscribeAllChars", 1, 0, "field.characteristicUuid", "2A37",
         [](const C& c) { return c.characteristicUuid == "2A37"; }},
        {"characteristic of On Notification", K::triggerNotificationReceived, [](C& c) { c.characteristicUuid = "FFE1"; },
         "subscribeAllChars", 1, 0, "field.characteristicUuid", "FFE1",
         [](const C& c) { return c.characteristicUuid == "FFE1"; }},
        {"delta of Counter", K::counter, {}, "counterReset", 1, 0, "field.counterDelta", "1",
         [](const C& c) { return c.counterDelta == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case without a setup passes an empty function, which `open` skips.
        open(c.kind, c.setup);
        const auto set = [&](int value) {
            if (auto* box = find<BrandCheckbox>("field." + c.hidingKey)) {
                // A click toggles the box, so it is sent only when the state differs from the
                // wanted one; otherwise it would undo what was asked for.
                if (box->isChecked() != (value != 0)) click("field." + c.hidingKey);
            } else {
                // Everything that is not a checkbox goes through `choose`, which handles pickers
                // and segmented controls alike. An assertion that fails in there leaves that
                // helper and not this test.
                choose(c.hidingKey, value);
            }
        };
        set(c.hidingValue);
        // A hidden row has no widget at all. This holds because `settle` also runs deferred
        // deletions; without them the old widget could still be found.
        EXPECT_EQ(panel->findChild<QWidget*>(c.hiddenField), nullptr);
        EXPECT_TRUE(c.keeps(live()));
        set(c.showingValue);
        // Looked up afresh, because the row coming back is a new widget.
        auto* shown = panel->findChild<QWidget*>(c.hiddenField);
        ASSERT_NE(shown, nullptr);
        // The names in the table belong either to line edits or to the value labels beside
        // steppers, and these two types are all that is read here. A case naming another type of
        // widget would need its own branch.
        const QString text = qobject_cast<QLineEdit*>(shown) ? qobject_cast<QLineEdit*>(shown)->text()
                                                              : qobject_cast<QLabel*>(shown)->text();
        // The text is in the field's own unit: the Timer's 2.5 stored seconds come back as "2500".
        EXPECT_EQ(text, c.shownText);
        EXPECT_TRUE(c.keeps(live()));
    }
}

TEST_F(StepSections, SteppersHoldTheirRangesAndShowTheirLabels) {
    struct Case {
        K kind;
        std::function<void(C&)> setup;
        QString key;
        // `start` is the value a new node has, and the count of undo steps below is worked out
        // from it.
        std::int64_t start, minimum, maximum;
        QString labelAtMinimum;
    };
    // Random and Transform need a setup because their default modes hide these steppers: the byte
    // count appears for hex bytes, the offset and length for a hex slice.
    const QList<Case> cases{
        {K::repeat, {}, "repeatTimes", 3, 1, 999, "1"},
        {K::retry, {}, "retryTimes", 3, 1, 99, "1"},
        {K::random, [](C& c) { c.randomMode = WorkflowRandomMode::hexBytes; }, "randomByteCount", 4, 1, 4096, "1"},
        {K::transform, [](C& c) { c.transformOp = WorkflowTransformOp::hexSlice; }, "transformOffset", 0, 0, 4096, "0"},
        {K::transform, [](C& c) { c.transformOp = WorkflowTransformOp::hexSlice; }, "transformLength", 0, 0, 4096,
         "until end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        open(c.kind, c.setup);
        // This pointer is used to the end of the case, so the test also relies on the row staying
        // in place while its value changes.
        auto* stepper = find<InspectorStepper>("field." + c.key);
        ASSERT_NE(stepper, nullptr);
        EXPECT_EQ(stepper->value(), c.start);
        EXPECT_EQ(stepper->minimum(), c.minimum);
        EXPECT_EQ(stepper->maximum(), c.maximum);
        // Down past the bottom: one write per step that moves, none at the end.
        for (std::int64_t v = c.start; v >= c.minimum - 1; --v) {
            // From 3 with a minimum of 1 the loop runs four times: two steps move the value to 1
            // and two more push against the end.
            stepper->stepBy(-1);
            settle();
        }
        EXPECT_EQ(stepper->value(), c.minimum);
        EXPECT_EQ(textOf("value." + c.key), c.labelAtMinimum);
        // Steps that could not move leave no history: 3 - 1 = 2 for the repeat count, and 0 for
        // the transform fields, which start at their minimum.
        EXPECT_EQ(undoSteps(), c.start - c.minimum);
        // Up to the top, written as stored, and no further.
        scope().write([&](C& config) {
            // Finds the setting by its name, so that the table can hold a plain key instead of a
            // member pointer. The key must match the field's name exactly, or nothing is written.
            WorkflowStepConfig::forEachField([&](const char* name, auto member, auto...) {
                // The visitor is compiled for the type of each field; without this test the
                // assignment would also be compiled for texts and enumerations, where it is not
                // valid.
                if constexpr (std::is_same_v<decltype(member), std::int64_t C::*>)
                    if (c.key == QLatin1String(name)) config.*member = c.maximum - 1;
            });
        });
        // The outside write has to reach the stepper before the next step, which counts from the
        // value it holds.
        settle();
        // Starting one below the top, the first step reaches the maximum and the second must
        // change nothing: 998, 999, 999 for the repeat count.
        for (int i = 0; i < 2; ++i) {
            stepper->stepBy(1);
            settle();
        }
        EXPECT_EQ(stepper->value(), c.maximum);
        EXPECT_EQ(textOf("value." + c.key), QString::number(c.maximum)); // no grouping: 4096, not 4,096
    }
}

TEST_F(StepSections, HelpLinesFollowTheChoicesTheyDescribe) {
    struct Case {
        K kind;
        std::function<void(C&)> setup;
        QString key;
        QString text;
    };
    // The checks after the loop refer to entries 1 and 7 by position, so new cases belong at the
    // end or those indexes must move with them.
    const QList<Case> cases{
        {K::retry, {}, "retryScope",
         "Every node reachable from edge 0 is covered. Any failure restarts the protected branch from the top."},
        {K::retry, [](C& c) { c.retryScope = WorkflowRetryScope::immediate; }, "retryScope",
         "Only the node directly connected to edge 0 will retry. Failures further downstream fall through."},
        {K::base64, {}, "base64", "Reads the input as hex bytes and stores the Base64 string."},
        {K::base64, [](C& c) { c.base64Payload = WorkflowBase64Payload::text; }, "base64",
         "Reads the input as UTF-8 text and stores the Base64 string."},
        {K::base64, [](C& c) { c.base64Mode = WorkflowBase64Mode::decode; }, "base64",
         "Decodes the Base64 input and stores it as a hex byte string."},
        {K::base64, [](C& c) { c.base64Mode = WorkflowBase64Mode::decode; c.base64Payload = WorkflowBase64Payload::text; },
         "base64", "Decodes the Base64 input and stores it as UTF-8 text."},
        {K::bitMask, {}, "bitMask",
         "Reads the input as big-endian hex bytes and stores the selected bit field as a decimal number."},
        {K::bitMask, [](C& c) { c.bitMaskMode = WorkflowBitMaskMode::set; }, "bitMask",
         "Writes the value into the selected bit field, leaving other bits intact, and stores the result as hex bytes "
         "(Write-ready)."},
    };
    for (const Case& c : cases) {
        open(c.kind, c.setup);
        EXPECT_EQ(textOf("help." + c.key), c.text);
        // Several wordings share one key, such as the four for Base64. Exactly one label may carry
        // it, which catches two variants showing together.
        EXPECT_EQ(panel->findChildren<QLabel*>("help." + c.key).size(), 1);
    }
    // A choice made in the panel changes the line at once.
    open(K::retry);
    choose("retryScope", int(WorkflowRetryScope::immediate));
    // Entry 1 is the wording for immediate retry, reached this time by a choice in the open panel
    // and not by setup.
    EXPECT_EQ(textOf("help.retryScope"), cases[1].text);
    EXPECT_EQ(textOf("help.edges"), "Edge 1 = protected branch. Edge 2 = give-up branch when attempts are exhausted.");
    open(K::bitMask);
    EXPECT_EQ(shownKeys().size(), 6); // five rows and the help line
    choose("bitMaskMode", int(WorkflowBitMaskMode::set));
    // Switching from extract to set adds the row for the value to write, so six rows become seven.
    EXPECT_EQ(shownKeys().size(), 7);
    EXPECT_EQ(textOf("help.bitMask"), cases[7].text);
}

TEST_F(StepSections, NewNodesShowTheirDefaults) {
    open(K::setVariable);
    // The literal's row is missing because the default source is the last read, not a variable.
    EXPECT_EQ(shownKeys(), QStringList({"variableName", "variableSource"}));
    EXPECT_EQ(find<QComboBox>("field.variableSource")->currentText(), "last read (hex)");
    open(K::transform);
    EXPECT_EQ(shownKeys(), QStringList({"transformOp", "transformInputName", "transformOutputName"}));
    open(K::random);
    // The default mode is the integer range, so both bounds are listed and the byte count is not.
    // The last key is the help line.
    EXPECT_EQ(shownKeys(), QStringList({"randomMode", "randomMin", "randomMax", "randomOutputName", "random"}));
    EXPECT_EQ(fieldText("randomMin"), "0");
    EXPECT_EQ(fieldText("randomMax"), "100");
    EXPECT_EQ(textOf("caption.randomMin"), "Min (inclusive)");
    open(K::counter);
    EXPECT_EQ(fieldText("counterDelta"), "1");
    open(K::retry);
    EXPECT_EQ(fieldText("retryDelaySec"), "0.5");
    EXPECT_EQ(textOf("value.retryTimes"), "3");
    open(K::delay);
    // The key speaks of seconds, but the field shows milliseconds: the default of 1 s reads
    // "1000".
    EXPECT_EQ(fieldText("delaySec"), "1000");
    typeAndLeave("field.delaySec", "250");
    // 250 ms is 0.25 s, which a double holds exactly, so a plain comparison is enough.
    EXPECT_EQ(live().delaySec, 0.25);
    open(K::debounce);
    // Debounce and throttle are stored in milliseconds already, so their fields show the number
    // without converting it.
    EXPECT_EQ(fieldText("debounceMs"), "300");
    open(K::throttle);
    EXPECT_EQ(fieldText("throttleMs"), "500");
    open(K::foreach);
    EXPECT_EQ(fieldText("foreachInputName"), "");
    EXPECT_EQ(fieldText("foreachItemName"), "item");
    EXPECT_EQ(fieldText("foreachIndexName"), "");
    open(K::captureAdvertisement);
    EXPECT_EQ(fieldText("captureAdPrefix"), "ad");
    EXPECT_TRUE(find<BrandCheckbox>("field.captureAdAutoScan")->isChecked());
    open(K::macNotification);
    EXPECT_TRUE(find<BrandCheckbox>("field.macNotifySound")->isChecked());
    open(K::saveToFile);
    EXPECT_FALSE(find<BrandCheckbox>("field.saveAppend")->isChecked());
    click("field.saveAppend");
    EXPECT_TRUE(live().saveAppend);
    // `open` loads without history, so the tick is the only step.
    EXPECT_EQ(undoSteps(), 1);
    open(K::stopTimer);
    EXPECT_EQ(find<QLineEdit>("field.timerName")->placeholderText(), "name of the Timer to stop");
}

TEST_F(StepSections, StepsWithoutSettingsShowOneElevenPointLine) {
    const QList<std::pair<K, QString>> cases{
        {K::parallel, "Spawns one branch per outgoing edge. All branches run concurrently."},
        {K::join, "Waits until every incoming edge has delivered a token, then continues."},
        {K::tryCatch,
         "Edge 1 = protected branch. Edge 2 = catch \u2014 fires if anything downstream of the protected edge errors."},
    };
    for (const auto& [kind, text] : cases) {
        open(kind);
        // Stops the test if the panel holds anything besides the one line, since the checks below
        // describe that line alone.
        ASSERT_EQ(panel->rowViews().size(), 1);
        auto* line = find<QLabel>("help.edges");
        EXPECT_EQ(line->text(), text);
        // The size must be set in pixels; a font set in points would report -1 here.
        EXPECT_EQ(line->font().pixelSize(), 11);
        EXPECT_TRUE(line->wordWrap());
    }
}

TEST_F(StepSections, ValuesAreStoredAsTyped) {
    // The run reports such values; the form keeps them.
    open(K::bitMask);
    typeAndLeave("field.bitMaskWidth", "80");
    // A negative offset is kept too; neither bit field is held to a range while typing.
    typeAndLeave("field.bitMaskOffset", "-3");
    EXPECT_EQ(live().bitMaskWidth, 80);
    EXPECT_EQ(live().bitMaskOffset, -3);
    open(K::random);
    typeAndLeave("field.randomMin", "500");
    EXPECT_EQ(live().randomMin, 500);
    // The minimum of 500 now lies above the maximum, and the maximum stays at 100: editing one
    // bound does not adjust the other.
    EXPECT_EQ(live().randomMax, 100);
    open(K::httpRequest);
    typeAndLeave("field.httpTimeoutSec", "-2");
    EXPECT_EQ(live().httpTimeoutSec, -2);
    open(K::retry);
    typeAndLeave("field.retryDelaySec", "0.125");
    EXPECT_EQ(live().retryDelaySec, 0.125);
    // Two decimals are shown, so 0.125 reads "0.13" while the exact value stays stored.
    EXPECT_EQ(fieldText("retryDelaySec"), "0.13");
}

TEST_F(StepSections, TimerShowsTheRowOfItsMode) {
    open(K::triggerTimer, [](C& c) { c.timerDateISO = "2025-03-01T14:30:00Z"; });
    // The caption depends on the mode: the same stored seconds are called a delay here and an
    // interval after the next choice.
    EXPECT_EQ(textOf("caption.timerSeconds"), "Delay (ms)");
    EXPECT_EQ(fieldText("timerSeconds"), "1000");
    EXPECT_EQ(find<QLineEdit>("field.timerSeconds")->placeholderText(), "milliseconds");
    choose("timerMode", int(WorkflowTimerMode::interval));
    EXPECT_EQ(textOf("caption.timerSeconds"), "Interval (ms)");
    EXPECT_EQ(fieldText("timerSeconds"), "1000");
    choose("timerMode", int(WorkflowTimerMode::exactDate));
    // In exact date mode the field for milliseconds does not exist; the date row takes its place.
    EXPECT_EQ(find<QWidget>("field.timerSeconds"), nullptr);
    EXPECT_EQ(textOf("caption.timerDateISO"), "Date (ISO-8601)");
    // The date was set before opening, while the mode was still a delay, so it must have been kept
    // while its row was out of sight.
    EXPECT_EQ(textOf("stored.timerDateISO"), "2025-03-01T14:30:00Z");
    choose("timerMode", int(WorkflowTimerMode::after));
    EXPECT_EQ(fieldText("timerSeconds"), "1000");
    // Switching modes wrote the mode and nothing else.
    EXPECT_EQ(live().timerSeconds, 1);
    EXPECT_EQ(live().timerDateISO, "2025-03-01T14:30:00Z");
    // Three choices, three steps. A mode change that also reset the seconds or the date would show
    // up here or in the two checks above.
    EXPECT_EQ(undoSteps(), 3);
    // Interval mode with half a second.
    open(K::triggerTimer, [](C& c) {
        c.timerMode = WorkflowTimerMode::interval;
        c.timerSeconds = 0.5;
    });
    EXPECT_EQ(fieldText("timerSeconds"), "500");
    // The first 37 characters, up to and including the space after "every"; the rest of the
    // sentence is left unchecked.
    EXPECT_EQ(textOf("help.timer").left(37), "Interval mode fires repeatedly every ");
}

TEST_F(StepSections, HttpRequestShowsItsDefaultsTheExampleLineAndItsEditorHeights) {
    open(K::httpRequest);
    // Two of the keys are lines and not settings: the example under the headers and the help text
    // at the end.
    EXPECT_EQ(shownKeys(), QStringList({"httpUrl", "httpMethod", "httpHeaders", "headersExample", "httpBody",
                                        "httpStoreAs", "httpTimeoutSec", "http"}));
    EXPECT_EQ(find<QComboBox>("field.httpMethod")->currentText(), "POST");
    EXPECT_EQ(fieldText("httpTimeoutSec"), "15");
    // Only the beginning and the end of the placeholder are fixed, so the host name in between can
    // change freely.
    EXPECT_TRUE(find<QLineEdit>("field.httpUrl")->placeholderText().startsWith("https://"));
    EXPECT_TRUE(find<QLineEdit>("field.httpUrl")->placeholderText().endsWith("/ingest"));
    EXPECT_EQ(textOf("caption.httpTimeoutSec"), "Timeout (s)");
    EXPECT_EQ(textOf("help.http"), "Reference variables with ${name} in URL, headers, or body.");
    auto* example = find<QLabel>("help.headersExample");
    EXPECT_EQ(example->text(), "Example: Content-Type: application/json");
    EXPECT_EQ(example->font().pixelSize(), 10);
    // Asks for the font actually in use, not the one requested, so a fallback to a proportional
    // face would fail.
    EXPECT_TRUE(QFontInfo(example->font()).fixedPitch());
    EXPECT_FALSE(example->wordWrap());
    // The example stands between the two editors, whatever the headers hold.
    const auto top = [&](const char* name) { return find<QWidget>(name)->mapTo(panel, QPoint()).y(); };
    // The widgets have different parents, so their tops are compared in the panel's coordinates.
    EXPECT_LT(top("field.httpHeaders"), top("help.headersExample"));
    EXPECT_LT(top("help.headersExample"), top("field.httpBody"));
    // The editors' frames.
    struct Height {
        const char* name;
        int minimum, maximum;
    };
    for (const Height& h : {Height{"field.httpHeaders", 56, 96}, Height{"field.httpBody", 60, 140}}) {
        // The limits belong to the frame that holds the editor, hence the step up to the parent.
        const QWidget* frame = find<PlainTextEditor>(h.name)->parentWidget();
        EXPECT_EQ(frame->minimumHeight(), h.minimum) << h.name;
        EXPECT_EQ(frame->maximumHeight(), h.maximum) << h.name;
    }
    // Typing headers keeps the same panel: no rebuild, the example in place.
    const int rebuilds = panel->rebuildCount();
    // The pointer is taken once and typed into throughout; a rebuilt section would leave it
    // pointing at a deleted editor.
    auto* headers = find<PlainTextEditor>("field.httpHeaders");
    headers->setFocus();
    QTest::keyClicks(headers, "Accept: text/plain");
    settle();
    EXPECT_EQ(live().httpHeaders, "Accept: text/plain");
    // Typing writes to the bloc, and the panel hears of its own changes. Building the section
    // again for them would lose the focus and the cursor in the middle of a word.
    EXPECT_EQ(panel->rebuildCount(), rebuilds);
}

TEST_F(StepSections, MultiLineEditorsKeepTheirHeightsAndLinesTheirFaces) {
    struct Case {
        K kind;
        const char* field;
        int minimum, maximum;
    };
    // The two HTTP editors appear as separate cases because each has its own limits.
    const QList<Case> cases{
        {K::switchCase, "field.switchCases", 80, 180},   {K::payloadParser, "field.parserFieldsText", 100, 200},
        {K::log, "field.logMessage", 50, 96},            {K::macNotification, "field.macNotifyBody", 50, 96},
        {K::httpRequest, "field.httpHeaders", 56, 96},   {K::httpRequest, "field.httpBody", 60, 140},
    };
    for (const Case& c : cases) {
        open(c.kind);
        auto* editor = find<PlainTextEditor>(c.field);
        ASSERT_NE(editor, nullptr) << c.field;
        EXPECT_EQ(editor->parentWidget()->minimumHeight(), c.minimum) << c.field;
        EXPECT_EQ(editor->parentWidget()->maximumHeight(), c.maximum) << c.field;
    }
    // The parser's field format is monospaced, in two lines; the other help lines are not.
    open(K::payloadParser);
    auto* format = find<QLabel>("help.parser");
    EXPECT_TRUE(QFontInfo(format->font()).fixedPitch());
    // Only the first line, which names the columns, is compared; the double spaces are part of the
    // text.
    EXPECT_EQ(format->text().split('\n').first(), "name  offset  length  type  [LE|BE]");
    open(K::log);
    EXPECT_FALSE(QFontInfo(find<QLabel>("help.log")->font()).fixedPitch());
    // The two notification toggles say what "all" means for each.
    open(K::waitForNotification);
    EXPECT_EQ(find<BrandCheckbox>("field.subscribeAllChars")->toolTip(),
              "Wait for the next notification on any characteristic the device supports.");
    open(K::triggerNotificationReceived);
    // The same setting has another tool tip under each kind: waiting within a run there, starting
    // one here.
    EXPECT_EQ(find<BrandCheckbox>("field.subscribeAllChars")->toolTip(),
              "Fire on the next notification from any characteristic on the device.");
    EXPECT_EQ(find<BrandCheckbox>("field.triggerRepeat")->text(), "Repeat on every event");
}

} // namespace
