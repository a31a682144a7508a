// Field rows on screen over a real bloc: what each row shows, when it writes, and how it takes
// in changes made elsewhere without losing the user's place.

#include "InspectorTestSupport.h"

#include "ui/inspector/InspectorRowView.h"
#include "ui/inspector/InspectorStepper.h"
#include "ui/kit/BrandCheckbox.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/PlainTextEditor.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Puts one inspector row at a time in a window over a real bloc and checks both directions between
// them. A test loads nodes, shows a row for one of them, acts on its widget with keys or clicks,
// and reads the stored settings back through `live`. Changes made outside the row, such as an undo
// or a scope write, reach it when the test calls `refresh`. `load` has to come before `show`, and
// `show` before `refresh` or `typeAndLeave`, because `show` sets the view and the second field
// they use.
class InspectorRowViews : public InspectorFixture {
protected:
    // Shows `row` for node `index` in a window, with a second field to move focus to.
    template <class W>
    W* show(const InspectorRow& row, int index = 0) {
        // Replacing the window destroys the previous one with its children, so widget pointers
        // from an earlier `show` are dead after this call.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        // The row reads and writes through the scope of node `index`; a later `refresh` needs the
        // same index, or the row would take in another node's settings.
        view = InspectorRowView::create(row, scope(index), nullptr, window.get());
        layout->addWidget(view);
        elsewhere = new QLineEdit(window.get());
        layout->addWidget(elsewhere);
        window->resize(320, 200);
        window->show();
        // Key focus follows the active window; without this `setFocus` would not bring the focus
        // events that end an edit.
        QApplication::setActiveWindow(window.get());
        processEvents();
        // Null when the row has no widget of type `W` under that name, which is why several tests
        // assert on the result first.
        return window->findChild<W*>(QStringLiteral("field.") + row.key);
    }

    void refresh(int index = 0) { view->refresh(live(index)); }

    // Types `text` into `edit` as a user would, then leaves the field.
    void typeAndLeave(QLineEdit* edit, const QString& text) {
        // Selecting everything first makes the typed text replace the old one instead of being
        // added to it.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        // Moving focus away is what ends the edit, and number rows store their value at that
        // moment.
        elsewhere->setFocus();
        processEvents();
    }

    // Owns everything shown; `view` and `elsewhere` are its children and live no longer than it
    // does.
    std::unique_ptr<QWidget> window;
    InspectorRowView* view = nullptr;
    QLineEdit* elsewhere = nullptr;
};

TEST_F(InspectorRowViews, TextRowsWriteEveryKeystrokeAndShowOtherChanges) {
    load({K::startScan});
    auto* edit = show<QLineEdit>(labeled("Service UUID", scanServiceUuidField()));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->placeholderText(), "empty = scan all");
    EXPECT_EQ(window->findChild<QLabel*>("caption.scanServiceUuid")->text(), "Service UUID");
    edit->setFocus();
    QTest::keyClicks(edit, "180D");
    EXPECT_EQ(live().scanServiceUuid, "180D");
    // One undo step for each of the four characters typed.
    EXPECT_EQ(undoSteps(), 4);
    // Clearing stores an empty text; the placeholder shows again.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(live().scanServiceUuid, "");
    // The undo takes back the clearing alone. The field still has focus here, and the refresh must
    // replace its text all the same.
    bloc->undo();
    refresh();
    EXPECT_EQ(edit->text(), "180D");
}

