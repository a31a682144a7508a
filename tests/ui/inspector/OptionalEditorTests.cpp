// The editors of settings that are not one text each: optional numbers with their switch and
// fallback, the output file with its Reveal button and resolved path, and the Timer's exact date
// on the calendar. Dates run in a fixed zone, one hour ahead of UTC in winter and two in summer
// (TZ, set for each test); the output folder lies in the test's temporary data home.

#include "SectionsTestSupport.h"

#include "ui/inspector/InspectorOptionalRows.h"
#include "ui/inspector/InspectorOutputFile.h"
#include "ui/inspector/InspectorTimerDate.h"
#include "ui/kit/MiddleElidedLabel.h"
#include "ui/kit/ThemedCalendarPicker.h"
#include "workflow/executor/WorkflowOutputPaths.h"
#include "workflow/executor/WorkflowOutputReveal.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStandardPaths>

#include <ctime>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Local time in the zone `zone` for one scope.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const QByteArray& zone) : m_saved(qgetenv("TZ")), m_hadZone(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_hadZone) qputenv("TZ", m_saved);
        else qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_saved;
    bool m_hadZone;
};

class OptionalEditors : public SectionsFixture {
protected:
    void SetUp() override {
        SectionsFixture::SetUp();
        zone = std::make_unique<ScopedTimeZone>("Europe/Paris");
        QStandardPaths::setTestModeEnabled(true);
    }
    void TearDown() override {
        SectionsFixture::TearDown();
        QStandardPaths::setTestModeEnabled(false);
        zone.reset();
    }

    std::unique_ptr<ScopedTimeZone> zone;

    BrandSwitch* switchOf(const QString& key) const { return find<BrandSwitch>("switch." + key); }
    QLineEdit* fieldOf(const QString& key) const { return find<QLineEdit>("field." + key); }
};

// MARK: optional numbers

struct OptionalCase {
    const char* what;
    K kind;
    QString key;
    QString caption;
    bool startsOn;
    QString shown;  // what the field shows at first
    QString fallback; // what switching on stores, as the field shows it
    std::function<std::optional<double>(const C&)> read;
};

QList<OptionalCase> optionalCases() {
    const auto seconds = [](std::optional<double> C::*m) {
        return [m](const C& c) { return c.*m; };
    };
    return {
        {"RSSI minimum of Device Discovered", K::triggerDeviceDiscovered, "triggerRssiMin", "RSSI minimum (dBm)", false,
         "-85", "-85",
         [](const C& c) { return c.triggerRssiMin ? std::optional<double>(double(*c.triggerRssiMin)) : std::nullopt; }},
        {"timeout of Device Discovered", K::triggerDeviceDiscovered, "triggerTimeoutSec", "Timeout (s)", false, "5", "5",
         seconds(&C::triggerTimeoutSec)},
        {"timeout of Device Connected", K::triggerDeviceConnected, "triggerTimeoutSec", "Timeout (s)", false, "5", "5",
         seconds(&C::triggerTimeoutSec)},
        {"timeout of Device Disconnected", K::triggerDeviceDisconnected, "triggerTimeoutSec", "Timeout (s)", false, "5",
         "5", seconds(&C::triggerTimeoutSec)},
        // Off, although a new node of this kind holds a device-event timeout of 30: it waits on its own.
        {"timeout of On Notification", K::triggerNotificationReceived, "notifyTimeoutSec", "Timeout (s)", false, "5", "5",
         seconds(&C::notifyTimeoutSec)},
        {"timeout of Wait Notification", K::waitForNotification, "notifyTimeoutSec", "Timeout (s)", false, "5", "5",
         seconds(&C::notifyTimeoutSec)},
        {"timeout of Capture Ad", K::captureAdvertisement, "captureAdTimeoutSec", "Timeout (s)", true, "8", "5",
         seconds(&C::captureAdTimeoutSec)},
    };
}

