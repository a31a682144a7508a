#include "ui/replay/MoviePlayerView.h"

#include "replay/ReplayVideoWriter.h"

#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>

#include <utility>

namespace ostrel {

namespace {

// The frame as a picture painted on the processor. The planar and semi-planar YUV 4:2:0 frames
// the player hands over go through FFmpeg's scaler; other formats that a QImage can hold are
// copied as they are. QVideoFrame::toImage() would start a graphics context for the conversion,
// which then stays with the process, so it is left for what neither way takes.
QImage pictureOf(const QVideoFrame& frame) {
    QVideoFrame mapped = frame;
    if (!mapped.map(QVideoFrame::ReadOnly)) return {};
    const QVideoFrameFormat::PixelFormat format = mapped.pixelFormat();
    const QVideoFrameFormat surface = mapped.surfaceFormat();
    QImage picture;
    YuvPicture yuv;
    yuv.size = mapped.size();
    yuv.bt709 = surface.colorSpace() == QVideoFrameFormat::ColorSpace_BT709 ||
                (surface.colorSpace() == QVideoFrameFormat::ColorSpace_Undefined && yuv.size.height() >= 720);
    yuv.fullRange = surface.colorRange() == QVideoFrameFormat::ColorRange_Full;
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12: {
        // YV12 keeps V before U.
        const bool swapped = format == QVideoFrameFormat::Format_YV12;
        yuv.planes[0] = mapped.bits(0);
        yuv.planes[1] = mapped.bits(swapped ? 2 : 1);
        yuv.planes[2] = mapped.bits(swapped ? 1 : 2);
        yuv.strides[0] = mapped.bytesPerLine(0);
        yuv.strides[1] = mapped.bytesPerLine(swapped ? 2 : 1);
        yuv.strides[2] = mapped.bytesPerLine(swapped ? 1 : 2);
        picture = imageFromYuv(yuv);
        break;
    }
    case QVideoFrameFormat::Format_NV12:
        yuv.interleavedChroma = true;
        yuv.planes[0] = mapped.bits(0);
        yuv.planes[1] = mapped.bits(1);
        yuv.strides[0] = mapped.bytesPerLine(0);
        yuv.strides[1] = mapped.bytesPerLine(1);
        picture = imageFromYuv(yuv);
        break;
    default:
        if (const QImage::Format image = QVideoFrameFormat::imageFormatFromPixelFormat(format);
            image != QImage::Format_Invalid)
            picture = QImage(mapped.bits(0), mapped.width(), mapped.height(), mapped.bytesPerLine(0), image).copy();
        break;
    }
    mapped.unmap();
    return picture.isNull() ? frame.toImage() : picture;
}

} // namespace

MoviePlayerView::MoviePlayerView(QWidget* parent) : QWidget(parent), m_sink(new QVideoSink(this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        if (!frame.isValid()) return;
        m_picture = pictureOf(frame);
        ++m_framesShown;
        update();
        emit frameShown();
    });
}

void MoviePlayerView::setPlayer(QMediaPlayer* player) {
    if (player == m_player) return;
    if (m_player) m_player->setVideoOutput(nullptr);
    m_player = player;
    m_framesShown = 0;
    m_picture = QImage();
    update();
    if (player) player->setVideoSink(m_sink);
}

QRect MoviePlayerView::pictureRect() const {
    if (m_picture.isNull()) return {};
    QRect fitted(QPoint(), m_picture.size().scaled(size(), Qt::KeepAspectRatio));
    fitted.moveCenter(rect().center());
    return fitted;
}

void MoviePlayerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_picture.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(pictureRect(), m_picture);
}

} // namespace ostrel
