// The preview sheet of a canvas capture: its size label, its texts and image frame, and how its
// buttons and keys end it.

#include "ReplayTestSupport.h"

#include "ui/kit/SymbolImage.h"
#include "ui/replay/PNGPreviewSheet.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace ostrel::test {
namespace {

TEST(PixelSizeLabel, ReadsThePixelsAndFallsBackToPoints) {
    QImage retina(1600, 1024, QImage::Format_ARGB32);
    retina.setDevicePixelRatio(2.0);
    QImage plain(301, 7, QImage::Format_RGB32);
    struct Case {
        const char* name;
        PreviewImage image;
        const char* label;
    };
    const Case cases[] = {
        {"pixels at scale 2: the pixel size, not the points", PreviewImage(retina), "1600 × 1024 px"},
        {"pixels at scale 1", PreviewImage(plain), "301 × 7 px"},
        {"no pixels: the points, cut toward zero", PreviewImage::withoutPixels({800.9, 512.99}), "800 × 512 px"},
        {"no pixels and no size", PreviewImage::withoutPixels({}), "0 × 0 px"},
    };
    for (const Case& c : cases) EXPECT_EQ(pixelSizeLabel(c.image).toStdString(), c.label) << c.name;
    EXPECT_EQ(PreviewImage(retina).pointSize, QSizeF(800, 512));
    EXPECT_EQ(pixelSizeLabel(PreviewImage()).toStdString(), "0 × 0 px");
}

class PNGPreviewSheetTest : public PreviewTest {
protected:
    void SetUp() override {
        PreviewTest::SetUp();
        host.resize(1200, 900);
        activate(host);
    }
    // Opens the sheet over the host, as the editor frame does, and makes it the active window.
    PNGPreviewSheet* present(const PreviewImage& image) {
        auto* sheet = new PNGPreviewSheet(
            image, [this] { report(cancelled); }, [this] { report(exported); }, &host);
        shown = sheet;
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        // Its own size: the offscreen screen is smaller than the sheet wants to be.
        sheet->resize(sheet->sizeHint());
        QApplication::setActiveWindow(sheet);
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet));
        return sheet;
    }

    void report(int& count) {
        ++count;
        visibleWhenReported = shown && shown->isVisible();
    }

    QWidget host;
    QPointer<PNGPreviewSheet> shown;
    bool visibleWhenReported = false;
    int cancelled = 0;
    int exported = 0;
};

TEST_F(PNGPreviewSheetTest, ShowsTheCaptureFittedWithItsPixelSize) {
    QPointer<PNGPreviewSheet> sheet = present(PreviewImage(canvasCapture({1600, 900})));
    QStringList texts;
    for (QLabel* label : sheet->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Export PNG"));
    EXPECT_TRUE(texts.contains("Preview of the canvas capture, including the latest run's per-node results. Export "
                               "to choose where to save it."));
    EXPECT_EQ(sheet->sizeLabel()->text(), "3200 × 1800 px");
    // 1600 × 900 points fitted into 900 × 600 keeps its aspect: 900 × 506.25.
    EXPECT_EQ(sheet->imageRect().size(), QSizeF(900, 506.25));
    EXPECT_GE(sheet->width(), 600);
    // In a sheet too small for it (a small screen), the image shrinks and keeps its aspect.
    sheet->resize(640, 420);
    processEvents();
    const QSizeF small = sheet->imageRect().size();
    EXPECT_LT(small.width(), 600);
    EXPECT_NEAR(small.width() / small.height(), 16.0 / 9.0, 0.01);
    // Given room again, it never grows beyond 900 × 600.
    sheet->resize(1600, 1200);
    processEvents();
    EXPECT_EQ(sheet->imageRect().size(), QSizeF(900, 506.25));
    EXPECT_EQ(sheet->cancelButton()->text(), "Cancel");
    EXPECT_EQ(sheet->saveButton()->text(), "Save");
    EXPECT_TRUE(sheet->saveButton()->isDefault());
    EXPECT_EQ(sheet->fullscreenButton()->toolTip(), "Open fullscreen to zoom & pan");
    EXPECT_TRUE(SymbolImage::isKnown("arrow.up.left.and.arrow.down.right"));
    // The full-screen button sits in the image's top trailing corner, inset 8.
    const QRect button = sheet->fullscreenButton()->geometry();
    const QRect image = sheet->imageRect().toAlignedRect();
    EXPECT_EQ(button.top() - image.top(), 8);
    EXPECT_EQ(image.right() - button.right(), 8);
    sheet->close();
}

TEST_F(PNGPreviewSheetTest, ATallSmallCaptureIsFittedIntoTheHeight) {
    QPointer<PNGPreviewSheet> sheet = present(PreviewImage(canvasCapture({200, 800})));
    EXPECT_EQ(sheet->imageRect().size(), QSizeF(150, 600));
    EXPECT_EQ(sheet->sizeLabel()->text(), "400 × 1600 px");
    sheet->close();
}

TEST_F(PNGPreviewSheetTest, EscapeAndCancelCancelReturnAndSaveExport) {
    struct Case {
        const char* name;
        std::function<void(PNGPreviewSheet&)> act;
        int cancelled;
        int exported;
    };
    const Case cases[] = {
        {"Escape", [](PNGPreviewSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }, 1, 0},
        {"Cancel", [](PNGPreviewSheet& s) { QTest::mouseClick(s.cancelButton(), Qt::LeftButton); }, 1, 0},
        {"Return", [](PNGPreviewSheet& s) { QTest::keyClick(&s, Qt::Key_Return); }, 0, 1},
        {"Save", [](PNGPreviewSheet& s) { QTest::mouseClick(s.saveButton(), Qt::LeftButton); }, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cancelled = exported = 0;
        QPointer<PNGPreviewSheet> sheet = present(PreviewImage(canvasCapture()));
        visibleWhenReported = true;
        c.act(*sheet);
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_EQ(exported, c.exported);
        // The sheet is gone before its owner hears of it, so a save dialog never opens over it.
        EXPECT_FALSE(visibleWhenReported);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(sheet.isNull());
    }
}

TEST_F(PNGPreviewSheetTest, TheFullScreenViewerOutlivesTheSheet) {
    QPointer<PNGPreviewSheet> sheet = present(PreviewImage(canvasCapture()));
    sheet->fullscreenButton()->click();
    ASSERT_EQ(openPreviewWindows().size(), 1);
    QPointer<QWidget> viewer = openPreviewWindows().first();
    EXPECT_TRUE(viewer->isVisible());
    QApplication::setActiveWindow(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(cancelled, 1);
    ASSERT_FALSE(viewer.isNull());
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(openPreviewWindows().size(), 1);
}

} // namespace
} // namespace ostrel::test
