#pragma once

// The sheet that shows one comment image: a window-modal dialog (720 × 520 to 1500 × 1000,
// 1100 × 800 to begin with) with a header (the asset id, the picture's size, Save and Close) over
// the picture, fitted into the area at 100 % and scrollable when zoomed, with a zoom bar floating
// over its bottom edge. Zoom runs from 25 % to 600 % in steps of 1.25 by the bar, Ctrl+=, Ctrl+-
// and Ctrl+0, and by a touchpad pinch, which continues from where the last change left the zoom.
// Escape closes. Without a picture it says "Image unavailable" and cannot save.
//
// The viewer shows the picture its thumbnail loaded and reads nothing from disk to show it. Save
// asks where through a file chooser that tests replace, and copies the stored file there byte for
// byte; a failure is reported as a toast and leaves any file already at that place as it was.
// Main thread only.

#include "ui/kit/ZoomBar.h"
#include "ui/kit/ZoomPanModel.h"

#include <QDialog>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace ostrel {

class CommentImageViewer : public QDialog {
    Q_OBJECT
public:
    // Asks where to save, proposing `suggestedName`; none when the user cancels.
    using FileChooser = std::function<std::optional<QString>(QWidget* parent, const QString& suggestedName)>;

    static constexpr int imageInset = 20;
    static constexpr int zoomBarInset = 12;
    // From a quarter of the fitted picture to six times it, the buttons by 1.25, the percentage
    // with the fraction cut off.
    static constexpr ZoomPanModel::Limits zoomLimits{0.25, 6.0, 1.25, ZoomPanModel::Percent::cutOff};

    // The picture's size when fitted into `container` at `zoom`: scaled (up or down) to fit, then
    // times the zoom; 0 × 0 when either size has a side that is not positive.
    static QSizeF fittedSize(QSizeF image, QSizeF container, double zoom);

    // `image` null: no picture. `bundlePath` none: the workflow was never saved.
    CommentImageViewer(const QImage& image, const QString& filename, const std::optional<QString>& bundlePath,
                       std::function<void()> onClose, QWidget* parent = nullptr);

    // The chooser Save uses; by default a save dialog for JPEG files.
    void setFileChooser(FileChooser chooser);
    static FileChooser systemFileChooser();

    const ZoomPanModel& zoom() const { return m_zoom; }
    void zoomIn();
    void zoomOut();
    void resetZoom();
    void saveImage();

    // Shows the asset id, cut in the middle when it does not fit.
    QLabel* filenameLabel() const { return m_filenameLabel; }
    QLabel* sizeLabel() const { return m_size; }
    QAbstractButton* saveButton() const { return m_save; }
    QAbstractButton* closeButton() const { return m_close; }
    // Null without a picture.
    ZoomBar* zoomBar() const { return m_bar; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QLabel* unavailableLabel() const { return m_unavailable; }
    // The area the picture is fitted into: the image area less its inset.
    QSize readerSize() const;
    // The size the picture is drawn at now.
    QSizeF shownImageSize() const;

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;

private:
    void showZoom();
    void placeBar();

    QImage m_image;
    QString m_assetId;
    std::optional<QString> m_bundlePath;
    std::function<void()> m_onClose;
    FileChooser m_chooser;
    ZoomPanModel m_zoom{zoomLimits};
    PinchTracker m_pinch{ZoomPanModel::minimumMagnificationChange};
    bool m_closed = false;

    QLabel* m_filenameLabel = nullptr;
    QLabel* m_size = nullptr;
    QAbstractButton* m_save = nullptr;
    QAbstractButton* m_close = nullptr;
    QWidget* m_area = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_picture = nullptr;
    ZoomBar* m_bar = nullptr;
    QLabel* m_unavailable = nullptr;
};

} // namespace ostrel