TEST_F(OptionalEditors, OptionalRowsShowTheirFallbackWhileOffAndStoreItWhenSwitchedOn) {
    for (const OptionalCase& c : optionalCases()) {
        SCOPED_TRACE(c.what);
        open(c.kind);
        ASSERT_NE(switchOf(c.key), nullptr);
        EXPECT_EQ(textOf("caption." + c.key), c.caption);
        EXPECT_EQ(switchOf(c.key)->isChecked(), c.startsOn);
        EXPECT_EQ(fieldOf(c.key)->isEnabled(), c.startsOn);
        EXPECT_EQ(fieldOf(c.key)->text(), c.shown);
        EXPECT_EQ(fieldOf(c.key)->placeholderText(), c.key == "triggerRssiMin" ? "dBm" : "seconds");
        if (c.kind == K::triggerNotificationReceived) {
            EXPECT_EQ(live().triggerTimeoutSec, 30);
        }

        // Off (when it started on), then on: the fallback is stored, one commit each.
        if (c.startsOn) {
            click("switch." + c.key);
            EXPECT_FALSE(c.read(live()).has_value());
            EXPECT_FALSE(fieldOf(c.key)->isEnabled());
            EXPECT_EQ(fieldOf(c.key)->text(), "5");
        }
        const qsizetype before = undoSteps();
        click("switch." + c.key);
        ASSERT_TRUE(c.read(live()).has_value());
        EXPECT_EQ(QString::number(*c.read(live())), c.fallback);
        EXPECT_EQ(undoSteps(), before + 1);
        EXPECT_TRUE(fieldOf(c.key)->isEnabled());
        EXPECT_TRUE(switchOf(c.key)->isChecked());

        // A typed value is stored; off removes it; on again stores the fallback, not the typed value.
        typeAndLeave("field." + c.key, c.key == "triggerRssiMin" ? "-60" : "12.5");
        EXPECT_EQ(*c.read(live()), c.key == "triggerRssiMin" ? -60 : 12.5);
        click("switch." + c.key);
        EXPECT_FALSE(c.read(live()).has_value());
        EXPECT_EQ(fieldOf(c.key)->text(), c.fallback);
        click("switch." + c.key);
        EXPECT_EQ(QString::number(*c.read(live())), c.fallback);
        if (c.kind == K::triggerNotificationReceived) {
            EXPECT_EQ(live().triggerTimeoutSec, 30);
        }
    }
}

TEST_F(OptionalEditors, SwitchingOnKeepsAValueTheNodeAlreadyHolds) {
    open(K::triggerDeviceConnected);
    ASSERT_FALSE(switchOf("triggerTimeoutSec")->isChecked());
    // Written elsewhere while the row still shows the switch off.
    const WorkflowNode copy = node();
    WorkflowDocument doc = bloc->document.value();
    doc.nodes[0].config.edit().triggerTimeoutSec = 30;
    bloc->load(doc);
    setOptionalTimeoutEnabled(true, &C::triggerTimeoutSec, FieldScope{bloc, copy});
    EXPECT_EQ(live().triggerTimeoutSec, 30);
    EXPECT_EQ(undoSteps(), 0);
    setOptionalEnabled(true, &C::triggerRssiMin, rssiMinimumFallback, FieldScope{bloc, copy});
    EXPECT_EQ(live().triggerRssiMin, -85);
    // The scan's auto-stop uses its own fallback.
    setOptionalEnabled(true, &C::scanTimeoutSec, scanAutoStopFallback, FieldScope{bloc, copy});
    EXPECT_EQ(live().scanTimeoutSec, 10.0);
}

TEST_F(OptionalEditors, ARowForAnAutoStopShowsItsOwnFallback) {
    load({K::startScan});
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    InspectorRowView* view =
        InspectorRowView::create(optionalDecimalRow("Auto-stop (s)", &C::scanTimeoutSec, scanAutoStopFallback), scope(),
                                 nullptr, &window);
    layout->addWidget(view);
    window.show();
    settle();
    auto* field = window.findChild<QLineEdit*>("field.scanTimeoutSec");
    EXPECT_EQ(field->text(), "10");
    EXPECT_FALSE(field->isEnabled());
    window.findChild<BrandSwitch*>("switch.scanTimeoutSec")->click();
    EXPECT_EQ(live().scanTimeoutSec, 10.0);
    view->refresh(live());
    EXPECT_TRUE(field->isEnabled());
}

TEST_F(OptionalEditors, NothingIsWrittenForANodeThatHasLeftTheDocument) {
    open(K::triggerTimer, [](C& c) { c.timerMode = WorkflowTimerMode::exactDate; });
    const FieldScope gone = scope();
    bloc->load(WorkflowDocument{});
    const WorkflowDocument before = bloc->document.value();
    setOptionalTimeoutEnabled(true, &C::triggerTimeoutSec, gone);
    setOptionalTimeout(3.0, &C::triggerTimeoutSec, gone);
    setOptionalEnabled(true, &C::triggerRssiMin, rssiMinimumFallback, gone);
    setTimerDate(QDateTime::currentDateTimeUtc(), gone);
    EXPECT_EQ(bloc->document.value(), before);
    EXPECT_EQ(undoSteps(), 0);
}

