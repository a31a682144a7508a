// The inspector at the editor's right-pane size (320 points wide), in the light and the dark
// scheme: nothing selected, a Connect node, a Delay node, a locked node, a gallery of every
// kind of field row, and the step sections users open most. The checks compare structure; with OSTREL_SCREENSHOT_DIR set, each picture
// is also written there as a PNG for a look by eye.

#include "InspectorTestSupport.h"
#include "ScreenshotLook.h"

#include "ui/inspector/InspectorRowView.h"
#include "ui/inspector/WorkflowInspectorView.h"
#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/StatusViews.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

using namespace ostrel;
using namespace ostrel::test;

namespace {

class InspectorScreenshots : public InspectorFixture, public ::testing::WithParamInterface<ColorScheme> {
protected:
    void SetUp() override {
        InspectorFixture::SetUp();
        look.emplace(GetParam());
    }
    void TearDown() override {
        look.reset();
        InspectorFixture::TearDown();
    }

    QString scheme() const { return schemeName(GetParam()); }

    QImage shoot(QWidget& widget, const QString& name) {
        processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        processEvents();
        const QImage image = widget.grab().toImage();
        EXPECT_FALSE(image.isNull());
        keepScreenshot(image, QStringLiteral("inspector-") + name + QLatin1Char('-') + scheme());
        return image;
    }

