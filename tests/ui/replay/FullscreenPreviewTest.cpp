// Full-screen preview windows: what one holds, and how the process-wide list keeps the open ones
// and lets a closed one go.

#include "ReplayTestSupport.h"

#include "ui/replay/ZoomablePanImage.h"

#include <QAbstractButton>
#include <QPointer>

namespace ostrel::test {
namespace {

using FullscreenPreview = PreviewTest;

TEST_F(FullscreenPreview, OpensFullScreenWithTheZoomableImageAndACloseButton) {
    QWidget* window = presentFullscreenPreview(PreviewImage(canvasCapture()));
    // The geometry checks below read laid-out positions, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), "Preview");
    EXPECT_TRUE(window->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(window->isWindow());
    auto* content = window->findChild<FullscreenImageContent*>();
    ASSERT_NE(content, nullptr);
    // The image inset 24 on every side, the close button 18 from the top trailing corner.
    EXPECT_EQ(content->imageView()->readerRect(), content->rect().adjusted(24, 24, -24, -24));
    const QRect close = content->closeButton()->geometry();
    EXPECT_EQ(close.top(), 18);
    // QRect::right() is left + width - 1, the last column inside the button, so one more is taken
    // off to count only the columns beyond it: 18.
    EXPECT_EQ(content->width() - close.right() - 1, 18);
    EXPECT_EQ(content->closeButton()->toolTip(), "Close (Esc)");
    EXPECT_EQ(content->imageView()->model().scale(), 1.0);

    // Taken before the click, since the raw pointer dangles once the window is deleted; a QPointer
    // turns null instead.
    QPointer<QWidget> gone(window);
    content->closeButton()->click();
    EXPECT_TRUE(openPreviewWindows().isEmpty());
    // No event loop runs here, so the posted deletion is delivered by hand. The list is already
    // empty before this, so a window leaves it on closing, not on destruction.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

TEST_F(FullscreenPreview, ClosingOneWithEscapeKeepsTheOther) {
    QPointer<QWidget> first = presentFullscreenPreview(PreviewImage(canvasCapture()));
    QPointer<QWidget> second = presentFullscreenPreview(PreviewImage(canvasCapture({300, 300})));
    // The list keeps the windows in the order they were opened.
    ASSERT_EQ(openPreviewWindows(), (QList<QWidget*>{first.data(), second.data()}));

    activate(*first);
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_EQ(openPreviewWindows(), QList<QWidget*>{second.data()});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    // Fatal, because the next lines dereference the pointer.
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());

    // The window's own close control goes the same way.
    second->close();
    EXPECT_TRUE(openPreviewWindows().isEmpty());
}

TEST_F(FullscreenPreview, EachWindowZoomsOnItsOwn) {
    QWidget* first = presentFullscreenPreview(PreviewImage(canvasCapture()));
    QWidget* second = presentFullscreenPreview(PreviewImage(canvasCapture()));
    auto* a = first->findChild<ZoomablePanImage*>();
    auto* b = second->findChild<ZoomablePanImage*>();
    a->zoomIn();
    // One step in from the starting scale of 1.0 gives 1.4; the other window's model stays at 1.0,
    // so the scale isn't shared.
    EXPECT_DOUBLE_EQ(a->model().scale(), 1.4);
    EXPECT_DOUBLE_EQ(b->model().scale(), 1.0);
}

} // namespace
} // namespace ostrel::test