TEST_F(InspectorRowViews, NumberRowsWriteWhenEditingEndsInTheLocale) {
    load({K::connect});
    // The last argument limits the display to one decimal; a whole number shows none, so 10
    // seconds reads "10".
    auto* edit = show<QLineEdit>(decimalField("seconds", &C::connectTimeoutSec, 1));
    EXPECT_EQ(edit->text(), "10");
    typeAndLeave(edit, "2.5");
    EXPECT_EQ(live().connectTimeoutSec, 2.5);
    // Three keystrokes, one step: number rows wait for the edit to end, unlike the text row above.
    EXPECT_EQ(undoSteps(), 1);
    // Letters restore the stored value and write nothing.
    typeAndLeave(edit, "abc");
    EXPECT_EQ(edit->text(), "2.5");
    EXPECT_EQ(undoSteps(), 1);
    // More digits than the field shows: stored as typed, shown rounded.
    typeAndLeave(edit, "3.14159");
    EXPECT_DOUBLE_EQ(live().connectTimeoutSec, 3.14159);
    EXPECT_EQ(edit->text(), "3.1");

    // Holds to the end of the test. The row formats its number again on refresh, so 3.14159
    // changes from "3.1" to "3,1".
    ScopedLocale comma(QLocale(QLocale::German, QLocale::Germany));
    refresh();
    EXPECT_EQ(edit->text(), "3,1");
    typeAndLeave(edit, "7,5");
    EXPECT_EQ(live().connectTimeoutSec, 7.5);
    EXPECT_EQ(edit->text(), "7,5");
    // In German the dot groups digits and the comma marks decimals, so this reads as 1234.5. The
    // field then shows it without the group mark.
    typeAndLeave(edit, "1.234,5");
    EXPECT_EQ(live().connectTimeoutSec, 1234.5);
    EXPECT_EQ(edit->text(), "1234,5");
}

TEST_F(InspectorRowViews, AFieldThatRoundsTheStoredValueStoresNothingWhenOnlyVisited) {
    struct Case {
        InspectorRow row;
        K kind;
        std::function<void(C&)> store;
        const char* shown;
    };
    // In each case the shown text differs from the stored value: 2.25 shows as 2.3, 1.2345 s is
    // 1234.5 ms and shows as 1235, and 0.4 ms shows as 0. Writing the shown text back on leaving
    // would therefore change the document.
    const QList<Case> cases{
        {decimalField("seconds", &C::connectTimeoutSec, 1), K::connect, [](C& c) { c.connectTimeoutSec = 2.25; }, "2.3"},
        {delayMillisecondsField(), K::delay, [](C& c) { c.delaySec = 1.2345; }, "1235"},
        {millisecondsField(&C::debounceMs), K::debounce, [](C& c) { c.debounceMs = 0.4; }, "0"},
    };
    for (const Case& c : cases) {
        load({c.kind});
        scope().write(c.store);
        const WorkflowDocument before = bloc->document.value();
        // Counted after the setup write, so that any step it adds does not matter.
        const qsizetype steps = undoSteps();
        auto* edit = show<QLineEdit>(c.row);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
        edit->setFocus();
        // Return and the loss of focus each end an edit in a line edit, so the untouched field
        // gets two chances to write.
        QTest::keyClick(edit, Qt::Key_Return);
        elsewhere->setFocus();
        processEvents();
        EXPECT_EQ(bloc->document.value(), before) << c.row.key.toStdString();
        EXPECT_EQ(undoSteps(), steps);
        // Typing the shown text again is an edit, and stores it.
        typeAndLeave(edit, QString::fromLatin1(c.shown));
        EXPECT_EQ(undoSteps(), steps + 1) << c.row.key.toStdString();
    }
}

TEST_F(InspectorRowViews, MillisecondRowsShowAndStoreSeconds) {
    load({K::delay, K::triggerTimer});
    // Node 1 is the timer, node 0 the delay; 0.5 s should read as 500.
    scope(1).write([](C& c) {
        c.timerMode = WorkflowTimerMode::interval;
        c.timerSeconds = 0.5;
    });
    auto* timer = show<QLineEdit>(timerIntervalMillisecondsField(), 1);
    EXPECT_EQ(timer->text(), "500");
    // The second `show` deletes the timer's window, so `timer` must not be used from here on.
    auto* delay = show<QLineEdit>(delayMillisecondsField(), 0);
    EXPECT_EQ(delay->text(), "1000");
    typeAndLeave(delay, "250");
    EXPECT_DOUBLE_EQ(live().delaySec, 0.25);
    EXPECT_EQ(delay->text(), "250");
}

