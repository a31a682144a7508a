// Every sheet opens inside its window at the window's minimum size, and stays inside when it
// grows while shown.

#include "AppTestSupport.h"

#include "ui/canvas/CommentImageViewer.h"
#include "ui/canvas/WorkflowNodeGuideSheet.h"
#include "ui/editor/permissions/WorkflowPermissionSheet.h"
#include "ui/kit/SheetPlacement.h"
#include "ui/main/RootView.h"
#include "ui/replay/PNGPreviewSheet.h"
#include "ui/replay/ReplayExportSheet.h"
#include "ui/workspace/ConflictsResolutionSheet.h"
#include "EventLoop.h"

#include <QMessageBox>

#include <functional>

namespace ostrel::test {
namespace {

// The image constructor leaves its pixels uninitialised, so the fill gives them a defined colour.
QImage largePicture() {
    QImage image(2400, 1800, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// Builds twelve steps, "Upload 0" to "Upload 11", each with its own id and destination, so that
// the sheet has a long list to fit into the window's height.
QList<WorkflowPermissionSheet::Item> manyGatedSteps() {
    QList<WorkflowPermissionSheet::Item> items;
    for (int i = 0; i < 12; ++i) {
        WorkflowPermissionSheet::Item item;
        item.node.id = QUuid::createUuid();
        item.node.name = QStringLiteral("Upload %1").arg(i);
        item.node.method = QStringLiteral("POST");
        item.node.destination = QStringLiteral("https://telemetry.invalid/readings/%1").arg(i);
        items.append(item);
    }
    return items;
}

// One sheet to try: `open` builds it as a child of the given window without showing it, and the
// loop below shows and deletes it.
struct SheetCase {
    const char* name;
    std::function<QDialog*(QWidget* window)> open;
    // What the sheet does once shown (grows to its next phase, say); nothing when empty.
    std::function<void(QDialog*)> afterShow;
};

TEST(SheetsInsideWindow, EverySheetFitsInsideTheWindowAtItsMinimumSize) {
    SheetPlacement::install();
    const SheetCase cases[] = {
        {"node guide", [](QWidget* w) { return new WorkflowNodeGuideSheet([] {}, w); }, {}},
        {"conflicts", [](QWidget* w) { return new ConflictsResolutionSheet([](auto&&...) {}, [] {}, w); }, {}},
        {"PNG preview", [](QWidget* w) { return new PNGPreviewSheet(PreviewImage(largePicture()), [] {}, [] {}, w); }, {}},
        {"comment image", [](QWidget* w) { return new CommentImageViewer(largePicture(), u"photo.png"_qs, std::nullopt, [] {}, w); }, {}},
        {"permission review",
         [](QWidget* w) { return new WorkflowPermissionSheet(manyGatedSteps(), u"Poll"_qs, [] {}, [](auto&&...) {}, w); },
         {}},
        {"replay export, grown to its preview",
         [](QWidget* w) {
             ReplayExportSheet::Inputs inputs;
             inputs.steps.append(WorkflowRunStep{});
             return new ReplayExportSheet(inputs, {}, [](const QString&, const QString&) { return false; }, [] {}, {}, w);
         },
         [](QDialog* sheet) { sheet->resize(944, 560); }},
        {"alert",
         [](QWidget* w) {
             // Two hundred letters without a space give the alert's text no word break to wrap at.
             return new QMessageBox(QMessageBox::Warning, u"Couldn't save workflow"_qs, QString(200, u'x'),
                                    QMessageBox::Ok, w);
         },
         {}},
    };
    for (const SheetCase& c : cases) {
        QWidget window;
        window.setMinimumSize(RootView::minimumWidth, RootView::minimumHeight);
        // The window sits away from the screen's origin, so a sheet placed at 0,0 fails the check
        // instead of passing by chance.
        window.setGeometry(300, 120, RootView::minimumWidth, RootView::minimumHeight);
        window.show();
        QDialog* sheet = c.open(&window);
        // Qt applies a change of modality only when a widget is next shown, so this comes before
        // show().
        sheet->setWindowModality(Qt::WindowModal);
        sheet->show();
        processEvents();
        // Calling an empty std::function throws, hence the test. Growth matters because a resize
        // keeps the top-left corner: in a window 1200 wide, a centred sheet of 600 starts at 300,
        // and grown to 944 it would reach 1244 unless moved.
        if (c.afterShow) {
            c.afterShow(sheet);
            processEvents();
        }
        // Both rectangles are in screen coordinates. The sheet's includes its title bar and
        // borders while the window's leaves its own out, so the sheet's frame must fit too. A
        // failure is recorded and the next case still runs.
        EXPECT_TRUE(window.geometry().contains(sheet->frameGeometry()))
            << c.name << ": sheet " << sheet->frameGeometry().x() << "," << sheet->frameGeometry().y() << " "
            << sheet->frameGeometry().width() << "x" << sheet->frameGeometry().height() << " in " << window.geometry().x() << "," << window.geometry().y() << " " << window.geometry().width() << "x" << window.geometry().height();
        // Deleted while its parent still lives, the sheet leaves the window's children, so the
        // window's destructor does not delete it again.
        delete sheet;
    }
}

} // namespace
} // namespace ostrel::test
