/*
 * Checks the calendar picker in two layers: the static grid and weekday helpers on plain dates,
 * then a shown picker driven by mouse clicks. The widget tests share a fixture that starts on 10
 * February 2026 at 14:35:20 with a Sunday-first grid and a fixed clock, so cell indexes can be
 * worked out by hand. Clicks reach day cells by grid index and the other buttons by object name,
 * and the outcome is read back from the picker's date, visible month and cell properties.
 */
#include "KitTestSupport.h"

#include "ui/kit/ThemedCalendarPicker.h"

#include <QAbstractButton>
#include <QSignalSpy>

namespace ostrel {
namespace {

// Weekdays count from Sunday = 1 here, unlike Qt::DayOfWeek, where Monday is 1 and Sunday 7, so
// the two numberings must not be mixed.
constexpr int kSunday = 1;
constexpr int kMonday = 2;

QDateTime local(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime); }

TEST(KitCalendarGrid, AMonthStartingOnTheFirstWeekdayHasNoLeadingDays) {
    // February 2026: 28 days, starting on a Sunday.
    const auto days = ThemedCalendarPicker::gridDays(QDate(2026, 2, 17), kSunday);
    ASSERT_EQ(days.size(), 42u);
    EXPECT_EQ(days.front(), QDate(2026, 2, 1));
    // With no leading days the index is the day minus one; the remaining 42 - 28 = 14 cells run
    // into March.
    EXPECT_EQ(days[27], QDate(2026, 2, 28));
    EXPECT_EQ(days[28], QDate(2026, 3, 1));
    EXPECT_EQ(days.back(), QDate(2026, 3, 14)) << "two whole rows of March";
}

TEST(KitCalendarGrid, LeadingDaysDependOnTheFirstWeekday) {
    struct Case {
        QDate month;
        int firstWeekday;
        QDate gridStart;
    };
    // Leading days are the weekday of the 1st minus the first weekday, wrapped into 0 to 6. Sunday
    // under Monday first gives 1 - 2 = -1, so 6; in the last row Thursday gives 5 - 2 = 3, the
    // 29th to the 31st.
    const Case cases[] = {
        {QDate(2026, 2, 1), kMonday, QDate(2026, 1, 26)},  // Sunday start, Monday first: six leading days
        {QDate(2026, 3, 1), kSunday, QDate(2026, 3, 1)},   // Sunday start, Sunday first: none
        {QDate(2026, 1, 1), kSunday, QDate(2025, 12, 28)}, // Thursday start: four days of December
        {QDate(2026, 1, 1), kMonday, QDate(2025, 12, 29)},
    };
    for (const auto& c : cases) {
        const auto days = ThemedCalendarPicker::gridDays(c.month, c.firstWeekday);
        ASSERT_EQ(days.size(), 42u);
        EXPECT_EQ(days.front(), c.gridStart) << c.month.toString().toStdString();
        // Together with the size and the first day, steps of exactly one day pin down all 42
        // cells, month and year ends included.
        for (std::size_t i = 1; i < days.size(); ++i) ASSERT_EQ(days[i - 1].daysTo(days[i]), 1);
    }
}

TEST(KitCalendarGrid, WeekdayInitialsStartWithTheFirstWeekday) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(ThemedCalendarPicker::weekdayInitials(english, kSunday), (QStringList{"S", "M", "T", "W", "T", "F", "S"}));
    const QStringList mondayFirst = ThemedCalendarPicker::weekdayInitials(english, kMonday);
    EXPECT_EQ(mondayFirst, (QStringList{"M", "T", "W", "T", "F", "S", "S"}));
    // Qt reports Monday as 1, so this also covers the change to Sunday-based numbering.
    EXPECT_EQ(ThemedCalendarPicker::localeFirstWeekday(QLocale(QLocale::German, QLocale::Germany)), kMonday);
    EXPECT_EQ(ThemedCalendarPicker::localeFirstWeekday(english), kSunday);
}

class KitCalendarPicker : public test::KitTest {
protected:
    // The odd 20 seconds let the tests tell a kept time of day from one whose seconds were
    // cleared.
    ThemedCalendarPicker picker{local(2026, 2, 10, 14, 35, 20)};
    void SetUp() override {
        KitTest::SetUp();
        // Fixing the first weekday keeps cell indexes independent of the machine's locale. The
        // clock stands one day after the selected date, so the "today" and "selected" marks fall
        // on different cells.
        picker.setFirstWeekday(kSunday);
        picker.setClock([] { return local(2026, 2, 11, 9, 0, 0); });
        showAt(picker, QSize(320, 380));
    }
    QAbstractButton* cell(int i) { return static_cast<QAbstractButton*>(picker.dayCells().at(i)); }
    // Looks up by objectName and gives null when no button has it, so these strings must match the
    // picker's own.
    QAbstractButton* button(const char* name) { return picker.findChild<QAbstractButton*>(name); }
};

