/*
 * Decodes a video file from start to end with FFmpeg and gathers what a test can compare.
 * Container and stream facts come from the demuxer before decoding starts; frame times, centre
 * colours and grey pictures come from a loop that feeds packets to the decoder and drains the
 * frames they yield. The pixel helpers convert a decoded frame with swscale at its own size. When
 * the file cannot be opened or has no video stream, the fields not reached keep their defaults.
 */
#include "VideoReadBack.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace ostrel::test {

namespace {

QColor centreColour(const AVFrame* frame) {
    // One RGB pixel converted by swscale from the middle of the picture, read as decoded.
    SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr,
                                     nullptr);
    if (!sws) return {};
    // The source is taken as BT.709 in limited range and the RGB written in full range, whatever
    // the frame itself is tagged as. The last three values leave the picture alone: brightness 0,
    // then contrast and saturation 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);
    uint8_t* dst[4] = {};
    int dstStride[4] = {};
    av_image_alloc(dst, dstStride, frame->width, frame->height, AV_PIX_FMT_RGB24, 16);
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    // In a 640x360 picture this is row 180, byte 960. The stride is used because alignment can
    // make a row longer than three bytes per pixel.
    const uint8_t* p = dst[0] + (frame->height / 2) * dstStride[0] + (frame->width / 2) * 3;
    QColor c(p[0], p[1], p[2]);
    av_freep(&dst[0]);
    sws_freeContext(sws);
    return c;
}

QImage greyPicture(const AVFrame* frame) {
    QImage image(frame->width, frame->height, QImage::Format_Grayscale8);
    SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     frame->width, frame->height, AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr,
                                     nullptr);
    if (!sws) return {};
    // swscale writes straight into the image. QImage pads its rows to four bytes, so a width of
    // 638 has a stride of 640.
    uint8_t* dst[4] = {image.bits()};
    int dstStride[4] = {int(image.bytesPerLine())};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    sws_freeContext(sws);
    return image;
}

} // namespace

VideoReadBack readBackVideo(const QString& path, int keepEvery) {
    VideoReadBack out;
    AVFormatContext* format = nullptr;
    const QByteArray file = QFile::encodeName(path);
    // On failure avformat_open_input frees the context itself; the later exits have to close it.
    if (avformat_open_input(&format, file.constData(), nullptr, nullptr) < 0) return out;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return out;
    }
    out.opened = true;
    out.formatName = QString::fromUtf8(format->iformat->name);
    int index = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++out.videoStreams;
            // The first video stream is the one decoded; further ones are only counted.
            if (index < 0) index = static_cast<int>(i);
        } else {
            ++out.otherStreams;
        }
    }
    if (index < 0) {
        avformat_close_input(&format);
        return out;
    }
    AVStream* stream = format->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    out.codecName = QString::fromUtf8(avcodec_get_name(par->codec_id));
    out.pixelFormat = QString::fromUtf8(av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format)));
    out.colorSpace = QString::fromUtf8(av_color_space_name(par->color_space));
    out.hasBFrames = par->video_delay > 0;
    out.size = QSize(par->width, par->height);
    out.timeBaseNum = stream->time_base.num;
    out.timeBaseDen = stream->time_base.den;
    // Ticks times the time base: 30720 ticks at 1/15360 are 2 seconds.
    out.durationSeconds = stream->duration * av_q2d(stream->time_base);

    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, par);
    codec->pkt_timebase = stream->time_base;
    avcodec_open2(codec, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool lastKept = false;
    // Takes out the frames that are ready, which may be none or several for one packet, until the
    // decoder asks for more input or reports its end.
    auto receive = [&] {
        while (avcodec_receive_frame(codec, frame) >= 0) {
            out.frameTimes.append(frame->best_effort_timestamp);
            const QColor c = centreColour(frame);
            if (out.frameTimes.size() == 1) out.firstCentre = c;
            out.lastCentre = c;
            if (keepEvery > 0) {
                // The newest frame is kept until the next one shows whether it was the last.
                if (!lastKept && !out.keptFrames.isEmpty()) out.keptFrames.removeLast();
                // The time was appended above, so size minus one is this frame's index. With
                // keepEvery 3 and frames 0 to 4, frame 1 gives way to 2 and 2 to 3, while 4 stays
                // as the last: 0, 3 and 4 remain.
                lastKept = (out.frameTimes.size() - 1) % keepEvery == 0;
                out.keptFrames.append(greyPicture(frame));
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(codec, packet);
            receive();
        }
        av_packet_unref(packet);
    }
    // A null packet starts draining. Without it the frames still held for reordering would be
    // lost, and the last colour and picture would come from an earlier frame.
    avcodec_send_packet(codec, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return out;
}

} // namespace ostrel::test
