#pragma once

// Where movies play: the application's one player view, used by the intro video of the welcome
// screens and by the replay preview. Playback goes through Qt Multimedia's `QMediaPlayer`, which
// on Debian 12 (Qt 6.4) plays through GStreamer; H.264 in MPEG-4 and QuickTime files needs its
// base, good and libav plugin sets, which scripts/install-deps.sh installs.
//
// The view shows the player's picture letterboxed (never cropped) on black, with no controls of
// its own. It does not own the player: whoever starts playback keeps it and decides about sound
// (a player without an audio output is silent).

#include <QMediaPlayer>
#include <QPointer>
#include <QWidget>

class QVideoWidget;

namespace ostrel {

class MoviePlayerView : public QWidget {
    Q_OBJECT
public:
    explicit MoviePlayerView(QWidget* parent = nullptr);

    // Shows `player`'s picture; setting the player already shown changes nothing.
    void setPlayer(QMediaPlayer* player);
    QMediaPlayer* player() const { return m_player; }

    // Frames of the current player that reached the view so far.
    int framesShown() const { return m_framesShown; }

signals:
    void frameShown();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVideoWidget* m_video;
    QPointer<QMediaPlayer> m_player;
    int m_framesShown = 0;
};

} // namespace ostrel
