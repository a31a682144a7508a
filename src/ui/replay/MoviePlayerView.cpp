#include "ui/replay/MoviePlayerView.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

namespace ostrel {

MoviePlayerView::MoviePlayerView(QWidget* parent) : QWidget(parent), m_video(new QVideoWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_video);
    m_video->setAspectRatioMode(Qt::KeepAspectRatio);
    QPalette black = m_video->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_video->setPalette(black);
    m_video->setAutoFillBackground(true);
    connect(m_video->videoSink(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        if (!frame.isValid()) return;
        ++m_framesShown;
        emit frameShown();
    });
}

void MoviePlayerView::setPlayer(QMediaPlayer* player) {
    if (player == m_player) return;
    if (m_player) m_player->setVideoOutput(nullptr);
    m_player = player;
    m_framesShown = 0;
    if (player) player->setVideoOutput(m_video);
}

void MoviePlayerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

} // namespace ostrel
