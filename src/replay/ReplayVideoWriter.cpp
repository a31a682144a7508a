/*
 * Writes replay pictures to an H.264 MP4 file through FFmpeg, which is loaded on first use, and
 * also turns decoded YUV pictures into images and reads a video's aspect ratio. A writer is used
 * in a fixed order: open(), then append() with rising ticks, then finish() once. Each picture goes
 * through a ReplayFrameConverter to a YUV frame, then to the encoder, and its packets pass through
 * State, which keeps the newest one back until the next arrives. Every FFmpeg call goes through
 * the table returned by ff(), whose pointers may be used only after ffmpegLoaded() has returned
 * true.
 */
#include "replay/ReplayVideoWriter.h"

#include "workflow/executor/WorkflowRunRecords.h"

#include <QFile>
#include <QLibrary>

#include <cmath>
#include <type_traits>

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

// FFmpeg is loaded on the first video written or read, not with the program: its libraries and
// the hundred codec and format libraries they bring made up most of the program's loading time,
// for a feature most launches never use. The functions are taken by name from the libraries of
// the major versions this file was compiled against.
struct FFmpeg {
    // Each field takes its type from FFmpeg's own header, so calls through the table are checked
    // by the compiler like direct ones. A new function needs both a field here and a resolve line
    // in loadFFmpeg(); with the field alone the pointer stays null while failure stays empty.
    decltype(&::av_dict_free) av_dict_free = nullptr;
    decltype(&::av_dict_set) av_dict_set = nullptr;
    decltype(&::av_display_rotation_get) av_display_rotation_get = nullptr;
    decltype(&::av_find_best_stream) av_find_best_stream = nullptr;
    decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
    decltype(&::av_frame_free) av_frame_free = nullptr;
    decltype(&::av_frame_get_buffer) av_frame_get_buffer = nullptr;
    decltype(&::av_frame_ref) av_frame_ref = nullptr;
    decltype(&::av_frame_unref) av_frame_unref = nullptr;
    decltype(&::av_interleaved_write_frame) av_interleaved_write_frame = nullptr;
    decltype(&::av_log_get_level) av_log_get_level = nullptr;
    decltype(&::av_log_set_level) av_log_set_level = nullptr;
    decltype(&::av_opt_set) av_opt_set = nullptr;
    decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
    decltype(&::av_packet_free) av_packet_free = nullptr;
    decltype(&::av_packet_move_ref) av_packet_move_ref = nullptr;
    decltype(&::av_packet_rescale_ts) av_packet_rescale_ts = nullptr;
    decltype(&::av_stream_get_side_data) av_stream_get_side_data = nullptr;
    decltype(&::av_strerror) av_strerror = nullptr;
    decltype(&::av_write_trailer) av_write_trailer = nullptr;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
    decltype(&::avcodec_find_encoder_by_name) avcodec_find_encoder_by_name = nullptr;
    decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
    decltype(&::avcodec_open2) avcodec_open2 = nullptr;
    decltype(&::avcodec_parameters_from_context) avcodec_parameters_from_context = nullptr;
    decltype(&::avcodec_receive_packet) avcodec_receive_packet = nullptr;
    decltype(&::avcodec_send_frame) avcodec_send_frame = nullptr;
    decltype(&::avformat_alloc_output_context2) avformat_alloc_output_context2 = nullptr;
    decltype(&::avformat_close_input) avformat_close_input = nullptr;
    decltype(&::avformat_find_stream_info) avformat_find_stream_info = nullptr;
    decltype(&::avformat_free_context) avformat_free_context = nullptr;
    decltype(&::avformat_new_stream) avformat_new_stream = nullptr;
    decltype(&::avformat_open_input) avformat_open_input = nullptr;
    decltype(&::avformat_write_header) avformat_write_header = nullptr;
    decltype(&::avio_closep) avio_closep = nullptr;
    decltype(&::avio_open) avio_open = nullptr;
    decltype(&::sws_freeContext) sws_freeContext = nullptr;
    decltype(&::sws_getCoefficients) sws_getCoefficients = nullptr;
    decltype(&::sws_getContext) sws_getContext = nullptr;
    decltype(&::sws_scale) sws_scale = nullptr;
    decltype(&::sws_setColorspaceDetails) sws_setColorspaceDetails = nullptr;
    // Empty when every library loaded and every function was found.
    QString failure;
};

