#pragma once

// The preview of a canvas capture before it is saved as PNG: a modal dialog over the editor with
// the image fitted into at most 900 × 600, its pixel size, a button that opens the image in a
// full-screen viewer, and Cancel (Escape) or Save (Return). The sheet writes no file: Save hands
// over to the presenter's export, which asks where to save. Either way the sheet closes first and
// then reports, so the presenter's save dialog never opens over it.

#include "ui/replay/PreviewImage.h"

#include <QDialog>
#include <QUuid>

#include <functional>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace ostrel {

// A pending canvas capture: what the editor frame keeps while the preview is up.
struct PNGPreviewItem {
    QUuid id = QUuid::createUuid();
    PreviewImage image;
    QString suggestedName;
};

class PreviewImageFrame;

class PNGPreviewSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int maxImageWidth = 900;
    static constexpr int maxImageHeight = 600;

    PNGPreviewSheet(const PreviewImage& image, std::function<void()> onCancel, std::function<void()> onExport,
                    QWidget* parent = nullptr);

    QLabel* sizeLabel() const { return m_sizeLabel; }
    QWidget* imageFrame() const;
    // Where the fitted image is drawn, in the frame's coordinates.
    QRectF imageRect() const;
    QAbstractButton* fullscreenButton() const { return m_fullscreen; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* saveButton() const { return m_save; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PreviewImage m_image;
    QLabel* m_sizeLabel;
    PreviewImageFrame* m_frame;
    QAbstractButton* m_fullscreen;
    QPushButton* m_cancel;
    QPushButton* m_save;
};

} // namespace ostrel
