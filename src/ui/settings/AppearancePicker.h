#pragma once

// The three picture tiles of the Appearance card (Auto, Light, Dark). The selected tile has a
// gradient border and a gradient caption. A click on another tile asks its owner for that
// appearance (`selectionRequested`); a click on the selected tile asks for nothing. The picker
// shows what its owner sets, so the selection moves only once the setting has changed.
//
// The preview pictures are drawn from the brand palette, one per appearance name ("auto",
// "light", "dark"): a small window with its sidebar and cards, in light, in dark, and split
// diagonally between the two for the appearance that follows the desktop.

#include "state/SettingsStore.h"

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QWidget>

namespace ostrel {

class AppearanceTile : public QAbstractButton {
    Q_OBJECT
public:
    AppearanceTile(AppAppearance appearance, qreal tileWidth, QWidget* parent = nullptr);

    AppAppearance appearance() const { return m_appearance; }
    QString caption() const { return text(); }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The preview's frame within the tile.
    QRectF previewRect() const;
    QFont captionFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    AppAppearance m_appearance;
    qreal m_tileWidth;
    bool m_selected = false;
};

class AppearancePicker : public QWidget {
    Q_OBJECT
public:
    AppearancePicker(AppAppearance selection, qreal tileWidth, QWidget* parent = nullptr);

    AppAppearance selection() const { return m_selection; }
    void setSelection(AppAppearance selection);
    const QList<AppearanceTile*>& tiles() const { return m_tiles; }

    // The caption and the preview image's name of an appearance: its raw value.
    static QString caption(AppAppearance appearance);
    // The preview picture by name, drawn at `width` logical pixels and `devicePixelRatio`; its
    // height follows the picture's 3:2 shape. A name that is not an appearance gives a null image.
    static QImage preview(const QString& name, qreal width, qreal devicePixelRatio = 1.0);

signals:
    void selectionRequested(ostrel::AppAppearance appearance);

private:
    AppAppearance m_selection;
    QList<AppearanceTile*> m_tiles;
};

} // namespace ostrel
