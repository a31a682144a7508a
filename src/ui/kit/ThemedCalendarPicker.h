#pragma once

// The application's own inline date-and-time picker: a month header with previous and next arrows
// and "Today", a row of weekday initials, a six-week month grid, and hour and minute boxes that
// step with small arrows. The date belongs to the owner: `date()` is what the picker shows,
// `dateChanged` reports every choice, and `setDate` may change it at any time. The only state of
// its own is the month on display, reset to the date's month whenever the picker appears.
//
// Days and months are Gregorian in the local time zone; weeks start on the user's first weekday.

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QGridLayout;

namespace ostrel {

class ThemedCalendarPicker : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit ThemedCalendarPicker(const QDateTime& date, QWidget* parent = nullptr);

    QDateTime date() const { return m_date; }
    // The owner's change: shown at once; the month on display stays.
    void setDate(const QDateTime& date);
    QDate visibleMonth() const { return m_visibleMonth; }

    // First weekday, 1 for Sunday to 7 for Saturday; by default the user locale's.
    int firstWeekday() const { return m_firstWeekday; }
    void setFirstWeekday(int firstWeekday);
    // The time source of "Today" and the today marker; the system clock by default.
    void setClock(Clock clock);

    // The 42 days from the first weekday on or before the month's first day.
    static std::vector<QDate> gridDays(const QDate& anyDayOfMonth, int firstWeekday);
    // Seven very short stand-alone weekday names, starting with `firstWeekday`.
    static QStringList weekdayInitials(const QLocale& locale, int firstWeekday);
    // The user locale's first weekday in the 1 = Sunday ... 7 = Saturday numbering.
    static int localeFirstWeekday(const QLocale& locale);

    // The actions of the picker's controls.
    void showPreviousMonth();
    void showNextMonth();
    void selectDay(const QDate& day);
    void selectToday();
    void stepHour(int delta);
    void stepMinute(int delta);

    // What the picker shows, for its owner's checks and tests.
    QString monthTitle() const;
    QStringList shownWeekdayInitials() const;
    QString hourText() const;
    QString minuteText() const;
    // The day cell widgets in grid order (42, each a QAbstractButton).
    QList<QWidget*> dayCells() const;

signals:
    void dateChanged(const QDateTime& date);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void commit(const QDateTime& date);
    QDateTime now() const;

    QDateTime m_date;
    QDate m_visibleMonth;
    int m_firstWeekday;
    Clock m_clock;

    QLabel* m_title = nullptr;
    std::vector<QLabel*> m_weekdays;
    QList<QWidget*> m_cells;
    QLabel* m_hour = nullptr;
    QLabel* m_minute = nullptr;
};

} // namespace ostrel
