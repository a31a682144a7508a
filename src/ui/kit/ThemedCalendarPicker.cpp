/*
 * Builds a month grid with a time row and turns clicks into a new local date and time. The
 * constructor makes the widgets once; refresh() then rewrites what they show from the date, the
 * visible month, the first weekday and the clock. A click on a day, on Today or on a time arrow
 * works out a candidate date and hands it to commit(), which stores it, redraws and emits
 * dateChanged. setDate() and the month arrows redraw without emitting, so an owner may call
 * setDate() from its dateChanged slot without starting a loop.
 */
#include "ui/kit/ThemedCalendarPicker.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// Sets both text roles because labels read WindowText while buttons read ButtonText. It starts
// from the widget's current palette, so the other roles keep their colours.
void setCalendarTextColor(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::ButtonText, c);
    w->setPalette(pal);
}

QDateTime localDateTime(const QDate& day, const QTime& time) {
    return QDateTime(day, time, Qt::LocalTime);
}

// One day of the grid: a marker circle (filled when selected, outlined when today) under the day
// number. The whole cell clicks.
class DayCell : public QAbstractButton {
public:
    explicit DayCell(QWidget* parent) : QAbstractButton(parent) {
        setFixedHeight(30);
        // A low minimum lets the seven columns shrink in a narrow picker; the marker circle
        // shrinks with them.
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::NoFocus);
    }
    // Called by refresh() for each redraw, since a cell stands for a different day whenever the
    // month turns. The dynamic properties repeat the state because this class is local to the file
    // and dayCells() hands the cells out as plain QWidgets.
    void setDay(const QDate& day, bool selected, bool today, bool inMonth) {
        m_day = day;
        m_selected = selected;
        m_today = today;
        m_inMonth = inMonth;
        setText(QString::number(day.day()));
        setProperty("day", day);
        setProperty("selected", selected);
        setProperty("today", today);
        setProperty("inMonth", inMonth);
        update();
    }
    QDate day() const { return m_day; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The diameter is the cell's width, capped at its fixed height: a cell 24 wide gets a
        // circle of 24, one 50 wide gets 30.
        const qreal d = qMin<qreal>(width(), 30);
        QRectF circle(0, 0, d, d);
        circle.moveCenter(QRectF(rect()).center());
        // Selection is tested first, so a day that is both selected and today gets the filled
        // circle and no outline.
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(brandSuccess());
            p.drawEllipse(circle);
        } else if (m_today) {
            p.setPen(QPen(withOpacity(brandSuccess(), 0.7), 1.2));
            p.setBrush(Qt::NoBrush);
            // The inset is half of the 1.2 pen, which keeps the whole stroke inside the cell
            // instead of clipping its outer half.
            p.drawEllipse(circle.adjusted(0.6, 0.6, -0.6, -0.6));
        }
        QColor color = m_selected ? QColor(Qt::white)
                                  : (m_inMonth ? palette().color(QPalette::WindowText) : withOpacity(brandMuted(), 0.5));
        p.setPen(color);
        p.setFont(systemFont(12, (m_selected || m_today) ? QFont::DemiBold : QFont::Normal, SystemFontDesign::rounded));
        p.drawText(QRectF(rect()), Qt::AlignCenter, text());
    }

private:
    QDate m_day;
    bool m_selected = false, m_today = false, m_inMonth = false;
};

// The hour or minute box: the two-digit value on a rounded field, not editable by typing.
class TimeBox : public QLabel {
public:
    explicit TimeBox(QWidget* parent) : QLabel(parent) {
        setFont(systemFont(16, QFont::DemiBold, SystemFontDesign::monospaced));
        setAlignment(Qt::AlignCenter);
        setFixedWidth(30);
        setContentsMargins(0, 3, 0, 3);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 5);
        p.fillPath(shape, palette().color(QPalette::Base));
        p.setPen(QPen(withOpacity(brandBorder(), 0.5), 0.5));
        p.drawPath(shape);
        // Only one painter may be active on a widget at a time, so this one must end before QLabel
        // opens its own to draw the digits over the field.
        p.end();
        QLabel::paintEvent(e);
    }
};

// The horizontal divider above the time row.
class Hairline : public QWidget {
public:
    explicit Hairline(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), withOpacity(brandBorder(), 0.5));
    }
};

} // namespace