FFmpeg loadFFmpeg() {
    FFmpeg f;
    // Asking for the major version matters because struct fields are read and written directly in
    // this code, and their layout may change between major versions.
    QLibrary avutil(QStringLiteral("avutil"), LIBAVUTIL_VERSION_MAJOR);
    QLibrary avcodec(QStringLiteral("avcodec"), LIBAVCODEC_VERSION_MAJOR);
    QLibrary avformat(QStringLiteral("avformat"), LIBAVFORMAT_VERSION_MAJOR);
    QLibrary swscale(QStringLiteral("swscale"), LIBSWSCALE_VERSION_MAJOR);
    // The first library that does not load ends the attempt, with every function pointer still
    // null and the loader's message as the failure.
    for (QLibrary* library : {&avutil, &avcodec, &avformat, &swscale}) {
        if (!library->load()) {
            f.failure = library->errorString();
            return f;
        }
    }
    // Casts the looked-up symbol to the field's own type. A missing function does not stop the
    // loop of lookups, but only the first missing name is kept for the message.
    auto resolve = [&f](QLibrary& library, auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
        if (!function && f.failure.isEmpty()) f.failure = QStringLiteral("FFmpeg has no %1.").arg(QLatin1String(name));
    };
    resolve(avutil, f.av_dict_free, "av_dict_free");
    resolve(avutil, f.av_dict_set, "av_dict_set");
    resolve(avutil, f.av_display_rotation_get, "av_display_rotation_get");
    // The library named is the one that exports the function, which its prefix does not always
    // tell: this one lives in avformat, and the av_packet functions in avcodec.
    resolve(avformat, f.av_find_best_stream, "av_find_best_stream");
    resolve(avutil, f.av_frame_alloc, "av_frame_alloc");
    resolve(avutil, f.av_frame_free, "av_frame_free");
    resolve(avutil, f.av_frame_get_buffer, "av_frame_get_buffer");
    resolve(avutil, f.av_frame_ref, "av_frame_ref");
    resolve(avutil, f.av_frame_unref, "av_frame_unref");
    resolve(avformat, f.av_interleaved_write_frame, "av_interleaved_write_frame");
    resolve(avutil, f.av_log_get_level, "av_log_get_level");
    resolve(avutil, f.av_log_set_level, "av_log_set_level");
    resolve(avutil, f.av_opt_set, "av_opt_set");
    resolve(avcodec, f.av_packet_alloc, "av_packet_alloc");
    resolve(avcodec, f.av_packet_free, "av_packet_free");
    resolve(avcodec, f.av_packet_move_ref, "av_packet_move_ref");
    resolve(avcodec, f.av_packet_rescale_ts, "av_packet_rescale_ts");
    resolve(avformat, f.av_stream_get_side_data, "av_stream_get_side_data");
    resolve(avutil, f.av_strerror, "av_strerror");
    resolve(avformat, f.av_write_trailer, "av_write_trailer");
    resolve(avcodec, f.avcodec_alloc_context3, "avcodec_alloc_context3");
    resolve(avcodec, f.avcodec_find_encoder_by_name, "avcodec_find_encoder_by_name");
    resolve(avcodec, f.avcodec_free_context, "avcodec_free_context");
    resolve(avcodec, f.avcodec_open2, "avcodec_open2");
    resolve(avcodec, f.avcodec_parameters_from_context, "avcodec_parameters_from_context");
    resolve(avcodec, f.avcodec_receive_packet, "avcodec_receive_packet");
    resolve(avcodec, f.avcodec_send_frame, "avcodec_send_frame");
    resolve(avformat, f.avformat_alloc_output_context2, "avformat_alloc_output_context2");
    resolve(avformat, f.avformat_close_input, "avformat_close_input");
    resolve(avformat, f.avformat_find_stream_info, "avformat_find_stream_info");
    resolve(avformat, f.avformat_free_context, "avformat_free_context");
    resolve(avformat, f.avformat_new_stream, "avformat_new_stream");
    resolve(avformat, f.avformat_open_input, "avformat_open_input");
    resolve(avformat, f.avformat_write_header, "avformat_write_header");
    resolve(avformat, f.avio_closep, "avio_closep");
    resolve(avformat, f.avio_open, "avio_open");
    resolve(swscale, f.sws_freeContext, "sws_freeContext");
    resolve(swscale, f.sws_getCoefficients, "sws_getCoefficients");
    resolve(swscale, f.sws_getContext, "sws_getContext");
    resolve(swscale, f.sws_scale, "sws_scale");
    resolve(swscale, f.sws_setColorspaceDetails, "sws_setColorspaceDetails");
    // The libraries stay loaded for the rest of the run: QLibrary does not unload them as it goes.
    return f;
}

