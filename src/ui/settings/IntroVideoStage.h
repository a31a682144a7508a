#pragma once

// The intro movie's stage: when it is shown it starts a new silent player for the movie and
// plays it (once, or over and over with `loop`); when it is hidden it pauses the player and stops
// listening for the movie's end. The first player loads the media backend, which takes longer
// than a frame, so it starts right after the stage's first frame: the window appears at once,
// the stage empty until the movie's first picture. Later showings start theirs at once. The stage keeps its last player (paused) until it is shown again.
// The stage's players and their pictures go with it, and the memory their decoding used is
// handed back to the system then, so a screen that showed the movie leaves the process no
// larger than it found it but for the media libraries themselves.
// A missing movie leaves the stage empty and calls `onFinish` at once; so does the end of a
// movie that does not loop. Playback errors are not reported: the stage then shows what the
// player view shows.

#include "ui/replay/MoviePlayerView.h"

#include <QMediaPlayer>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace ostrel {

class IntroVideoStage : public QWidget {
    Q_OBJECT
public:
    IntroVideoStage(QString moviePath, bool loop, std::function<void()> onFinish, QWidget* parent = nullptr);
    ~IntroVideoStage() override;

    QString moviePath() const { return m_moviePath; }
    // The player of the latest showing; null before the first or when the movie is missing.
    QMediaPlayer* player() const { return m_player; }
    bool isObservingEnd() const { return bool(m_endObserver); }
    // Null until a player exists.
    MoviePlayerView* playerView() const { return m_view; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void startPlayback();
    void stopPlayback();

    QString m_moviePath;
    bool m_loop;
    std::function<void()> m_onFinish;
    QPointer<QMediaPlayer> m_player;
    QMetaObject::Connection m_endObserver;
    MoviePlayerView* m_view = nullptr;
    // Counts showings, so that a start queued for an earlier one is dropped.
    int m_showing = 0;
    bool m_startAfterPaint = false;
};

} // namespace ostrel