// MARK: exact date

TEST_F(OptionalEditors, DateTextsReadOnlyAsTheTimerReadsThem) {
    struct Case {
        QString text;
        std::optional<QString> instant; // in UTC
    };
    const QList<Case> cases{
        {"2025-03-01T14:30:00Z", "2025-03-01T14:30:00.000Z"},
        {"2025-03-01T14:30:00.250Z", "2025-03-01T14:30:00.250Z"},
        {"2025-03-01T15:30:00+01:00", "2025-03-01T14:30:00.000Z"},
        {"2025-03-01T09:00:00-05:30", "2025-03-01T14:30:00.000Z"},
        {"  2025-03-01T14:30:00Z\n", "2025-03-01T14:30:00.000Z"},
        // Qt's own ISO reader takes these, as local time or midnight: the Timer does not.
        {"2025-03-01", std::nullopt},
        {"2025-03-01T14:30:00", std::nullopt},
        {"2025-03-01T14:30Z", std::nullopt},
        {"2025-02-30T14:30:00Z", std::nullopt},
        {"next friday", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QDateTime> read = parseTimerDateISO(c.text);
        ASSERT_EQ(read.has_value(), c.instant.has_value()) << c.text.toStdString();
        if (read) {
            EXPECT_EQ(read->toUTC().toString(Qt::ISODateWithMs), *c.instant) << c.text.toStdString();
        }
    }
}

TEST_F(OptionalEditors, APickIsStoredInUtcWithWholeSecondsWhateverTheLocale) {
    ASSERT_EQ(QDateTime(QDate(2025, 3, 1), QTime(14, 30)).offsetFromUtc(), 3600) << "the zone set for the test";
    // A locale with its own digits must not reach the stored text.
    ScopedLocale arabic(QLocale(QLocale::Arabic, QLocale::Egypt));
    open(K::triggerTimer, [](C& c) {
        c.timerMode = WorkflowTimerMode::exactDate;
        c.timerDateISO = "2025-03-01T15:30:00.750+01:00";
    });
    auto* picker = find<ThemedCalendarPicker>("field.timerDateISO");
    ASSERT_NE(picker, nullptr);
    // Shown as the same instant, in local time; showing it wrote nothing.
    EXPECT_EQ(picker->date().toLocalTime().time().hour(), 15);
    EXPECT_EQ(undoSteps(), 0);
    EXPECT_EQ(textOf("stored.timerDateISO"), "2025-03-01T15:30:00.750+01:00");
    // 14:30 local, one hour ahead of UTC.
    picker->stepHour(-1);
    settle();
    EXPECT_EQ(live().timerDateISO, "2025-03-01T13:30:00Z");
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(textOf("stored.timerDateISO"), "2025-03-01T13:30:00Z");
    // A day picked keeps the time of day.
    picker->selectDay(QDate(2025, 7, 14));
    settle();
    EXPECT_EQ(live().timerDateISO, "2025-07-14T12:30:00Z"); // summer: two hours ahead
    bloc->undo();
    settle();
    EXPECT_EQ(picker->date().toUTC(), QDateTime(QDate(2025, 3, 1), QTime(13, 30), Qt::UTC));
}

TEST_F(OptionalEditors, ADateThatDoesNotReadShowsNowAndStaysStoredUntilAPick) {
    for (const QString& text : {QString(), QStringLiteral("next friday")}) {
        SCOPED_TRACE(text.toStdString());
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        open(K::triggerTimer, [&](C& c) {
            c.timerMode = WorkflowTimerMode::exactDate;
            c.timerDateISO = text;
        });
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        auto* picker = find<ThemedCalendarPicker>("field.timerDateISO");
        EXPECT_GE(picker->date(), before);
        EXPECT_LE(picker->date(), after);
        auto* stored = find<QLabel>("stored.timerDateISO");
        EXPECT_EQ(stored->isVisible(), !text.isEmpty());
        EXPECT_EQ(stored->text(), text);
        EXPECT_TRUE(stored->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Other edits refresh the panel; the date is still not written.
        typeAndLeave("field.timerName", "poll");
        EXPECT_EQ(live().timerDateISO, text);
        picker->selectDay(QDate(2030, 1, 2));
        settle();
        // The day picked is a local day: late in the UTC day, Paris is already on the next one.
        const QDateTime picked = QDateTime::fromString(live().timerDateISO, Qt::ISODateWithMs);
        ASSERT_TRUE(picked.isValid()) << live().timerDateISO.toStdString();
        EXPECT_EQ(picked.toLocalTime().date(), QDate(2030, 1, 2));
        EXPECT_TRUE(live().timerDateISO.endsWith("Z"));
        EXPECT_TRUE(stored->isVisible());
    }
}

// MARK: output file

TEST_F(OptionalEditors, TheResolvedLineSaysWhereTheFileGoes) {
    const QString folder = workflowOutputDirectory();
    ASSERT_TRUE(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    const QString suffix = QStringLiteral("  (app data folder)");
    const QString arrow = QStringLiteral("\u2192 ");
    struct Case {
        QString stored;
        QString line;
    };
    const QList<Case> cases{
        {"", arrow + folder + "/workflow-output.txt" + suffix},
        {"logs/run.csv", arrow + folder + "/logs/run.csv" + suffix},
        {"../run.csv", arrow + folder + "/run.csv" + suffix},
        {"/tmp/run.csv", arrow + "/tmp/run.csv"},
        {"  /tmp/run.csv", arrow + "/tmp/run.csv"},
        {"~/run.csv", arrow + QDir::homePath() + "/run.csv"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolvedOutputPathText(c.stored), c.line) << c.stored.toStdString();

    // In the panel: the default name as the field's placeholder, the line below it.
    for (const auto& [kind, name] : {std::pair{K::saveToFile, "dump.bin"}, std::pair{K::appendCSV, "readings.csv"}}) {
        open(kind);
        EXPECT_EQ(textOf("caption.filePath"), "Output file");
        EXPECT_EQ(fieldText("filePath"), "");
        EXPECT_EQ(fieldOf("filePath")->placeholderText(), name);
        auto* line = find<MiddleElidedLabel>("resolved.filePath");
        EXPECT_EQ(line->fullText(), cases[0].line);
        EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_EQ(line->font().pixelSize(), 10);
        EXPECT_TRUE(QFontInfo(line->font()).fixedPitch());
        // Every character typed is stored and moves the line, in the same field.
        auto* edit = fieldOf("filePath");
        edit->setFocus();
        QTest::keyClicks(edit, "logs/run.csv");
        settle();
        EXPECT_EQ(live().filePath, "logs/run.csv");
        EXPECT_EQ(undoSteps(), 12);
        EXPECT_EQ(fieldOf("filePath"), edit);
        EXPECT_EQ(line->fullText(), cases[1].line);
        // The long path shows in at most two lines, its start and end kept.
        EXPECT_LE(line->text().count('\n'), 1);
        EXPECT_TRUE(line->text().startsWith(arrow));
        EXPECT_TRUE(line->text().endsWith(suffix.right(8)));
    }
}

TEST_F(OptionalEditors, RevealShowsTheFileOrMakesAndOpensItsFolder) {
    // The real reveal, with no file manager on the bus and the folder opener recorded.
    QStringList opened;
    const QDBusConnection noBus(QStringLiteral("no-file-manager"));
    services.revealOutput = [&](const QString& path) {
        revealWorkflowOutput(path, noBus, [&](const QString& folder) { opened << folder; });
    };
    open(K::appendCSV, [](C& c) { c.filePath = "reveal-test/readings.csv"; });
    auto* reveal = find<QPushButton>("reveal.filePath");
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->text(), "Reveal");
    EXPECT_EQ(reveal->toolTip(), "Open the output folder in the File Manager");
    EXPECT_EQ(reveal->property("symbol").toString(), "folder");
    const QString folder = workflowOutputDirectory() + "/reveal-test";
    QDir(folder).removeRecursively();
    click("reveal.filePath");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(opened, QStringList{folder});
    // The path typed since the panel was built is the one revealed.
    typeAndLeave("field.filePath", "/tmp/elsewhere-" + QString::number(QCoreApplication::applicationPid()) + "/x.csv");
    click("reveal.filePath");
    EXPECT_EQ(opened.last(), "/tmp/elsewhere-" + QString::number(QCoreApplication::applicationPid()));
    QDir(opened.last()).removeRecursively();
}

} // namespace