TEST_F(InspectorRowViews, IntegerRowsRefuseFractionsAndOverflow) {
    load({K::bitMask});
    auto* edit = show<QLineEdit>(integerField("width (1\u201364)", &C::bitMaskWidth));
    typeAndLeave(edit, "80"); // not checked here: the step reports it when it runs
    EXPECT_EQ(live().bitMaskWidth, 80);
    // A fraction, 2 to the power 63 (one more than a signed 64-bit integer holds) and a word that
    // some number parsers accept. Each must leave 80 stored and bring "80" back into the field.
    for (const char* bad : {"2.5", "9223372036854775808", "inf"}) {
        typeAndLeave(edit, bad);
        EXPECT_EQ(live().bitMaskWidth, 80) << bad;
        EXPECT_EQ(edit->text(), "80");
    }
    // The comma counts as a group separator here, so the value is 1000, and it is shown without
    // grouping.
    typeAndLeave(edit, "1,000");
    EXPECT_EQ(live().bitMaskWidth, 1000);
    EXPECT_EQ(edit->text(), "1000");
}

TEST_F(InspectorRowViews, ChunkSizeClampsAndNamesItsUnit) {
    load({K::writeCharacteristic});
    auto* edit = show<QLineEdit>(writeChunkSizeRow());
    auto* stepper = window->findChild<InspectorStepper*>("stepper.writeChunkSize");
    auto* unit = window->findChild<QLabel*>("unit.writeChunkSize");
    ASSERT_TRUE(edit && stepper && unit);
    EXPECT_EQ(edit->text(), "0");
    EXPECT_EQ(unit->text(), "auto (MTU)");
    // One step up from 0, the value shown as automatic, gives 1 and turns the unit into bytes.
    QTest::mouseClick(stepper, Qt::LeftButton, {}, stepper->upRect().center());
    EXPECT_EQ(live().writeChunkSize, 1);
    refresh();
    EXPECT_EQ(unit->text(), "B");
    EXPECT_EQ(edit->text(), "1");
    struct Case {
        const char* typed;
        const char* shown;
        const char* unit;
    };
    // 5000 is cut to 4096. 5001 is then cut to the 4096 already stored, so the value does not
    // change, yet the field must still drop the typed text. -5 rises to 0, which brings back the
    // automatic unit.
    for (const Case& c : {Case{"5000", "4096", "B"}, Case{"5001", "4096", "B"}, Case{"-5", "0", "auto (MTU)"}}) {
        typeAndLeave(edit, c.typed);
        refresh();
        EXPECT_EQ(edit->text(), c.shown) << c.typed;
        EXPECT_EQ(unit->text(), c.unit) << c.typed;
    }
}

TEST_F(InspectorRowViews, SteppersStopAtTheirRangeEnds) {
    struct Case {
        InspectorRow row;
        K kind;
        std::int64_t C::*member;
    };
    for (const Case& c : {Case{repeatTimesStepper(), K::repeat, &C::repeatTimes},
                          Case{retryTimesStepper(), K::retry, &C::retryTimes},
                          Case{transformLengthStepper(), K::transform, &C::transformLength},
                          Case{randomByteCountStepper(), K::random, &C::randomByteCount}}) {
        load({c.kind});
        auto* stepper = show<InspectorStepper>(c.row);
        ASSERT_NE(stepper, nullptr);
        // The ends come from the row itself, so the test follows a changed range without edits.
        for (std::int64_t edge : {c.row.range.minimum, c.row.range.maximum}) {
            scope().write([&](C& config) { config.*c.member = edge; });
            refresh();
            const qsizetype steps = undoSteps();
            // The direction that would leave the range: down at the minimum, up at the maximum.
            const int outward = edge == c.row.range.minimum ? -1 : 1;
            QTest::mouseClick(stepper, Qt::LeftButton, {},
                              outward > 0 ? stepper->upRect().center() : stepper->downRect().center());
            EXPECT_EQ(live().*c.member, edge) << c.row.key.toStdString();
            EXPECT_EQ(undoSteps(), steps);
            QTest::mouseClick(stepper, Qt::LeftButton, {},
                              outward > 0 ? stepper->downRect().center() : stepper->upRect().center());
            // The click back inward must still work. With a range of 1 to 999, the minimum gives 1
            // + 1 = 2 and the maximum 999 - 1 = 998.
            EXPECT_EQ(live().*c.member, edge - outward);
        }
    }
}

