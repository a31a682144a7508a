#pragma once

// Where movies play: the application's one player view, used by the intro video of the welcome
// screens and by the replay preview. Playback goes through Qt Multimedia's `QMediaPlayer`, which
// on Debian 12 (Qt 6.4) plays through GStreamer; H.264 in MPEG-4 and QuickTime files needs its
// base, good and libav plugin sets, which scripts/install-deps.sh installs.
//
// The view shows the player's picture letterboxed (never cropped) on black, with no controls of
// its own. It paints the pictures itself, on the processor: a video widget would start a
// graphics context (and its libraries, tens of megabytes) that stays with the process after the
// view is gone. It does not own the player: whoever starts playback keeps it and decides about
// sound (a player without an audio output is silent).

#include <QImage>
#include <QMediaPlayer>
#include <QPointer>
#include <QWidget>

class QVideoSink;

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
    // The latest frame as painted, and where it is painted; null and empty before the first.
    const QImage& picture() const { return m_picture; }
    QRect pictureRect() const;

signals:
    void frameShown();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVideoSink* m_sink;
    QPointer<QMediaPlayer> m_player;
    QImage m_picture;
    int m_framesShown = 0;
};

} // namespace ostrel
