#include "replay/ReplayVideoWriter.h"

#include "workflow/executor/WorkflowRunRecords.h"

#include <QFile>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace ostrel {

namespace {

const char* const appendFailedText = "Failed to append frame to encoder.";

QString ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

Error writerError(const QString& what, int code) {
    return WorkflowExecutionError{what + QStringLiteral(": ") + ffmpegErrorText(code)};
}

Error appendError() { return WorkflowExecutionError{QString::fromLatin1(appendFailedText)}; }

// Canvas pictures are flat colours and text: at this preset libx264 leaves out trellis
// quantisation and most of the motion search, which such pictures gain little from and which
// took the larger part of its time at the preset above, so encoding keeps pace with painting.
const char* const x264Preset = "veryfast";

// Above this many pixels a frame is a few tens of megabytes inside libx264 (its planes, padding
// and half-pixel copies). With its automatic threads it keeps one frame per thread (a dozen on
// eight cores) plus its lookahead, which passes a gigabyte at the size cap; three threads and a
// short lookahead keep that near half, for about a tenth to a fifth of the speed there (the frame
// workers keep the other cores busy).
constexpr qint64 largeFramePixels = 4'000'000;
constexpr int largeFrameThreads = 3;
const char* const largeFrameLookahead = "5";

} // namespace

ReplayVideoFrame::~ReplayVideoFrame() { av_frame_free(&m_frame); }

ReplayFrameConverter::ReplayFrameConverter(QSize size) : m_size(size) {
    // Same size: only the colours change, so the plainest filter loses nothing.
    m_scaler = sws_getContext(size.width(), size.height(), AV_PIX_FMT_BGRA, size.width(), size.height(),
                              AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    // Screen pictures are full-range sRGB; the video is limited-range BT.709, as players assume.
    if (m_scaler)
        sws_setColorspaceDetails(m_scaler, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709),
                                 0, 0, 1 << 16, 1 << 16);
}

ReplayFrameConverter::~ReplayFrameConverter() { sws_freeContext(m_scaler); }

rx::Result<std::shared_ptr<const ReplayVideoFrame>> ReplayFrameConverter::convert(const QImage& image) {
    if (!m_scaler || image.size() != m_size) return appendError();
    QImage bgra = image;
    if (bgra.format() != QImage::Format_RGB32 && bgra.format() != QImage::Format_ARGB32 &&
        bgra.format() != QImage::Format_ARGB32_Premultiplied)
        bgra = bgra.convertToFormat(QImage::Format_RGB32);
    AVFrame* frame = av_frame_alloc();
    if (!frame) return appendError();
    auto made = std::shared_ptr<const ReplayVideoFrame>(new ReplayVideoFrame(frame));
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = m_size.width();
    frame->height = m_size.height();
    if (av_frame_get_buffer(frame, 0) < 0) return appendError();
    const uint8_t* src[1] = {bgra.constBits()};
    const int srcStride[1] = {static_cast<int>(bgra.bytesPerLine())};
    if (sws_scale(m_scaler, src, srcStride, 0, m_size.height(), frame->data, frame->linesize) != m_size.height())
        return appendError();
    return made;
}

struct ReplayVideoWriter::State {
    QSize size;
    qint64 ticksPerFrame = 1;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    std::unique_ptr<ReplayFrameConverter> converter;
    AVFrame* sent = nullptr; // a reference to the frame being handed to the encoder
    AVPacket* packet = nullptr;
    // A packet is written only when the next one exists, so the last one's duration can still be
    // stretched to the end of the video.
    AVPacket* held = nullptr;
    bool hasHeld = false;
    bool headerWritten = false;
    qint64 lastTicks = -1;

    ~State() {
        av_packet_free(&held);
        av_packet_free(&packet);
        av_frame_free(&sent);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    int writeHeld() {
        if (!hasHeld) return 0;
        hasHeld = false;
        av_packet_rescale_ts(held, codec->time_base, stream->time_base);
        held->stream_index = stream->index;
        return av_interleaved_write_frame(format, held); // takes the packet's data, leaves it blank
    }

    // Moves every packet the encoder has ready into the file, keeping the newest one back.
    int drain() {
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return 0;
            if (got < 0) return got;
            packet->duration = ticksPerFrame;
            if (const int w = writeHeld(); w < 0) return w;
            av_packet_move_ref(held, packet);
            hasHeld = true;
        }
    }
};

ReplayVideoWriter::ReplayVideoWriter(std::unique_ptr<State> state) : m_state(std::move(state)) {}
ReplayVideoWriter::~ReplayVideoWriter() = default;

QSize ReplayVideoWriter::size() const { return m_state->size; }