    std::optional<ScreenshotLook> look;
};

TEST_P(InspectorScreenshots, PanelStates) {
    load({K::connect, K::delay});
    WorkflowInspectorView panel(bloc, nullptr, nullptr, {});
    panel.resize(320, 860);
    panel.show();
    shoot(panel, "nothing-selected");
    EXPECT_TRUE(panel.emptyState()->isVisible());

    bloc->selectNode(node(0).id);
    shoot(panel, "connect");
    ASSERT_TRUE(panel.scrollArea()->isVisible());
    // Title, label and the first divider sit 14 points apart, top to bottom, in the column.
    const QWidget* title = panel.findChild<QWidget*>("inspector.title");
    const QWidget* label = panel.findChild<QWidget*>("caption.label")->parentWidget();
    EXPECT_EQ(title->geometry().top(), 14);
    EXPECT_EQ(label->geometry().top(), title->geometry().bottom() + 1 + 14);
    EXPECT_LE(panel.labelField()->mapTo(&panel, QPoint(0, 0)).x() + panel.labelField()->width(), 320 - 14);

    bloc->selectNode(node(1).id);
    shoot(panel, "delay");
    EXPECT_EQ(panel.labelField()->text(), "Delay");

    panel.setLocked(true);
    const QImage locked = shoot(panel, "locked");
    panel.setLocked(false);
    const QImage unlocked = shoot(panel, "unlocked");
    EXPECT_NE(locked, unlocked); // the column is dimmed
}

TEST_P(InspectorScreenshots, RowGallery) {
    load({K::writeCharacteristic});
    scope().write([](C& c) {
        c.valueFormat = BLEValueFormat::uint16;
        c.writeChunkSize = 0;
        c.writeWithResponse = false;
    });
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(14);
    const QList<InspectorRow> rows{
        labeled("Characteristic", characteristicUuidField()),
        labeled("Timeout", decimalField("seconds", &C::connectTimeoutSec, 1)),
        labeled("Chunk size", writeChunkSizeRow()),
        labeled("Write mode", writeModePicker()),
        withoutResponseWarning(),
        valueFormatSection()[0],
        valueFormatSection()[1],
        labeled("Iterations", repeatTimesStepper()),
        labeled("Operator", ifOpPicker()),
        ifLastReadHexNote(),
        labeled("Body", httpBodyEditor()),
        triggerRepeatToggle(),
        cccdWriteWarning(),
        helpText("example", "A help line in the mid grey, wrapping to the column's width without ever being cut off."),
        noParametersLine(),
    };
    for (const InspectorRow& row : rows) layout->addWidget(InspectorRowView::create(row, scope(), nullptr, &column));
    layout->addStretch(1);
    column.resize(320, 1000);
    column.show();
    shoot(column, "rows");
    for (const char* name : {"field.characteristicUuid", "field.connectTimeoutSec", "field.writeChunkSize",
                             "field.writeWithResponse", "field.valueFormat", "field.valueEndian", "field.repeatTimes",
                             "field.ifOp", "field.httpBody", "field.triggerRepeat", "help.cccdWriteWarning"}) {
        const QWidget* w = column.findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(w->isVisible()) << name;
        EXPECT_LE(w->mapTo(&column, QPoint(w->width(), 0)).x(), 320 - 14 + 1) << name;
    }
}

// The sections a user looks at most, at the pane's size: rows 14 points apart and within the
// column, every wrapping line exactly at the height its text needs at the column's width.
TEST_P(InspectorScreenshots, SectionGallery) {
    struct Shot {
        const char* name;
        K kind;
        std::function<void(C&)> setup;
    };
    const QList<Shot> shots{
        {"if-variable", K::ifBranch, {}},
        {"if-last-rssi", K::ifBranch, [](C& c) { c.ifSource = WorkflowIfSource::lastRSSI; }},
        {"if-last-read-hex", K::ifBranch, [](C& c) { c.ifSource = WorkflowIfSource::lastReadHex; }},
        {"if-is-connected", K::ifBranch, [](C& c) { c.ifSource = WorkflowIfSource::isConnected; }},
        {"retry", K::retry, {}},
        {"timer-after", K::triggerTimer, {}},
        {"timer-interval", K::triggerTimer, [](C& c) { c.timerMode = WorkflowTimerMode::interval; }},
        {"timer-exact-date", K::triggerTimer,
         [](C& c) {
             c.timerMode = WorkflowTimerMode::exactDate;
             c.timerDateISO = "2025-03-01T13:30:00Z";
         }},
        {"random-integer", K::random, {}},
        {"random-bytes", K::random, [](C& c) { c.randomMode = WorkflowRandomMode::hexBytes; }},
        {"http-request", K::httpRequest, {}},
        {"save-file", K::saveToFile, [](C& c) { c.filePath = "logs/2026-12-14/session-capture-with-a-long-name.bin"; }},
        {"device-discovered", K::triggerDeviceDiscovered, {}},
        {"capture-ad", K::captureAdvertisement, {}},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        WorkflowNode n = makeNode(shot.kind, QPointF(100, 100));
        if (shot.setup) shot.setup(n.config.edit());
        WorkflowDocument doc;
        doc.nodes.append(n);
        bloc->load(doc);
        WorkflowInspectorView panel(bloc, nullptr, nullptr, {});
        panel.resize(320, 860);
        panel.show();
        bloc->selectNode(n.id);
        shoot(panel, shot.name);
        const QWidget* column = panel.nodeColumn();
        // Rows stand 14 points apart, whatever room the pane has left below them.
        const QList<InspectorRowView*> rows = panel.rowViews();
        for (qsizetype i = 1; i < rows.size(); ++i)
            EXPECT_EQ(rows[i]->geometry().top(), rows[i - 1]->geometry().bottom() + 1 + 14)
                << rows[i]->row().key.toStdString();
        for (InspectorRowView* row : rows) {
            // A row is as tall as it asks to be: room to spare goes below the last row.
            const int wanted = row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
            EXPECT_EQ(row->height(), wanted) << row->row().key.toStdString();
            const QRect inColumn(row->mapTo(column, QPoint()), row->size());
            EXPECT_LE(inColumn.right(), column->width() - 14) << row->row().key.toStdString();
            for (QLabel* label : row->findChildren<QLabel*>()) {
                if (!label->wordWrap() || !label->isVisible()) continue;
                // Its full height and no more: never cut off, and no gap above a short line.
                EXPECT_EQ(label->height(), label->heightForWidth(label->width())) << label->objectName().toStdString();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, InspectorScreenshots, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto& info) { return info.param == ColorScheme::dark ? "dark" : "light"; });

} // namespace