ThemedCalendarPicker::ThemedCalendarPicker(const QDateTime& date, QWidget* parent)
    : QWidget(parent), m_date(date), m_firstWeekday(localeFirstWeekday(QLocale())) {
    // A starting month until showEvent() turns to the date's own. Only its year and month are
    // used, so the day within it does not matter.
    m_visibleMonth = QDate::currentDate();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    auto* previous = new SymbolButton(QStringLiteral("chevron.left"), 12, QFont::DemiBold, this);
    previous->setObjectName(QStringLiteral("previousMonth"));
    m_title = new QLabel(this);
    m_title->setFont(systemFont(13, QFont::DemiBold));
    m_title->setAlignment(Qt::AlignCenter);
    auto* next = new SymbolButton(QStringLiteral("chevron.right"), 12, QFont::DemiBold, this);
    next->setObjectName(QStringLiteral("nextMonth"));
    auto* today = new QPushButton(QStringLiteral("Today"), this);
    today->setObjectName(QStringLiteral("today"));
    today->setFlat(true);
    today->setFont(systemFont(11, QFont::Medium));
    today->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 4px; color: %1; }")
                             .arg(brandSuccess().name()));
    today->setCursor(Qt::ArrowCursor);
    header->addWidget(previous);
    header->addWidget(m_title, 1);
    header->addWidget(next);
    header->addWidget(today);
    column->addLayout(header);

    auto* weekdays = new QHBoxLayout();
    weekdays->setSpacing(0);
    for (int i = 0; i < 7; ++i) {
        auto* label = new QLabel(this);
        label->setFont(systemFont(10, QFont::DemiBold));
        label->setAlignment(Qt::AlignCenter);
        setCalendarTextColor(label, brandMuted());
        weekdays->addWidget(label, 1);
        // Kept in column order; refresh() writes the initials by this index.
        m_weekdays.push_back(label);
    }
    column->addLayout(weekdays);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    for (int i = 0; i < 42; ++i) {
        auto* cell = new DayCell(this);
        grid->addWidget(cell, i / 7, i % 7);
        // The day is read from the cell at click time, not captured here, because refresh() gives
        // the same cell other days later.
        connect(cell, &QAbstractButton::clicked, this, [this, cell] { selectDay(cell->day()); });
        m_cells << cell;
    }
    for (int c = 0; c < 7; ++c) grid->setColumnStretch(c, 1);
    column->addLayout(grid);

    auto* divider = new Hairline(this);
    auto* dividerBox = new QVBoxLayout();
    dividerBox->setContentsMargins(0, 2, 0, 2);
    dividerBox->addWidget(divider);
    column->addLayout(dividerBox);

    auto* timeRow = new QHBoxLayout();
    timeRow->setSpacing(10);
    timeRow->addWidget(new SymbolView(QStringLiteral("clock"), 11, QFont::Normal, brandMuted(), this));
    // Builds one box with its pair of arrows. The label comes by reference so that m_hour or
    // m_minute is filled in for refresh() to write to; unit 0 steps the hour and any other value
    // the minute. The object names of the arrows derive from the box's, such as "hourUp" and
    // "hourDown".
    auto makeBox = [this](QLabel*& label, const QString& name, int unit) {
        auto* box = new QHBoxLayout();
        box->setSpacing(2);
        label = new TimeBox(this);
        label->setObjectName(name);
        box->addWidget(label);
        auto* arrows = new QVBoxLayout();
        arrows->setSpacing(0);
        auto* up = new SymbolButton(QStringLiteral("chevron.up"), 9, QFont::Bold, this);
        auto* down = new SymbolButton(QStringLiteral("chevron.down"), 9, QFont::Bold, this);
        up->setObjectName(name + QStringLiteral("Up"));
        down->setObjectName(name + QStringLiteral("Down"));
        connect(up, &QAbstractButton::clicked, this, [this, unit] { unit == 0 ? stepHour(1) : stepMinute(1); });
        connect(down, &QAbstractButton::clicked, this, [this, unit] { unit == 0 ? stepHour(-1) : stepMinute(-1); });
        arrows->addWidget(up);
        arrows->addWidget(down);
        box->addLayout(arrows);
        // The layout has no parent yet; addLayout() on the time row takes ownership of it.
        return box;
    };
    timeRow->addLayout(makeBox(m_hour, QStringLiteral("hour"), 0));
    auto* colon = new QLabel(QStringLiteral(":"), this);
    colon->setFont(systemFont(14, QFont::DemiBold, SystemFontDesign::monospaced));
    timeRow->addWidget(colon);
    timeRow->addLayout(makeBox(m_minute, QStringLiteral("minute"), 1));
    timeRow->addStretch(1);
    column->addLayout(timeRow);

    connect(previous, &QAbstractButton::clicked, this, &ThemedCalendarPicker::showPreviousMonth);
    connect(next, &QAbstractButton::clicked, this, &ThemedCalendarPicker::showNextMonth);
    connect(today, &QAbstractButton::clicked, this, &ThemedCalendarPicker::selectToday);
    // Must come last, as refresh() writes to the title, the initials, the cells and both time
    // boxes.
    refresh();
}