TEST_F(KitCalendarPicker, AppearingShowsTheDatesMonthWithSelectionAndTodayMarks) {
    EXPECT_EQ(picker.visibleMonth(), QDate(2026, 2, 1));
    EXPECT_EQ(picker.dayCells().size(), 42);
    // February 2026 starts in cell 0, so cell 9 is the 10th, cell 10 the clock's 11th and cell 28
    // the first day of March.
    EXPECT_EQ(cell(9)->text(), "10");
    EXPECT_TRUE(cell(9)->property("selected").toBool());
    EXPECT_TRUE(cell(10)->property("today").toBool());
    EXPECT_FALSE(cell(10)->property("selected").toBool());
    EXPECT_FALSE(cell(28)->property("inMonth").toBool()) << "1 March is greyed";
    EXPECT_EQ(picker.hourText(), "14");
    EXPECT_EQ(picker.minuteText(), "35");
    EXPECT_EQ(picker.shownWeekdayInitials().size(), 7);
    EXPECT_EQ(picker.monthTitle(), QLocale().standaloneMonthName(2) + " 2026");
    // The title follows the default locale, so the literal English text is checked only where that
    // locale yields it.
    if (QLocale().language() == QLocale::C || QLocale().language() == QLocale::English) {
        EXPECT_EQ(picker.monthTitle(), "February 2026");
    }
}

TEST_F(KitCalendarPicker, ChoosingADayKeepsTheTimeOfDayAndSteppingClearsSeconds) {
    QSignalSpy changed(&picker, &ThemedCalendarPicker::dateChanged);
    QTest::mouseClick(cell(11), Qt::LeftButton);
    EXPECT_EQ(picker.date(), local(2026, 2, 12, 14, 35, 20));
    QTest::mouseClick(button("minuteUp"), Qt::LeftButton);
    // A minute step moves 14:35:20 to 14:36:00, not 14:36:20, while the day click before it kept
    // the seconds.
    EXPECT_EQ(picker.date(), local(2026, 2, 12, 14, 36, 0));
    QTest::mouseClick(button("hourDown"), Qt::LeftButton);
    EXPECT_EQ(picker.date(), local(2026, 2, 12, 13, 36, 0));
    EXPECT_EQ(picker.hourText(), "13");
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(KitCalendarPicker, HoursAndMinutesStopAtTheirEnds) {
    // 23:00 is the top of the hours and the bottom of the minutes at once: neither click may wrap
    // or carry into another day or hour.
    picker.setDate(local(2026, 2, 10, 23, 0, 0));
    QTest::mouseClick(button("hourUp"), Qt::LeftButton);
    EXPECT_EQ(picker.date(), local(2026, 2, 10, 23, 0, 0));
    EXPECT_EQ(picker.minuteText(), "00");
    QTest::mouseClick(button("minuteDown"), Qt::LeftButton);
    EXPECT_EQ(picker.date(), local(2026, 2, 10, 23, 0, 0));
}

TEST_F(KitCalendarPicker, MonthArrowsCrossYearsAndAGreyedDayTurnsTheGrid) {
    QTest::mouseClick(button("nextMonth"), Qt::LeftButton);
    EXPECT_EQ(picker.visibleMonth(), QDate(2026, 3, 1));
    for (int i = 0; i < 3; ++i) QTest::mouseClick(button("previousMonth"), Qt::LeftButton);
    EXPECT_EQ(picker.visibleMonth(), QDate(2025, 12, 1));
    QTest::mouseClick(button("nextMonth"), Qt::LeftButton);
    QTest::mouseClick(button("nextMonth"), Qt::LeftButton);
    // Asserted because the next click depends on it: cell 28 is 1 March only in February's grid.
    ASSERT_EQ(picker.visibleMonth(), QDate(2026, 2, 1));

    QTest::mouseClick(cell(28), Qt::LeftButton);  // 1 March, greyed
    EXPECT_EQ(picker.date(), local(2026, 3, 1, 14, 35, 20));
    EXPECT_EQ(picker.visibleMonth(), QDate(2026, 3, 1));
    // In March's grid (starting on Sunday 1 March) the same day is now selected and in month.
    EXPECT_EQ(cell(0)->text(), "1");
    EXPECT_TRUE(cell(0)->property("selected").toBool());
    EXPECT_TRUE(cell(0)->property("inMonth").toBool());
}

TEST_F(KitCalendarPicker, TodayKeepsTheTimeOfDay) {
    picker.setDate(local(2025, 11, 3, 7, 45, 12));
    EXPECT_EQ(picker.visibleMonth(), QDate(2026, 2, 1)) << "an owner's change does not turn the grid";
    picker.setClock([] { return local(2026, 2, 11, 9, 0, 0); });
    QTest::mouseClick(button("today"), Qt::LeftButton);
    // The day comes from the clock but the time from the previous date: 07:45:12, not the clock's
    // 09:00.
    EXPECT_EQ(picker.date(), local(2026, 2, 11, 7, 45, 12));
    EXPECT_EQ(picker.visibleMonth(), QDate(2026, 2, 1));
    EXPECT_TRUE(cell(10)->property("selected").toBool());
    EXPECT_TRUE(cell(10)->property("today").toBool());
}

TEST_F(KitCalendarPicker, MondayFirstGridAndWeekdayRow) {
    picker.setFirstWeekday(kMonday);
    EXPECT_EQ(cell(0)->property("day").toDate(), QDate(2026, 1, 26));
    EXPECT_EQ(cell(6)->property("day").toDate(), QDate(2026, 2, 1));
}

} // namespace
} // namespace ostrel
