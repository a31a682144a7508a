#include "ui/settings/IntroVideoStage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ostrel {

namespace {

// The decoder's threads leave the buffers they freed in the C library's per-thread pools, which
// keep them for the process unless told to give the unused pages back.
void giveBackFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

IntroVideoStage::IntroVideoStage(QString moviePath, bool loop, std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent), m_moviePath(std::move(moviePath)), m_loop(loop), m_onFinish(std::move(onFinish)) {}

IntroVideoStage::~IntroVideoStage() {
    if (!m_player) return;
    stopPlayback();
    // The player goes before its picture, so no frame is on its way to a view being destroyed.
    delete m_player.data();
    delete m_view;
    m_view = nullptr;
    // Once the player's teardown has run its course on the event loop.
    if (auto* app = QCoreApplication::instance()) QTimer::singleShot(0, app, giveBackFreedMemory);
}

void IntroVideoStage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window being restored is no new appearance.
    if (event->spontaneous()) return;
    ++m_showing;
    if (m_moviePath.isEmpty() || !QFileInfo(m_moviePath).isFile()) {
        if (m_onFinish) m_onFinish();
        return;
    }
    if (m_view) {
        startPlayback();
        return;
    }
    m_startAfterPaint = true;
    update();
}

void IntroVideoStage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    m_startAfterPaint = false;
    stopPlayback();
}

void IntroVideoStage::paintEvent(QPaintEvent*) {
    if (!m_startAfterPaint) return;
    m_startAfterPaint = false;
    // The frame is flushed once this paint returns; the player starts after it.
    QTimer::singleShot(0, this, [this, showing = m_showing] {
        if (showing == m_showing && isVisible()) startPlayback();
    });
}

void IntroVideoStage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_view) m_view->setGeometry(rect());
}

void IntroVideoStage::startPlayback() {
    // A new player for every showing; no audio output, so it is silent.
    delete m_player.data();
    auto* player = new QMediaPlayer(this);
    player->setSource(QUrl::fromLocalFile(m_moviePath));
    m_player = player;
    if (!m_view) {
        m_view = new MoviePlayerView(this);
        m_view->setGeometry(rect());
        m_view->show();
    }
    m_view->setPlayer(player);

    QPointer<QMediaPlayer> weakPlayer(player);
    m_endObserver = connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, weakPlayer](QMediaPlayer::MediaStatus status) {
        if (status != QMediaPlayer::EndOfMedia) return;
        if (m_loop) {
            if (!weakPlayer) return;
            weakPlayer->setPosition(0);
            weakPlayer->play();
        } else if (m_onFinish) {
            m_onFinish();
        }
    });
    player->play();
}

void IntroVideoStage::stopPlayback() {
    if (m_player) m_player->pause();
    if (m_endObserver) {
        disconnect(m_endObserver);
        m_endObserver = {};
    }
}

} // namespace ostrel
