// The preview sheet over a host window and the full-screen viewer zoomed in, drawn whole. With
// OSTREL_SCREENSHOT_DIR set, each is also written there as a PNG for a look by eye.

#include "ReplayTestSupport.h"

#include "ui/kit/BrandFonts.h"
#include "ui/replay/PNGPreviewSheet.h"
#include "ui/replay/ZoomablePanImage.h"

#include <QDir>
#include <QLabel>

namespace ostrel::test {
namespace {

class PreviewScreenshots : public PreviewTest {
protected:
    void SetUp() override {
        PreviewTest::SetUp();
        registerBundledFonts();
    }
    void shoot(QWidget& widget, const QString& name) {
        processEvents();
        const QImage image = widget.grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QString dir = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    }
};

TEST_F(PreviewScreenshots, SheetAndZoomedViewer) {
    const PreviewImage capture(canvasCapture({1000, 560}));
    QWidget host;
    host.resize(1280, 860);
    activate(host);
    PNGPreviewSheet sheet(capture, [] {}, [] {}, &host);
    sheet.open();
    sheet.resize(sheet.sizeHint());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    processEvents();
    // The capture fills its frame (1000 × 560 fitted into 900 × 504): a point of the canvas
    // between grid lines shows the canvas colour, not the window behind it.
    const QImage frame = sheet.imageFrame()->grab().toImage();
    const QRectF fitted = sheet.imageRect();
    ASSERT_EQ(fitted.size(), QSizeF(900, 504));
    const QPointF canvasPoint = fitted.topLeft() + QPointF(590, 470) * 0.9;
    EXPECT_EQ(frame.pixelColor((canvasPoint * frame.devicePixelRatio()).toPoint()).name(), "#e8efeb");
    shoot(sheet, "png-preview-sheet");

    QWidget* viewer = presentFullscreenPreview(capture);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    auto* image = viewer->findChild<ZoomablePanImage*>();
    image->zoomIn();
    image->zoomIn();
    QTest::mousePress(image, Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseMove(image, QPoint(520, 360));
    QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(520, 360));
    EXPECT_EQ(image->percentLabel()->text(), "196%");
    EXPECT_EQ(image->model().offset(), QPointF(120, 60));
    shoot(*viewer, "fullscreen-preview-zoomed");
    sheet.reject();
}

} // namespace
} // namespace ostrel::test