int ThemedCalendarPicker::localeFirstWeekday(const QLocale& locale) {
    // Qt numbers Monday 1 ... Sunday 7; here Sunday is 1 ... Saturday 7.
    return int(locale.firstDayOfWeek()) % 7 + 1;
}

// Returns 42 consecutive days, or an empty list for an invalid date. Six rows are enough for any
// month: at most 6 leading days and 31 of its own make 37.
std::vector<QDate> ThemedCalendarPicker::gridDays(const QDate& anyDayOfMonth, int firstWeekday) {
    std::vector<QDate> days;
    if (!anyDayOfMonth.isValid()) return days;
    const QDate monthStart(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
    const int weekday = monthStart.dayOfWeek() % 7 + 1;
    // Counts the days of the previous month shown before the 1st. Adding 7 keeps the remainder
    // from going negative. For a month starting on Wednesday (4) with weeks from Monday (2) it is
    // 9 % 7 = 2, so the grid starts two days earlier; with weeks from Saturday (7) it is 4.
    const int leading = (weekday - firstWeekday + 7) % 7;
    const QDate gridStart = monthStart.addDays(-leading);
    days.reserve(42);
    for (int i = 0; i < 42; ++i) days.push_back(gridStart.addDays(i));
    return days;
}

QStringList ThemedCalendarPicker::weekdayInitials(const QLocale& locale, int firstWeekday) {
    QStringList sundayFirst;
    // Qt's Sunday is 7, so it is asked for first to put the list in this class's Sunday-first
    // order.
    for (int qtDay : {7, 1, 2, 3, 4, 5, 6}) sundayFirst << locale.standaloneDayName(qtDay, QLocale::NarrowFormat);
    // One empty name is enough to replace the whole list, so locale names and the English letters
    // are never mixed.
    if (sundayFirst.contains(QString()))
        sundayFirst = {QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("T"), QStringLiteral("W"),
                       QStringLiteral("T"), QStringLiteral("F"), QStringLiteral("S")};
    const int f = qBound(1, firstWeekday, 7);
    // Rotates the list to the first weekday: for 2 the tail from Monday comes first and Sunday is
    // appended; for 1 the second part is empty and the order stays.
    return sundayFirst.mid(f - 1) + sundayFirst.mid(0, f - 1);
}

// Values outside 1 to 7 are clamped, which gridDays() relies on for its remainder.
void ThemedCalendarPicker::setFirstWeekday(int firstWeekday) {
    m_firstWeekday = qBound(1, firstWeekday, 7);
    refresh();
}

// The redraw moves the today marker to the new clock's day. An empty function brings back the
// system clock.
void ThemedCalendarPicker::setClock(Clock clock) {
    m_clock = std::move(clock);
    refresh();
}

QDateTime ThemedCalendarPicker::now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

void ThemedCalendarPicker::setDate(const QDateTime& date) {
    m_date = date;
    refresh();
}

// The single place that emits dateChanged. The date is stored and the widgets redrawn before the
// signal, so a slot that reads the picker finds the new choice. It also emits when the date equals
// the old one.
void ThemedCalendarPicker::commit(const QDateTime& date) {
    m_date = date;
    refresh();
    emit dateChanged(m_date);
}

void ThemedCalendarPicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every appearance turns the grid to the date's month.
    const QDate d = m_date.toLocalTime().date();
    // An invalid date leaves the month on display as it was.
    if (d.isValid()) m_visibleMonth = QDate(d.year(), d.month(), 1);
    // Also brings the today marker up to date if the day changed while the picker was hidden.
    refresh();
}

void ThemedCalendarPicker::showPreviousMonth() {
    // addMonths() shortens the day where needed, so 31 March goes to the last day of February and
    // no month is skipped.
    const QDate d = m_visibleMonth.addMonths(-1);
    if (!d.isValid()) return;
    m_visibleMonth = d;
    refresh();
}

void ThemedCalendarPicker::showNextMonth() {
    const QDate d = m_visibleMonth.addMonths(1);
    if (!d.isValid()) return;
    m_visibleMonth = d;
    refresh();
}

