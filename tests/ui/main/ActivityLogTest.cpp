// The activity log as it is drawn while entries come: the list copies the pixels it already shows
// down by the new rows' height and draws only what the copy did not bring, gives the rows of
// entries that left to new ones, and keeps what it measured of a row. Whatever the list keeps, the
// window shows what painting the log afresh shows: in a full log whose oldest entries leave as new
// ones come, with a row given to a message of another length, and after a switch of appearance.

#include "EventLoop.h"
#include "ScreenshotLook.h"
#include "ShownPixels.h"

#include "state/DeviceBloc.h"
#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandPalette.h"
#include "ui/main/ActivityPanel.h"

#include <QApplication>
#include <QHash>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>

using namespace ostrel;
using namespace ostrel::test;

namespace {

const QString loggedBatteryLevel = QStringLiteral("2A19");
const QString loggedUartRx = QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
// Wraps to several lines in the logs below; the short one takes one.
const QString longMessage = QStringLiteral(
    "Write failed: the device refused the value because the characteristic asks for an encrypted link, "
    "and the link to the device is not encrypted yet; pair the device and try again");
const QString shortMessage = QStringLiteral("Write failed");

ActivityEntry entryOf(ActivityEntry::Kind kind, const QString& uuid, std::optional<QByteArray> data,
                      std::optional<QString> message, int second) {
    ActivityEntry e;
    e.kind = kind;
    e.characteristicUuid = uuid;
    e.data = std::move(data);
    e.message = std::move(message);
    e.timestamp = QDateTime::fromSecsSinceEpoch(1'700'000'000 + second, Qt::UTC);
    return e;
}

// The `n`th entry of a device's log: mostly notifications, now and then a write, an error whose
// message wraps or one that does not, so that rows of several heights come and go.
ActivityEntry nthEntry(int n) {
    const int second = n / 3;
    switch (n % 7) {
    case 2: return entryOf(ActivityEntry::Kind::write, loggedUartRx, QByteArray::fromHex("deadbeef").left(1 + n % 4), {}, second);
    case 4: return entryOf(ActivityEntry::Kind::error, loggedUartRx, {}, n % 2 ? longMessage : shortMessage, second);
    default: return entryOf(ActivityEntry::Kind::notify, loggedBatteryLevel, QByteArray(1, char(n % 256)), {}, second);
    }
}

// A log in a window of its own.
class ShownLog {
public:
    explicit ShownLog(QSize size) : panel(std::make_unique<ActivityPanel>(nullptr, nullptr, rx::mainScheduler())) {
        panel->resize(size);
        panel->show();
        scroll = panel->findChild<QScrollArea*>();
        processEvents();
    }

    void setEntries(const QList<ActivityEntry>& entries) {
        panel->setEntries(entries);
        settle();
    }
    // Until the list's new height has reached the scroll bar, each layout asking the one around it
    // on a later turn of the loop.
    static void settle() {
        for (int turn = 0; turn < 4; ++turn) processEvents();
    }

    QWidget* viewport() const { return scroll->viewport(); }
    QScrollBar* bar() const { return scroll->verticalScrollBar(); }

    // What the window shows of the log's view, as the event loop left its pixels.
    QImage shown() const { return shownInWindow(*panel, *viewport()); }
    // The log's view painted afresh, kept pictures left aside.
    QImage painted() const { return paintedAfresh(*viewport()); }

    std::unique_ptr<ActivityPanel> panel;
    QScrollArea* scroll = nullptr;
};

// The log full, entries coming one to three at a time and the oldest leaving for them, looked at
// from its top, its middle and its end, where the rows that leave are in view: after each
// arrival the window shows what painting the log afresh shows (again at two device pixels a
// point, QT_SCALE_FACTOR=2), and what it showed of the rows that only moved came with the copied
// pixels, copied by just as far as the rows moved.
TEST(UiMainActivityLog, AFullLogShowsAfterEachArrivalWhatPaintingItAfreshShows) {
    constexpr int keptEntries = DeviceBloc::maxActivityEntries;
    const struct {
        const char* name;
        double at; // of the scroll bar's range
    } views[] = {{"the top", 0.0}, {"the middle", 0.5}, {"the end", 1.0}};
    for (const auto& v : views) {
        ShownLog log(QSize(460, 620));
        QList<ActivityEntry> entries;
        int next = 0;
        while (entries.size() < keptEntries) entries.append(nthEntry(next++));
        log.setEntries(entries);
        ASSERT_TRUE(waitUntil([&] { return log.bar()->maximum() > 0; })) << v.name;
        // Rows built as the list scrolls to them take their own heights in place of the
        // estimate: the range moves until the rows of the part looked at are all built.
        for (int guard = 0; guard < 50; ++guard) {
            const int value = int(log.bar()->maximum() * v.at);
            if (guard > 0 && log.bar()->value() == value) break;
            log.bar()->setValue(value);
            ShownLog::settle();
        }
        QWidget* list = log.panel->list();
        auto inView = [&] { return QRect(list->mapFrom(log.viewport(), QPoint(0, 0)), log.viewport()->size()); };
        if (v.at == 1.0) {
            const ActivityRow* oldest = log.panel->rows().last();
            ASSERT_EQ(oldest->entry().id, entries.first().id) << "every row is built at the end";
            ASSERT_TRUE(inView().intersects(oldest->geometry())) << "the oldest row is in view";
        }
        int movedInView = 0;
        for (int round = 0; round < 14; ++round) {
            // Where the rows were, and what of them the window showed.
            struct Was {
                QRect at;
                QRect shown;
            };
            QHash<QUuid, Was> before;
            for (const ActivityRow* row : log.panel->rows())
                before.insert(row->entry().id, {row->geometry(), row->geometry() & inView()});
            for (int i = 0; i <= round % 3; ++i) entries.append(nthEntry(next++));
            entries = entries.mid(entries.size() - keptEntries);
            PaintedRegion paints;
            list->installEventFilter(&paints);
            log.setEntries(entries);
            list->removeEventFilter(&paints);
            ASSERT_EQ(log.panel->rows().first()->entry().id, entries.last().id);
            // What the window showed of the rows that only moved comes with the pixels copied down,
            // drawn not again.
            for (const ActivityRow* row : log.panel->rows()) {
                const auto was = before.constFind(row->entry().id);
                if (was == before.cend()) continue;
                const QRect stillShown = was->shown.translated(0, row->geometry().top() - was->at.top()) & inView();
                if (stillShown.isEmpty()) continue;
                ++movedInView;
                EXPECT_FALSE(paints.drawn.intersects(stillShown)) << v.name << ", round " << round << ": a moved row is drawn again";
            }
            const QImage shown = log.shown();
            const QImage painted = log.painted();
            ASSERT_EQ(shown.size(), painted.size()) << v.name << ", round " << round;
            EXPECT_TRUE(shown == painted) << v.name << ", round " << round;
            if (shown != painted) {
                keepScreenshot(shown, QStringLiteral("activity-full-shown-%1").arg(round));
                keepScreenshot(painted, QStringLiteral("activity-full-painted-%1").arg(round));
                break;
            }
        }
        EXPECT_GT(movedInView, 14) << v.name;
    }
}

// In a full log the row of the entry that leaves is given to the new one when it is of its kind:
// it takes the height the new entry's message needs, a short message after one that wraps and the
// reverse, and the row under it lies where it lies in a log made for the new entries, drawn alike.
TEST(UiMainActivityLog, ARowGivenToAMessageOfAnotherLengthTakesItsHeight) {
    auto notified = [](int second) {
        return entryOf(ActivityEntry::Kind::notify, loggedBatteryLevel, QByteArray(1, char(second)), {}, second);
    };
    auto failed = [](const QString& message) { return entryOf(ActivityEntry::Kind::error, loggedUartRx, {}, message, 1); };
    const struct {
        const char* name;
        QString before;
        QString after;
    } cases[] = {
        {"a short message after one that wraps", longMessage, shortMessage},
        {"a message that wraps after a short one", shortMessage, longMessage},
    };
    const QSize size(380, 420);
    for (const auto& c : cases) {
        const ActivityEntry first = notified(0);
        const ActivityEntry before = failed(c.before);
        const ActivityEntry second = notified(2);
        const ActivityEntry after = failed(c.after);
        // A log that keeps two entries, the oldest leaving as each new one comes. The notification
        // that comes second leaves the list as tall as it was: the rows were last measured by the
        // list at their own width, as in a log that runs on, not by the scroll area trying widths.
        ShownLog reused(size);
        reused.setEntries({first, before});
        reused.setEntries({before, second});
        ActivityRow* row = reused.panel->rows().last();
        ASSERT_EQ(row->entry().id, before.id) << c.name;
        const int heightBefore = row->geometry().height();
        reused.setEntries({second, after});
        ASSERT_EQ(reused.panel->rows().first(), row) << c.name << ": the row shows the new entry";

        ShownLog fresh(size);
        fresh.setEntries({second, after});
        const QList<ActivityRow*> rows = reused.panel->rows();
        const QList<ActivityRow*> freshRows = fresh.panel->rows();
        ASSERT_EQ(rows.size(), 2);
        ASSERT_EQ(freshRows.size(), 2);
        ASSERT_NE(freshRows.first()->geometry().height(), heightBefore)
            << c.name << ": the two messages take rows of different heights";
        EXPECT_EQ(row->geometry(), freshRows.first()->geometry()) << c.name;
        EXPECT_EQ(rows[1]->geometry(), freshRows[1]->geometry()) << c.name << ": the row under it";
        EXPECT_EQ(reused.panel->list()->height(), fresh.panel->list()->height()) << c.name;
        const QImage painted = fresh.painted();
        EXPECT_TRUE(reused.shown() == painted) << c.name << ": as the window shows it";
        EXPECT_TRUE(reused.painted() == painted) << c.name << ": painted afresh";
    }
}

// Rows drawn in one scheme are drawn in the other once the appearance changes, as a log built in
// that scheme draws them: the surface, the texts, the muted time and message and the controls.
// What a log built afresh draws could keep the scheme the process met first just the same: the
// surface and the muted times are also drawn in the colours of the scheme in force.
TEST(UiMainActivityLog, RowsAlreadyDrawnTakeTheColoursOfTheSchemeSwitchedTo) {
    QList<ActivityEntry> entries;
    for (int n = 0; n < 12; ++n) entries.append(nthEntry(n));
    const QSize size(460, 520);
    for (const ColorScheme from : {ColorScheme::light, ColorScheme::dark}) {
        const ColorScheme to = from == ColorScheme::light ? ColorScheme::dark : ColorScheme::light;
        const std::string name = from == ColorScheme::light ? "light to dark" : "dark to light";
        ScreenshotLook look(from);
        processEvents();
        ShownLog switched(size);
        switched.setEntries(entries);
        const QImage before = switched.shown();

        QApplication::setPalette(BrandAppearance::paletteFor(to));
        ShownLog::settle();
        ShownLog fresh(size);
        fresh.setEntries(entries);
        const QImage painted = fresh.painted();
        EXPECT_FALSE(before == painted) << name << ": the schemes draw the log apart";
        EXPECT_TRUE(switched.shown() == painted) << name << ": as the window shows it";
        EXPECT_TRUE(switched.painted() == painted) << name << ": painted afresh";
        const QImage shown = switched.shown();
        QImage inView = shown;
        inView.setDevicePixelRatio(switched.viewport()->devicePixelRatioF());
        const QWidget* list = switched.panel->list();
        const QColor surface = brandSurface().resolve(to);
        const QRgb muted = textTone(brandMuted(), to).rgb();
        const QRgb mutedBefore = textTone(brandMuted(), from).rgb();
        int rowsInView = 0;
        for (const ActivityRow* row : switched.panel->rows()) {
            const QRect at(list->mapTo(switched.viewport(), row->geometry().topLeft()), row->geometry().size());
            if (!switched.viewport()->rect().contains(at)) continue;
            ++rowsInView;
            const QRgb between = inView.pixel(QPoint(at.left() + at.width() / 2, at.top() - 2) * inView.devicePixelRatio());
            EXPECT_EQ(QColor(between), surface) << name << ": the surface between rows";
            // The time leads the row's first line, right of the dot: its first digits, short of the name.
            const QRgb time = inkIn(inView, QRect(at.left() + 14, at.top(), 30, 18), surface);
            EXPECT_LT(rgbApart(time, muted), rgbApart(time, mutedBefore))
                << name << ": the time of " << row->timeText().toStdString() << " in the muted tone of the scheme, "
                << QColor(time).name().toStdString() << " against " << QColor(muted).name().toStdString();
        }
        EXPECT_GT(rowsInView, 3) << name;
        keepScreenshot(switched.shown(), QStringLiteral("activity-switched-") + QString::fromStdString(name).replace(' ', '-'));
    }
}

} // namespace
