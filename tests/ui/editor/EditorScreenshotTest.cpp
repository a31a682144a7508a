// The frame at 1440 × 900 over a template copy with the simulator on, in the light and the dark
// scheme: the save banner, a selected node, the locked editor, full-canvas mode, the simulator
// panel minimised and the PNG preview. The checks compare structure; with OSTREL_SCREENSHOT_DIR
// set, each picture is also written there as a PNG for a look by eye.

#include "EditorTestSupport.h"
#include "ScreenshotLook.h"

#include "ui/canvas/WorkflowCanvasView.h"
#include "ui/editor/SaveToWorkspaceBanner.h"
#include "ui/editor/SimulatorStatusPanel.h"
#include "ui/editor/WorkflowEditorToolbar.h"
#include "ui/inspector/WorkflowInspectorView.h"
#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandFonts.h"
#include "ui/replay/PNGPreviewSheet.h"

#include <QDir>
#include <QPushButton>
#include <QSplitter>

namespace ostrel::test {
namespace {

class EditorScreenshots : public EditorFixture, public ::testing::WithParamInterface<ColorScheme> {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        look.emplace(GetParam());
    }
    void TearDown() override {
        view.reset();
        look.reset();
        EditorFixture::TearDown();
    }

    QImage shoot(QWidget& widget, const QString& name) {
        processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        processEvents();
        const QImage image = widget.grab().toImage();
        EXPECT_FALSE(image.isNull());
        keepScreenshot(image, QStringLiteral("editor-") + name + QLatin1Char('-') + schemeName(GetParam()));
        return image;
    }

    std::optional<ScreenshotLook> look;
    std::unique_ptr<WorkflowView> view;
};

TEST_P(EditorScreenshots, TheFrameOverATemplateCopyWithTheSimulatorOn) {
    workspace->openTemplate(WorkflowTemplate::all().first());
    tab = workspace->tab(*workspace->activeTabId.value());
    simulator->setEnabled(true);
    processEvents();
    view = std::make_unique<WorkflowView>(services(), WorkflowViewSlots{}, prompts);
    view->resize(1440, 900);
    view->show();
    processEvents();

    ASSERT_TRUE(view->saveBanner());
    EXPECT_EQ(view->saveBanner()->y(), view->toolbar()->geometry().bottom() + 1);
    auto* overlay = qobject_cast<SimulatorStatusOverlay*>(view->canvas()->overlayWidgets().simulatorPanel());
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->form(), SimulatorStatusOverlay::Form::expanded);
    shoot(*view, QStringLiteral("template"));

    const WorkflowDocument doc = tab->bloc->document.value();
    ASSERT_FALSE(doc.nodes.isEmpty());
    tab->bloc->selectNode(doc.nodes.first().id);
    processEvents();
    ASSERT_TRUE(view->inspector());
    EXPECT_TRUE(view->toolbar()->isShown(WorkflowToolbarItem::deleteSelection));
    shoot(*view, QStringLiteral("selection"));

    view->canvas()->setManualLock(true);
    processEvents();
    EXPECT_TRUE(view->inspector()->isLocked());
    EXPECT_TRUE(view->toolbar()->isShown(WorkflowToolbarItem::stop));
    shoot(*view, QStringLiteral("locked"));
    view->canvas()->setManualLock(false);

    view->canvas()->setFullCanvas(true);
    processEvents();
    EXPECT_FALSE(view->palette());
    EXPECT_FALSE(view->rightPane()->isVisible());
    // Full canvas minimises the simulator panel to its restore button.
    EXPECT_EQ(overlay->form(), SimulatorStatusOverlay::Form::pill);
    shoot(*view, QStringLiteral("full-canvas"));
    view->canvas()->setFullCanvas(false);
    view->canvas()->setSimulatorMinimized(false);

    view->model().capturePNG();
    processEvents();
    PNGPreviewSheet* sheet = view->pngPreviewSheet();
    ASSERT_TRUE(sheet);
    shoot(*sheet, QStringLiteral("png-preview"));
    sheet->cancelButton()->click();
    processEvents();
}

INSTANTIATE_TEST_SUITE_P(Schemes, EditorScreenshots, ::testing::Values(ColorScheme::light, ColorScheme::dark));

} // namespace
} // namespace ostrel::test
