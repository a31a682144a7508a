#pragma once

// The full-screen viewer of a captured image: a window of its own, black, holding the zoomable
// image and a close button (Escape). Any number can be open at once. Nothing but the process-wide
// list of open preview windows holds them: a window joins the list when it opens and leaves it,
// and is deleted, when it closes. It does not depend on whoever opened it (the preview sheet may
// close first). Main thread only.

#include "ui/replay/PreviewImage.h"

#include <QList>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace ostrel {

class ZoomablePanImage;

// The window's content: black everywhere, the zoomable image inset 24, and the close button in
// the top trailing corner, inset 18.
class FullscreenImageContent : public QWidget {
    Q_OBJECT
public:
    FullscreenImageContent(const PreviewImage& image, std::function<void()> onClose, QWidget* parent = nullptr);

    ZoomablePanImage* imageView() const { return m_image; }
    QAbstractButton* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ZoomablePanImage* m_image;
    QAbstractButton* m_close;
};

// Opens a full-screen preview window for `image`, titled "Preview", and returns it.
QWidget* presentFullscreenPreview(const PreviewImage& image);

// The preview windows open now, in the order they were opened.
const QList<QWidget*>& openPreviewWindows();

} // namespace ostrel