// The static is initialised once, even when several threads come here first at the same time. A
// failed load is remembered too, so it is not tried again until the program restarts.
const FFmpeg& ff() {
    static const FFmpeg loaded = loadFFmpeg();
    return loaded;
}

bool ffmpegLoaded() { return ff().failure.isEmpty(); }

} // namespace


namespace {

// Shared by all append and conversion failures, which report this one text without an FFmpeg code.
const char* const appendFailedText = "Failed to append frame to encoder.";

// Needs FFmpeg loaded, since the text itself comes from av_strerror. The buffer has the size
// FFmpeg defines for its messages.
QString ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ff().av_strerror(code, text, sizeof text);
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

// Drops only this object's reference to the pixels. They are reference counted, so an encoder that
// still holds the frame keeps them alive.
ReplayVideoFrame::~ReplayVideoFrame() { ff().av_frame_free(&m_frame); }

// A converter serves one picture size, and one thread at a time, because sws_scale works in
// buffers kept inside the scaler. Threads that convert in parallel need one converter each.
ReplayFrameConverter::ReplayFrameConverter(QSize size) : m_size(size) {
    // Same size: only the colours change, so the plainest filter loses nothing.
    if (!ffmpegLoaded()) return;
    // BGRA is the byte order of QImage's 32-bit formats on little-endian machines. YUV420P stores
    // colour at half the width and height, which is why open() insists on even sizes.
    m_scaler = ff().sws_getContext(size.width(), size.height(), AV_PIX_FMT_BGRA, size.width(), size.height(),
                                   AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    // Screen pictures are full-range sRGB; the video is limited-range BT.709, as players assume.
    if (m_scaler)
        ff().sws_setColorspaceDetails(m_scaler, ff().sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                      ff().sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
}

ReplayFrameConverter::~ReplayFrameConverter() {
    if (m_scaler) ff().sws_freeContext(m_scaler);
}

// Makes a new frame on each call, so the result can outlive both the image and the next
// conversion. Any failure, a wrong size included, gives the common append error.
rx::Result<std::shared_ptr<const ReplayVideoFrame>> ReplayFrameConverter::convert(const QImage& image) {
    if (!m_scaler || image.size() != m_size) return appendError();
    QImage bgra = image;
    // These three formats share one memory layout and can be read without a copy. The alpha byte
    // is ignored, as the video has none. Other formats are converted into a new image, leaving the
    // caller's untouched.
    if (bgra.format() != QImage::Format_RGB32 && bgra.format() != QImage::Format_ARGB32 &&
        bgra.format() != QImage::Format_ARGB32_Premultiplied)
        bgra = bgra.convertToFormat(QImage::Format_RGB32);
    AVFrame* frame = ff().av_frame_alloc();
    if (!frame) return appendError();
    // Ownership passes to the shared pointer before anything can fail, so the early returns below
    // free the frame. The raw pointer is kept to fill it in, since the shared one is const.
    auto made = std::shared_ptr<const ReplayVideoFrame>(new ReplayVideoFrame(frame));
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = m_size.width();
    frame->height = m_size.height();
    // Reads the format, width and height set just above to size the planes, so it has to come
    // after them. The 0 lets FFmpeg choose the alignment.
    if (ff().av_frame_get_buffer(frame, 0) < 0) return appendError();
    // constBits() avoids the deep copy that bits() would make of a shared image.
    const uint8_t* src[1] = {bgra.constBits()};
    const int srcStride[1] = {static_cast<int>(bgra.bytesPerLine())};
    // Returns the number of rows written; fewer than the full height means an incomplete picture.
    if (ff().sws_scale(m_scaler, src, srcStride, 0, m_size.height(), frame->data, frame->linesize) != m_size.height())
        return appendError();
    return made;
}

// Owns everything one open video needs. It is filled step by step in open(), so any pointer may
// still be null when it is destroyed.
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
    // The held packet object exists from open() on, so its pointer cannot tell whether it carries
    // data; this flag does.
    bool hasHeld = false;
    bool headerWritten = false;
    // Starts below zero so that a first frame at tick 0 passes the rising-ticks check.
    qint64 lastTicks = -1;

    // Also cleans up after an open() that stopped halfway: FFmpeg's free functions accept null.
    // The file is closed before the format context that points to it is freed, and that context
    // frees its stream. After a successful finish() the file pointer is already null, so it is not
    // closed twice.
    ~State() {
        ff().av_packet_free(&held);
        ff().av_packet_free(&packet);
        ff().av_frame_free(&sent);
        ff().avcodec_free_context(&codec);
        if (format) {
            if (format->pb) ff().avio_closep(&format->pb);
            ff().avformat_free_context(format);
        }
    }

    // Writes the packet kept back, if there is one; with none it succeeds without doing anything.
    // The flag is cleared first, so a failed write is not tried again with the same packet.
    int writeHeld() {
        if (!hasHeld) return 0;
        hasHeld = false;
        // The muxer may choose another time base for the stream when the header is written, so
        // times are converted only here. This covers the duration too, so changes to it must be
        // made beforehand, in encoder ticks.
        ff().av_packet_rescale_ts(held, codec->time_base, stream->time_base);
        held->stream_index = stream->index;
        return ff().av_interleaved_write_frame(format, held); // takes the packet's data, leaves it blank
    }

    // Moves every packet the encoder has ready into the file, keeping the newest one back.
    int drain() {
        for (;;) {
            const int got = ff().avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more pictures first, EOF that it has been flushed and
            // is empty. Both are the normal end of this loop, not errors.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return 0;
            if (got < 0) return got;
            // One frame's length to begin with; finish() may lengthen it for the packet that turns
            // out to be last.
            packet->duration = ticksPerFrame;
            // Writing the older packet makes room for the new one. For packets A, B, C: A is held,
            // B's arrival writes A, C's arrival writes B, and C waits for the next append() or
            // finish().
            if (const int w = writeHeld(); w < 0) return w;
            ff().av_packet_move_ref(held, packet);
            hasHeld = true;
        }
    }
};

ReplayVideoWriter::ReplayVideoWriter(std::unique_ptr<State> state) : m_state(std::move(state)) {}
ReplayVideoWriter::~ReplayVideoWriter() = default;

QSize ReplayVideoWriter::size() const { return m_state->size; }

// Sets up muxer, encoder and converter before touching the disk, then creates the file and writes
// its header. Each early return destroys the State and with it whatever was already made.
rx::Result<std::unique_ptr<ReplayVideoWriter>> ReplayVideoWriter::open(const QString& path, QSize size,
                                                                       qint64 ticksPerFrame) {
    // Odd sides are refused because the 4:2:0 colour planes have half the size in both directions.
    if (size.width() < 2 || size.height() < 2 || size.width() % 2 || size.height() % 2 || ticksPerFrame < 1)
        return Error(WorkflowExecutionError{QStringLiteral("The video size is not valid.")});
    if (!ffmpegLoaded())
        return Error(WorkflowExecutionError{QStringLiteral("Could not load FFmpeg: ") + ff().failure});
    // libx264 reports its statistics at the info level when it closes; only problems belong in the log.
    if (ff().av_log_get_level() > AV_LOG_WARNING) ff().av_log_set_level(AV_LOG_WARNING);
    auto s = std::make_unique<State>();
    s->size = size;
    s->ticksPerFrame = ticksPerFrame;
    // FFmpeg takes a byte path. The array stays in scope because the same path is used again to
    // create the file further down.
    const QByteArray file = QFile::encodeName(path);

    int rc = ff().avformat_alloc_output_context2(&s->format, nullptr, "mp4", file.constData());
    if (rc < 0 || !s->format) return writerError(QStringLiteral("Could not create the video file"), rc);
    // Asked for by name, because the preset and lookahead set below are options of libx264 itself,
    // which another H.264 encoder need not have.
    const AVCodec* x264 = ff().avcodec_find_encoder_by_name("libx264");
    if (!x264) return Error(WorkflowExecutionError{QStringLiteral("The H.264 encoder is not available.")});
    s->codec = ff().avcodec_alloc_context3(x264);
    s->stream = ff().avformat_new_stream(s->format, nullptr);
    s->sent = ff().av_frame_alloc();
    s->packet = ff().av_packet_alloc();
    s->held = ff().av_packet_alloc();
    // The five allocations are checked together; those that succeeded are released by the State.
    if (!s->codec || !s->stream || !s->sent || !s->packet || !s->held)
        return writerError(QStringLiteral("Could not create the video encoder"), AVERROR(ENOMEM));

    AVCodecContext* c = s->codec;
    c->width = size.width();
    c->height = size.height();
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // One unit is one tick, so the ticks given to append() serve directly as timestamps.
    c->time_base = AVRational{1, ticksPerSecond};
    // The nominal rate: with 1200 ticks a second, 40 ticks per frame make 30 frames a second. The
    // timestamps, not this, decide when a frame is shown.
    c->framerate = AVRational{ticksPerSecond, static_cast<int>(ticksPerFrame)};
    // Without B-frames packets come out in display order, so the packet held back at the end
    // really is the last picture shown.
    c->max_b_frames = 0;
    // These four describe what the converter produces, limited-range BT.709. They only label the
    // stream and convert nothing, so they must change together with the converter's settings.
    c->color_range = AVCOL_RANGE_MPEG;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    // MP4 keeps the H.264 parameter sets in the file's header rather than in the stream. Like the
    // options below, this takes effect only if set before avcodec_open2.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ff().av_opt_set(c->priv_data, "preset", x264Preset, 0);
    // Multiplied in 64 bits so that large sides cannot overflow. 1920 × 1080 is 2,073,600 pixels
    // and keeps the automatic threads; 2560 × 1600 is 4,096,000 and gets the limits.
    if (qint64(size.width()) * size.height() > largeFramePixels) {
        c->thread_count = largeFrameThreads;
        ff().av_opt_set(c->priv_data, "rc-lookahead", largeFrameLookahead, 0);
    }
    rc = ff().avcodec_open2(c, x264, nullptr);
    if (rc < 0) return writerError(QStringLiteral("Could not start the H.264 encoder"), rc);
    // Has to follow the opening of the encoder, which is when the parameter sets copied here for
    // the file header come into being.
    rc = ff().avcodec_parameters_from_context(s->stream->codecpar, c);
    if (rc < 0) return writerError(QStringLiteral("Could not start the H.264 encoder"), rc);
    // Only a wish: avformat_write_header may replace it, which is why writeHeld() rescales.
    s->stream->time_base = c->time_base;
    s->stream->avg_frame_rate = c->framerate;

    s->converter = std::make_unique<ReplayFrameConverter>(size);
    if (!s->converter->isValid())
        return writerError(QStringLiteral("Could not create the colour converter"), AVERROR(ENOMEM));

    // Creates the file, or empties an existing one, so it waits until the encoder and converter
    // are known to work.
    rc = ff().avio_open(&s->format->pb, file.constData(), AVIO_FLAG_WRITE);
    if (rc < 0) return writerError(QStringLiteral("Could not create the video file"), rc);
    AVDictionary* options = nullptr;
    // Keeps the track's time scale at 1/1200 instead of the muxer's finer default.
    ff().av_dict_set(&options, "video_track_timescale", "1200", 0);
    rc = ff().avformat_write_header(s->format, &options);
    // The header call leaves behind a dictionary of the options it did not use, which is freed
    // whether or not it succeeded.
    ff().av_dict_free(&options);
    if (rc < 0) return writerError(QStringLiteral("Could not write the video header"), rc);
    s->headerWritten = true;
    return std::unique_ptr<ReplayVideoWriter>(new ReplayVideoWriter(std::move(s)));
}

// Checks size and ticks before converting, so that a frame bound to be refused costs no
// conversion. Converts on the calling thread; callers that already have a converted frame use the
// overload below.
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
    // Ticks must rise strictly: after a frame at 40, another at 40 is refused. They may skip
    // ahead, which leaves the earlier picture on screen longer.
    if (picture->width != s.size.width() || picture->height != s.size.height() || ticks <= s.lastTicks)
        return appendError();
    // The encoder takes a reference of its own: the converted frame itself is never changed, so
    // it can be handed in again for a frame that repeats it.
    if (ff().av_frame_ref(s.sent, picture) < 0) return appendError();
    // Set on the writer's own frame, which shares the pixels but not the timestamp, so the same
    // picture can be appended at several ticks.
    s.sent->pts = ticks;
    // The encoder refuses input while finished packets are waiting to be collected. Draining after
    // every frame keeps that from happening here.
    const int sent = ff().avcodec_send_frame(s.codec, s.sent);
    // The encoder has taken its own reference by now. Released before the result is checked, so
    // that the frame is blank for the next call even after a failure.
    ff().av_frame_unref(s.sent);
    if (sent < 0) return appendError();
    if (s.drain() < 0) return appendError();
    // Moved forward only once the frame has been encoded and its packets handled.
    s.lastTicks = ticks;
    return rx::Unit{};
}

// Ends the video so that its last picture lasts until endTicks. Call it once, after the last
// append(): the encoder accepts no more pictures after the flush.
rx::Result<rx::Unit> ReplayVideoWriter::finish(qint64 endTicks) {
    State& s = *m_state;
    // A null frame tells the encoder that no more will come, so that it releases the pictures it
    // kept for lookahead. The drain that follows writes all of them but the last.
    int rc = ff().avcodec_send_frame(s.codec, nullptr);
    if (rc < 0) return writerError(QStringLiteral("Could not finish the video"), rc);
    rc = s.drain();
    if (rc < 0) return writerError(QStringLiteral("Could not finish the video"), rc);
    // With the last picture at tick 1160 and an end at 1240 the duration becomes 80. An end at or
    // before that picture leaves it one frame long. Both values are in encoder ticks, so this must
    // come before writeHeld() converts them.
    if (s.hasHeld && endTicks > s.held->pts) s.held->duration = endTicks - s.held->pts;
    rc = s.writeHeld();
    if (rc < 0) return writerError(QStringLiteral("Could not finish the video"), rc);
    // Writes the index of the samples, without which players cannot read an MP4 file. It needs
    // every packet in place, the held one included.
    rc = ff().av_write_trailer(s.format);
    if (rc < 0) return writerError(QStringLiteral("Could not finish the video"), rc);
    // Closed here rather than left to the destructor, so that an error in writing the last
    // buffered bytes reaches the caller.
    rc = ff().avio_closep(&s.format->pb);
    if (rc < 0) return writerError(QStringLiteral("Could not finish the video"), rc);
    return rx::Unit{};
}

// The reverse of the converter: a decoded picture to an RGB image of the same size. Gives a null
// image on any failure. The planes are only read, and need to stay valid just for the call.
QImage imageFromYuv(const YuvPicture& picture) {
    const QSize size = picture.size;
    if (!ffmpegLoaded() || size.isEmpty() || !picture.planes[0] || !picture.planes[1]) return {};
    // Interleaved chroma (NV12) has two planes, luma and one with both colours; the planar layout
    // needs a third.
    if (!picture.interleavedChroma && !picture.planes[2]) return {};
    const AVPixelFormat source = picture.interleavedChroma ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
    // Same size: only the colours change.
    SwsContext* scaler = ff().sws_getContext(size.width(), size.height(), source, size.width(), size.height(),
                                             AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!scaler) return {};
    // The source's colour matrix and range come from the picture, since videos differ in both; the
    // result is full range. The zero and the two values of 1 << 16 leave brightness, contrast and
    // saturation unchanged, 1 << 16 being 1.0 in 16.16 fixed point.
    ff().sws_setColorspaceDetails(scaler, ff().sws_getCoefficients(picture.bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601),
                                  picture.fullRange ? 1 : 0, ff().sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                                  1 << 16);
    QImage image(size, QImage::Format_RGB32);
    // libswscale takes up to four planes; packed BGRA fills only the first.
    uint8_t* target[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    const int rows = ff().sws_scale(scaler, picture.planes, picture.strides, 0, size.height(), target, targetStride);
    // Freed before the row count is checked, so both ways out release it.
    ff().sws_freeContext(scaler);
    if (rows != size.height()) return {};
    return image;
}

// The width to height ratio as a player shows it, with pixel shape and rotation applied. Reads
// stream information only and converts no pictures. Empty when the file cannot be opened, has no
// video stream or reports a height of 0.
std::optional<double> videoAspectRatio(const QString& path) {
    if (!ffmpegLoaded()) return std::nullopt;
    AVFormatContext* format = nullptr;
    const QByteArray file = QFile::encodeName(path);
    // On failure FFmpeg frees the context itself, so returning here leaves nothing to close.
    if (ff().avformat_open_input(&format, file.constData(), nullptr, nullptr) < 0) return std::nullopt;
    std::optional<double> ratio;
    if (ff().avformat_find_stream_info(format, nullptr) >= 0) {
        const int index = ff().av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const AVStream* stream = format->streams[index];
            double width = stream->codecpar->width;
            double height = stream->codecpar->height;
            const AVRational sar = stream->codecpar->sample_aspect_ratio;
            // Pixels need not be square: 720 × 576 with a pixel ratio of 16:15 counts as 768 ×
            // 576, that is 4:3. An unknown ratio has a zero in it and is skipped.
            if (sar.num > 0 && sar.den > 0) width = width * sar.num / sar.den;
            size_t matrixSize = 0;
            const auto* matrix = reinterpret_cast<const int32_t*>(
                ff().av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize));
            // The display matrix is nine 32-bit integers; shorter data is ignored rather than read
            // past its end.
            if (matrix && matrixSize >= 9 * sizeof(int32_t)) {
                // Reduces the angle to a quarter turn or not: -90 and 90 give 90, while 180 gives
                // 0 and keeps the sides. A 1920 × 1080 video turned by 90 degrees thus yields
                // 0.5625. A matrix without a valid angle gives NaN, which equals nothing, so the
                // sides stay as they are.
                const double turn = std::fmod(std::abs(std::round(ff().av_display_rotation_get(matrix))), 180.0);
                if (turn == 90) std::swap(width, height);
            }
            if (height != 0) ratio = std::abs(width / height);
        }
    }
    // Reached by every path after a successful open, including those that found no ratio.
    ff().avformat_close_input(&format);
    return ratio;
}

} // namespace ostrel