void ThemedCalendarPicker::selectDay(const QDate& day) {
    const QDateTime local = m_date.toLocalTime();
    // Keeps the time of day, seconds included, and changes only the day.
    const QDateTime next = localDateTime(day, local.time());
    if (!next.isValid()) return;
    // Set before commit(), whose redraw uses it. Choosing a greyed day of a neighbouring month
    // thus turns the grid to that month.
    m_visibleMonth = QDate(day.year(), day.month(), 1);
    commit(next);
}

void ThemedCalendarPicker::selectToday() {
    const QDateTime current = now();
    m_visibleMonth = QDate(current.date().year(), current.date().month(), 1);
    const QDateTime next = localDateTime(current.date(), m_date.toLocalTime().time());
    // Today's date with the picker's own time of day is preferred; the clock's full moment is used
    // only when that combination is not valid.
    commit(next.isValid() ? next : current);
}

void ThemedCalendarPicker::stepHour(int delta) {
    const QDateTime local = m_date.toLocalTime();
    // The hour stops at the ends instead of wrapping, so 23 plus 1 stays 23 and the day never
    // changes.
    const int hour = qBound(0, local.time().hour() + delta, 23);
    // Seconds are set to zero, unlike in selectDay(). A step at the limit is therefore still
    // committed and reported.
    const QDateTime next = localDateTime(local.date(), QTime(hour, local.time().minute(), 0));
    if (!next.isValid()) return;
    commit(next);
}

void ThemedCalendarPicker::stepMinute(int delta) {
    const QDateTime local = m_date.toLocalTime();
    // Minutes do not carry into the hour: 10:59 plus 1 stays 10:59.
    const int minute = qBound(0, local.time().minute() + delta, 59);
    const QDateTime next = localDateTime(local.date(), QTime(local.time().hour(), minute, 0));
    if (!next.isValid()) return;
    commit(next);
}

QString ThemedCalendarPicker::monthTitle() const {
    // The stand-alone full month name and the four-digit year, as a month heading reads.
    const QLocale locale;
    return locale.standaloneMonthName(m_visibleMonth.month(), QLocale::LongFormat) + QLatin1Char(' ') +
           QString::number(m_visibleMonth.year()).rightJustified(4, QLatin1Char('0'));
}

QStringList ThemedCalendarPicker::shownWeekdayInitials() const {
    QStringList out;
    for (auto* l : m_weekdays) out << l->text();
    return out;
}

QString ThemedCalendarPicker::hourText() const { return m_hour->text(); }
QString ThemedCalendarPicker::minuteText() const { return m_minute->text(); }
QList<QWidget*> ThemedCalendarPicker::dayCells() const { return m_cells; }

// Derives the whole display from the members without changing them or emitting, so it may be
// called after any change of state.
void ThemedCalendarPicker::refresh() {
    if (!m_title) return;
    m_title->setText(monthTitle());
    const QStringList initials = weekdayInitials(QLocale(), m_firstWeekday);
    for (int i = 0; i < 7; ++i) m_weekdays[std::size_t(i)]->setText(initials.value(i));
    const auto days = gridDays(m_visibleMonth, m_firstWeekday);
    // Converted to local time first, as a date given in UTC may fall on another local day. An
    // invalid date matches no cell, so none is marked as selected.
    const QDate selected = m_date.toLocalTime().date();
    const QDate today = now().toLocalTime().date();
    for (int i = 0; i < m_cells.size(); ++i) {
        // A static cast, because DayCell has no Q_OBJECT for qobject_cast to use; m_cells must
        // therefore hold nothing but DayCells.
        auto* cell = static_cast<DayCell*>(m_cells[i]);
        // Cells without a day are hidden, which happens when gridDays() returns an empty list; the
        // show() below brings them back.
        if (i >= int(days.size())) {
            cell->hide();
            continue;
        }
        const QDate d = days[std::size_t(i)];
        // Both year and month are compared, since leading and trailing days may belong to the
        // neighbouring year, as around January.
        cell->setDay(d, d == selected, d == today,
                     d.year() == m_visibleMonth.year() && d.month() == m_visibleMonth.month());
        cell->show();
    }
    const QTime t = m_date.toLocalTime().time();
    m_hour->setText(QString::asprintf("%02d", t.hour()));
    m_minute->setText(QString::asprintf("%02d", t.minute()));
}

void ThemedCalendarPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10);
    // The fill is 85 percent opaque, so a little of what lies behind shows through. The outline is
    // drawn after it so that the fill does not cover the inner half of the stroke.
    p.fillPath(shape, withOpacity(brandSurface().resolve(palette()), 0.85));
    p.setPen(QPen(withOpacity(brandBorder(), 0.4), 0.5));
    p.drawPath(shape);
}

} // namespace ostrel
