/*
 * Shows a captured image in a black full-screen window of its own. presentFullscreenPreview builds
 * the window, appends it to a process-wide list and only then shows it; inside, a content widget
 * lays a round close button over the zoomable image. A click on that button and the Escape
 * shortcut both end in the onClose callback, which closes the window. Its closeEvent then takes
 * the window off the list and schedules its deletion, so the list and the windows' lifetimes are
 * kept in step there.
 */
#include "ui/replay/FullscreenImagePreview.h"

#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"
#include "ui/replay/ZoomablePanImage.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QLineF>
#include <QVBoxLayout>
#include <QtMath>

namespace ostrel {

namespace {

constexpr int kImageInset = 24;
constexpr int kCloseInset = 18;
constexpr int kClosePadding = 10;
constexpr qreal kCloseFont = 14;

// The list holds bare pointers and deletes nothing itself, so an entry has to go before its window
// does.
QList<QWidget*>& previewWindows() {
    static QList<QWidget*> windows;
    return windows;
}

// The close button: a white bold cross on an ultra-thin material circle.
class CloseCircleButton : public QAbstractButton {
public:
    explicit CloseCircleButton(QWidget* parent) : QAbstractButton(parent) {
        const int side = qCeil(SymbolImage::sideFor(kCloseFont)) + 2 * kClosePadding;
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(255, 255, 255, isDown() ? 70 : 46));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(rect()));
        const qreal side = SymbolImage::sideFor(kCloseFont);
        SymbolImage::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), QStringLiteral("xmark"),
                           QBrush(Qt::white), QFont::Bold);
    }
    // Only the disc takes presses, not the corners of the square widget. In a button 40 wide, a
    // press at (3, 3) is about 24 from the centre (20, 20), beyond the radius of 20, and misses.
    bool hitButton(const QPoint& pos) const override {
        return QRectF(rect()).contains(pos) &&
               QLineF(QRectF(rect()).center(), pos).length() <= width() / 2.0;
    }
};

class FullscreenPreviewWindow : public QWidget {
public:
    explicit FullscreenPreviewWindow(const PreviewImage& image) {
        setWindowTitle(QStringLiteral("Preview"));
        // The list holds the window; closing removes it from the list, which lets it go.
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The callback holds a guarded pointer, so a call that comes after the window is gone does
        // nothing.
        QPointer<QWidget> self(this);
        m_content = new FullscreenImageContent(image, [self] {
            if (self) self->close();
        }, this);
        layout->addWidget(m_content);
        resize(1100, 720);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        // A refused close leaves the window open, so it has to stay in the list.
        if (!event->isAccepted()) return;
        previewWindows().removeAll(this);
        // The close usually starts in a click of the window's own button, which is still on the
        // call stack here; deletion therefore waits for the event loop.
        deleteLater();
    }

private:
    FullscreenImageContent* m_content;
};

} // namespace

FullscreenImageContent::FullscreenImageContent(const PreviewImage& image, std::function<void()> onClose,
                                               QWidget* parent)
    : QWidget(parent), m_image(new ZoomablePanImage(image, this)), m_close(new CloseCircleButton(this)) {
    // The image is fitted inside the inset, and may spread over it when magnified.
    m_image->setReaderMargins(QMargins(kImageInset, kImageInset, kImageInset, kImageInset));
    m_close->setToolTip(QStringLiteral("Close (Esc)"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    connect(m_close, &QAbstractButton::clicked, this, [onClose] {
        if (onClose) onClose();
    });
    // The close button is the window's cancel action: Escape works wherever the focus is.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, m_close, &QAbstractButton::click);
}

void FullscreenImageContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_image->setGeometry(rect());
    m_close->move(width() - kCloseInset - m_close->width(), kCloseInset);
    // The image covers the whole widget, so the button must stay above it to be seen and clicked.
    m_close->raise();
}

void FullscreenImageContent::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

// The window has no parent and deletes itself after closing: the returned pointer is good only
// until then.
QWidget* presentFullscreenPreview(const PreviewImage& image) {
    auto* window = new FullscreenPreviewWindow(image);
    previewWindows().append(window);
    window->showFullScreen();
    window->raise();
    window->activateWindow();
    return window;
}

const QList<QWidget*>& openPreviewWindows() { return previewWindows(); }

} // namespace ostrel