TEST_F(InspectorRowViews, StepperLabelsFollowTheValue) {
    load({K::transform});
    show<InspectorStepper>(transformLengthStepper());
    auto* label = window->findChild<QLabel*>("value.transformLength");
    EXPECT_EQ(label->text(), "until end");
    scope().write([](C& c) { c.transformLength = 16; });
    refresh();
    EXPECT_EQ(label->text(), "16");
    load({K::repeat});
    show<InspectorStepper>(repeatTimesStepper());
    // Four digits are needed to reveal a group separator. The value lies above the stepper's own
    // maximum of 999, and the label shows it as stored.
    scope().write([](C& c) { c.repeatTimes = 1000; });
    refresh();
    EXPECT_EQ(window->findChild<QLabel*>("value.repeatTimes")->text(), "1000"); // no grouping
}

TEST_F(InspectorRowViews, PickersListTheirOptionsAndWriteAChoice) {
    load({K::ifBranch});
    auto* combo = show<QComboBox>(ifOpPicker());
    ASSERT_NE(combo, nullptr);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    EXPECT_EQ(items, QStringList({"=", "\u2260", "<", "\u2264", ">", "\u2265", "contains", "starts with"}));
    EXPECT_EQ(combo->currentText(), "=");
    combo->setCurrentIndex(7);
    // Setting the index in code does not emit `activated`, the signal for a user's choice, so the
    // test sends it itself.
    emit combo->activated(7);
    EXPECT_EQ(live().ifOp, WorkflowCompareOp::startsWith);
    EXPECT_EQ(undoSteps(), 1);
    bloc->undo();
    refresh();
    EXPECT_EQ(combo->currentText(), "=");
}

TEST_F(InspectorRowViews, SegmentedChoicesAndCheckboxesWriteOnClick) {
    load({K::writeCharacteristic});
    auto* mode = show<BrandSegmentedControl>(writeModePicker());
    ASSERT_NE(mode, nullptr);
    // Segment 1 stands for false and segment 0 for true, the reverse of the numeric values of a
    // bool.
    QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(1).center().toPoint());
    EXPECT_FALSE(live().writeWithResponse);
    QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(0).center().toPoint());
    EXPECT_TRUE(live().writeWithResponse);

    load({K::triggerDeviceDiscovered});
    auto* box = show<BrandCheckbox>(triggerRepeatToggle());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Repeat on every event");
    EXPECT_TRUE(box->toolTip().startsWith("When on, the trigger re-arms"));
    box->click();
    EXPECT_TRUE(live().triggerRepeat);
    bloc->undo();
    refresh();
    EXPECT_FALSE(box->isChecked());
    // The load above began with an empty history, so the segment clicks do not count and undoing
    // the single tick leaves nothing.
    EXPECT_EQ(undoSteps(), 0);
}

TEST_F(InspectorRowViews, MultilineEditorsWriteEachChangeWithinTheirHeights) {
    load({K::log});
    auto* editor = show<PlainTextEditor>(logMessageEditor());
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QTest::keyClicks(editor, "hi");
    EXPECT_EQ(live().logMessage, "hi");
    EXPECT_EQ(undoSteps(), 2);
    // The height limits sit on the frame around the editor, not on the editor itself.
    QWidget* border = editor->parentWidget();
    EXPECT_EQ(border->minimumHeight(), 50);
    EXPECT_EQ(border->maximumHeight(), 96);
}

TEST_F(InspectorRowViews, LinesCarryTheirSymbolAndWords) {
    load({K::writeCharacteristic});
    // The row is checked through its help and symbol names, so the widget `show` looks for is not
    // used.
    show<QWidget>(withoutResponseWarning());
    auto* text = window->findChild<QLabel*>("help.withoutResponseWarning");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->wordWrap());
    EXPECT_TRUE(text->text().startsWith("Without-response writes don't return ATT errors."));
    // The symbol's name is read from a dynamic property, so no drawn image has to be compared.
    EXPECT_EQ(window->findChild<QWidget*>("symbol.withoutResponseWarning")->property("symbol").toString(),
              "exclamationmark.triangle.fill");
    show<QWidget>(ifLastReadHexNote());
    EXPECT_EQ(window->findChild<QWidget*>("symbol.ifLastReadHexNote")->property("symbol").toString(), "info.circle.fill");
}

} // namespace
