#pragma once

// A 64 × 64 thumbnail of one comment image, as the node card's comment popover and the inspector's
// comment section show them. It loads its file itself, off the GUI thread, when first shown and
// again whenever its asset id changes (not when only the bundle moves); until then, and whenever
// the file is missing or cannot be read, it shows the "photo" placeholder. A click opens the
// viewer (a new one, at 100 %, each time). Where the caller gives a remove action, a remove button
// shows in the top trailing corner while the pointer is over the thumbnail. The pointing hand is
// the thumbnail's own cursor. Main thread only.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;

namespace ostrel {

class CommentImageViewer;

class CommentImageThumb : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 64;

    // `bundlePath`: the open workflow's file (for a bundle its folder); none before it was saved.
    // `onDelete`: the caller's remove action; none shows no remove button.
    CommentImageThumb(const QString& assetId, const std::optional<QString>& bundlePath,
                      std::function<void()> onDelete = {}, QWidget* parent = nullptr);
    ~CommentImageThumb() override;

    QString assetId() const { return m_assetId; }
    // Loads the new asset's file when the id changes.
    void setAssetId(const QString& assetId);
    // Kept for the next load; loads nothing by itself.
    void setBundlePath(const std::optional<QString>& bundlePath) { m_bundlePath = bundlePath; }

    // Null until a load has found a picture.
    const QImage& image() const { return m_image; }
    bool isLoading() const { return m_loading; }
    bool isHovered() const { return m_hovered; }
    QAbstractButton* removeButton() const { return m_remove; }
    // The open viewer, or null.
    CommentImageViewer* viewer() const;
    void openViewer();

    QSize sizeHint() const override { return {side, side}; }

signals:
    // A load has finished, with or without a picture.
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void load();
    void setHovered(bool hovered);

    QString m_assetId;
    std::optional<QString> m_bundlePath;
    std::function<void()> m_onDelete;
    QImage m_image;
    QImage m_preview; // m_image scaled down for the 64-point square
    bool m_loadedOnce = false;
    bool m_loading = false;
    int m_generation = 0;
    bool m_hovered = false;
    bool m_pressed = false;
    QAbstractButton* m_remove = nullptr;
    QPointer<CommentImageViewer> m_viewer;
};

} // namespace ostrel