rx::Result<std::unique_ptr<ReplayVideoWriter>> ReplayVideoWriter::open(const QString& path, QSize size,
                                                                       qint64 ticksPerFrame) {
    if (size.width() < 2 || size.height() < 2 || size.width() % 2 || size.height() % 2 || ticksPerFrame < 1)
        return Error(WorkflowExecutionError{QStringLiteral("The video size is not valid.")});
    // libx264 reports its statistics at the info level when it closes; only problems belong in the log.
    if (av_log_get_level() > AV_LOG_WARNING) av_log_set_level(AV_LOG_WARNING);
    auto s = std::make_unique<State>();
    s->size = size;
    s->ticksPerFrame = ticksPerFrame;
    const QByteArray file = QFile::encodeName(path);

    int rc = avformat_alloc_output_context2(&s->format, nullptr, "mp4", file.constData());
    if (rc < 0 || !s->format) return writerError(QStringLiteral("Could not create the video file"), rc);
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264) return Error(WorkflowExecutionError{QStringLiteral("The H.264 encoder is not available.")});
    s->codec = avcodec_alloc_context3(x264);
    s->stream = avformat_new_stream(s->format, nullptr);
    s->sent = av_frame_alloc();
    s->packet = av_packet_alloc();
    s->held = av_packet_alloc();
    if (!s->codec || !s->stream || !s->sent || !s->packet || !s->held)
        return writerError(QStringLiteral("Could not create the video encoder"), AVERROR(ENOMEM));

    AVCodecContext* c = s->codec;
    c->width = size.width();
    c->height = size.height();
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, ticksPerSecond};
    c->framerate = AVRational{ticksPerSecond, static_cast<int>(ticksPerFrame)};
    c->max_b_frames = 0;
    c->color_range = AVCOL_RANGE_MPEG;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "preset", x264Preset, 0);
    if (qint64(size.width()) * size.height() > largeFramePixels) {
        c->thread_count = largeFrameThreads;
        av_opt_set(c->priv_data, "rc-lookahead", largeFrameLookahead, 0);
    }
    rc = avcodec_open2(c, x264, nullptr);
    if (rc < 0) return writerError(QStringLiteral("Could not start the H.264 encoder"), rc);
    rc = avcodec_parameters_from_context(s->stream->codecpar, c);
    if (rc < 0) return writerError(QStringLiteral("Could not start the H.264 encoder"), rc);
    s->stream->time_base = c->time_base;
    s->stream->avg_frame_rate = c->framerate;

    s->converter = std::make_unique<ReplayFrameConverter>(size);
    if (!s->converter->isValid())
        return writerError(QStringLiteral("Could not create the colour converter"), AVERROR(ENOMEM));

    rc = avio_open(&s->format->pb, file.constData(), AVIO_FLAG_WRITE);
    if (rc < 0) return writerError(QStringLiteral("Could not create the video file"), rc);
    AVDictionary* options = nullptr;
    // Keeps the track's time scale at 1/1200 instead of the muxer's finer default.
    av_dict_set(&options, "video_track_timescale", "1200", 0);
    rc = avformat_write_header(s->format, &options);
    av_dict_free(&options);
    if (rc < 0) return writerError(QStringLiteral("Could not write the video header"), rc);
    s->headerWritten = true;
    return std::unique_ptr<ReplayVideoWriter>(new ReplayVideoWriter(std::move(s)));
}

rx::Result<rx::Unit> ReplayVideoWriter::append(const QImage& image, qint64 ticks) {
    State& s = *m_state;
    if (image.size() != s.size || ticks <= s.lastTicks) return appendError();
    auto frame = s.converter->convert(image);
    if (!frame.hasValue()) return frame.error();
    return append(*frame.value(), ticks);
}

rx::Result<rx::Unit> ReplayVideoWriter::append(const ReplayVideoFrame& frame, qint64 ticks) {
    State& s = *m_state;
    const AVFrame* picture = frame.m_frame;
    if (picture->width != s.size.width() || picture->height != s.size.height() || ticks <= s.lastTicks)
        return appendError();
    // The encoder takes a reference of its own: the converted frame itself is never changed, so
    // it can be handed in again for a frame that repeats it.
    if (av_frame_ref(s.sent, picture) < 0) return appendError();
    s.sent->pts = ticks;
    const int sent = avcodec_send_frame(s.codec, s.sent);
    av_frame_unref(s.sent);
    if (sent < 0) return appendError();
    if (s.drain() < 0) return appendError();
    s.lastTicks = ticks;
    return rx::Unit{};
}

rx::Result<rx::Unit> ReplayVideoWriter::finish(qint64 endTicks) {
    State& s = *m_state;
    int rc = avcodec_send_frame(s.codec, nullptr);
    if (rc < 0) return writerError(QStringLiteral("Could not finish the video"), rc);
    rc = s.drain();
    if (rc < 0) return writerError(QStringLiteral("Could not finish the video"), rc);
    if (s.hasHeld && endTicks > s.held->pts) s.held->duration = endTicks - s.held->pts;
    rc = s.writeHeld();
    if (rc < 0) return writerError(QStringLiteral("Could not finish the video"), rc);
    rc = av_write_trailer(s.format);
    if (rc < 0) return writerError(QStringLiteral("Could not finish the video"), rc);
    rc = avio_closep(&s.format->pb);
    if (rc < 0) return writerError(QStringLiteral("Could not finish the video"), rc);
    return rx::Unit{};
}

std::optional<double> videoAspectRatio(const QString& path) {
    AVFormatContext* format = nullptr;
    const QByteArray file = QFile::encodeName(path);
    if (avformat_open_input(&format, file.constData(), nullptr, nullptr) < 0) return std::nullopt;
    std::optional<double> ratio;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const AVStream* stream = format->streams[index];
            double width = stream->codecpar->width;
            double height = stream->codecpar->height;
            const AVRational sar = stream->codecpar->sample_aspect_ratio;
            if (sar.num > 0 && sar.den > 0) width = width * sar.num / sar.den;
            size_t matrixSize = 0;
            const auto* matrix = reinterpret_cast<const int32_t*>(
                av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize));
            if (matrix && matrixSize >= 9 * sizeof(int32_t)) {
                const double turn = std::fmod(std::abs(std::round(av_display_rotation_get(matrix))), 180.0);
                if (turn == 90) std::swap(width, height);
            }
            if (height != 0) ratio = std::abs(width / height);
        }
    }
    avformat_close_input(&format);
    return ratio;
}

} // namespace ostrel
