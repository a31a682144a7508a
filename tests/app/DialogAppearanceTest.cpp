// Every file dialog the application opens is Qt's own, drawn in the application's appearance:
// a desktop's dialog would follow the desktop's theme instead of the choice made in Settings.

#include "AppTestSupport.h"

#include "ui/canvas/CommentImageViewer.h"
#include "ui/editor/WorkflowDialogPrompts.h"
#include "ui/inspector/WorkflowCommentSection.h"
#include "ui/inspector/WorkflowInspectorView.h"
#include "ui/kit/BrandAppearance.h"
#include "EventLoop.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <functional>

namespace ostrel::test {
namespace {

// Opens the save chooser and the two comment image choosers in turn under a dark palette and
// inspects each dialog while it is up. Each chooser blocks in its modal dialog, so a timer queued
// beforehand does the inspecting and closing, and hands its findings back through locals checked
// after the chooser returns.
TEST(DialogAppearance, EveryFileDialogIsDrawnInTheApplicationsAppearance) {
    const QPalette before = QApplication::palette();
    QApplication::setPalette(BrandAppearance::paletteFor(ColorScheme::dark));
    QWidget window;
    window.resize(1200, 720);
    window.show();
    const std::pair<const char*, std::function<void()>> choosers[] = {
        {"save (run log, replay, PNG)",
         [&] { (void)WorkflowDialogPrompts(&window).chooseSaveFile({}); }},
        {"comment image to attach", [&] { (void)chooseFileWithDialog(InspectorFileKind::image, &window); }},
        {"comment image to save", [&] { (void)CommentImageViewer::systemFileChooser()(&window, u"photo.jpg"_qs); }},
    };
    for (const auto& [name, choose] : choosers) {
        // Both results start at failing values, so a dialog that was never inspected cannot pass.
        bool ownDialog = false;
        int lightness = 255;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            ownDialog = dialog->testOption(QFileDialog::DontUseNativeDialog);
            const QImage picture = dialog->grab().toImage();
            // Samples the background near the bottom left corner: in a picture 400 high, that is x
            // 2, y 398. Lightness runs from 0 to 255, and below 100 counts as dark.
            lightness = picture.pixelColor(2, picture.height() - 2).lightness();
            // Rejecting ends the modal loop, which lets the blocked chooser return.
            dialog->reject();
        });
        choose();
        EXPECT_TRUE(ownDialog) << name;
        EXPECT_LT(lightness, 100) << name;
    }
    // The palette is shared by the whole application, so later tests would otherwise inherit the
    // dark one.
    QApplication::setPalette(before);
}

} // namespace
} // namespace ostrel::test
