// The device steps and their pickers as the user sees them, in the light and the dark scheme:
// the Connect section with its device picker open over scanned and simulated devices, a Read
// step with its characteristic picker over a loaded tree, the Write step in each value source,
// and a comment with pictures. The checks compare structure (sizes, rows inside their picker,
// nothing drawn outside); with OSTREL_SCREENSHOT_DIR set each picture is written there too.

#include "DevicePickerSupport.h"
#include "PaintedText.h"
#include "ScreenshotLook.h"

#include "ui/canvas/CommentImageThumb.h"
#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandFonts.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

using namespace ostrel;
using namespace ostrel::test;

namespace {

class DevicePickerScreenshots : public DevicePickerFixture, public ::testing::WithParamInterface<ColorScheme> {
protected:
    void SetUp() override {
        DevicePickerFixture::SetUp();
        look.emplace(GetParam());
    }
    void TearDown() override {
        DevicePickerFixture::TearDown();
        look.reset();
    }

    // The panel with the open picker drawn below its Browse button, as one picture.
    QImage shoot(const QString& name) {
        settle();
        QImage image = window->grab().toImage();
        if (NodeCardPopover* popover = panel->pickerPopover()) {
            const QImage popup = popover->grab().toImage();
            const QPoint at = window->mapFromGlobal(popover->pos());
            QImage canvas(std::max(image.width(), at.x() + popup.width()), std::max(image.height(), at.y() + popup.height()),
                          QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::gray);
            QPainter p(&canvas);
            p.drawImage(0, 0, image);
            p.drawImage(at, popup);
            p.end();
            image = canvas;
        }
        keepScreenshot(image, QStringLiteral("device-") + name + QLatin1Char('-') + schemeName(GetParam()));
        return image;
    }

    // Every row of an open picker's list lies inside the list and below the one before it.
    static void expectRowsInside(PickerRowList* list, int count) {
        QRect previous;
        for (int row = 0; row < count; ++row) {
            const QRect r = list->rowRect(row);
            EXPECT_GE(r.left(), 0);
            EXPECT_LE(r.right(), list->viewport()->width());
            if (!previous.isNull()) {
                EXPECT_EQ(r.top(), previous.bottom() + 1 + 2) << "rows 2 points apart";
            }
            previous = r;
        }
    }

    std::optional<ScreenshotLook> look;
};

} // namespace

TEST_P(DevicePickerScreenshots, ConnectWithItsDevicePicker) {
    simulator->setEnabled(true);
    detect(QStringLiteral("C4:7C:8D:6A:12:01"), QStringLiteral("AirPods Pro"), -48);
    detect(QStringLiteral("E2:11:5B:90:33:02"), QStringLiteral("Polar H10 8C2F1A"), -67, {QStringLiteral("180D")});
    detect(QStringLiteral("F0:9E:22:41:7D:03"), QStringLiteral("MX Keys"), -79, {QStringLiteral("1812")});
    detect(QStringLiteral("D8:3A:DD:05:C1:04"), QStringLiteral("A very long device name that does not fit"), -95);
    open(K::connect, [](C& c) {
        c.deviceMac = QStringLiteral("E2:11:5B:90:33:02");
        c.deviceName = QStringLiteral("Polar H10 8C2F1A");
    });
    click(QStringLiteral("browse.deviceMac"));
    auto* picker = openPicker<WorkflowDevicePicker>();
    ASSERT_NE(picker, nullptr);
    picker->refreshNow();
    const QImage image = shoot(QStringLiteral("connect-picker"));
    EXPECT_EQ(picker->size(), WorkflowDevicePicker::pickerSize);
    expectRowsInside(picker->list(), int(picker->shownDevices().size()));
    EXPECT_GE(picker->list()->rowRect(0).height(), 28 + 12) << "the icon and its padding fit";
    EXPECT_GT(image.width(), 0);
    // The signal strengths are painted in their band's colour, toned to read in either scheme.
    EXPECT_EQ(faintPaintedTexts(*picker->window()), QStringList());
}

TEST_P(DevicePickerScreenshots, ReadWithItsCharacteristicPicker) {
    WorkflowDocument doc;
    WorkflowNode connect = makeNode(K::connect);
    connect.config.edit().deviceMac = simMac;
    WorkflowNode read = makeNode(K::readCharacteristic, QPointF(400, 100));
    read.config.edit().characteristicUuid = QStringLiteral("2A19");
    WorkflowEdge edge;
    edge.id = QUuid::createUuid();
    edge.fromNodeId = connect.id;
    edge.toNodeId = read.id;
    doc.nodes = {connect, read};
    doc.edges = {edge};
    open(K::readCharacteristic);
    bloc->load(doc);
    bloc->selectNode(read.id);
    simulator->setEnabled(true);
    settle();
    click(QStringLiteral("browse.characteristicUuid"));
    auto* picker = openPicker<WorkflowCharPicker>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        scheduler->advanceBy(std::chrono::milliseconds(200));
        return picker->content() == WorkflowCharPicker::Content::list;
    }));
    shoot(QStringLiteral("read-picker"));
    EXPECT_EQ(picker->size(), WorkflowCharPicker::pickerSize);
    expectRowsInside(picker->list(), int(picker->rows().size()));

    picker->setFilter(QStringLiteral("zzz"));
    shoot(QStringLiteral("read-picker-nomatch"));
    EXPECT_EQ(picker->content(), WorkflowCharPicker::Content::noMatch);
}

TEST_P(DevicePickerScreenshots, WriteInEachSourceAndACommentWithPictures) {
    QTemporaryDir folder;
    QDir().mkpath(folder.filePath("Flow.ostrel/assets"));
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(QColor(0x23, 0xB6, 0xE6));
    picture.save(folder.filePath("Flow.ostrel/assets/A.jpg"), "JPEG");
    for (const WorkflowWriteSource source : {WorkflowWriteSource::text, WorkflowWriteSource::string,
                                             WorkflowWriteSource::base64, WorkflowWriteSource::file}) {
        open(K::writeCharacteristic, [source](C& c) {
            c.writeSource = source;
            c.writeWithResponse = source != WorkflowWriteSource::base64;
            c.characteristicUuid = QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
            c.comment = QStringLiteral("Sends the greeting.");
            c.commentImages = {QStringLiteral("A.jpg")};
        });
        // Loading a document forgets its file; the thumbnails take the one it has when built.
        const QUuid shown = node().id;
        bloc->setCurrentFileURL(folder.filePath("Flow.ostrel"));
        bloc->clearSelection();
        settle();
        bloc->selectNode(shown);
        settle();
        window->resize(380, 1400);
        auto* thumb = find<CommentImageThumb>(QStringLiteral("comment.image"));
        ASSERT_NE(thumb, nullptr);
        waitUntil([&] { return !thumb->isLoading(); });
        shoot(QStringLiteral("write-") + toRaw(source));
        const QWidget* column = panel->nodeColumn();
        for (InspectorRowView* row : panel->rowViews())
            EXPECT_LE(row->geometry().right(), column->width()) << row->row().key.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, DevicePickerScreenshots, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto& info) { return info.param == ColorScheme::dark ? "dark" : "light"; });
