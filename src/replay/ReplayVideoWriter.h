#pragma once

// The replay's video file: an MPEG-4 file ("mp4" of libavformat) with one H.264 stream encoded by
// libx264 in yuv420p with BT.709 colours, no B-frames and its parameter sets in the file header.
// Time runs in ticks of 1/1200 s, both in the encoder and in the file's track, so frame times are
// stored exactly. Frames are handed in as QImages of the writer's size; the last frame lasts until
// the end time given to finish().
//
// FFmpeg's libraries are loaded when the first converter or writer is made or the first file is
// read, not with the program; when they cannot be loaded, open() fails with the loader's reason,
// converters are not valid and no aspect ratio is read.
//
// Synchronous: every call returns when FFmpeg has taken the frame, so nothing waits on a writer
// thread (libx264 runs its own threads inside). One writer writes one file, on one thread at a
// time. A writer destroyed before finish() closes the file as it stands; removing that partial file
// is its owner's business.
//
// Colour conversion is a step of its own, so that it can run beside painting and encoding:
// ReplayFrameConverter turns a picture into a ReplayVideoFrame on any thread, and the writer
// encodes such frames; a frame that repeats the one before is handed in again, not converted
// again. append(image) does both steps.

#include "rx/Result.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

struct AVFrame;
struct SwsContext;

namespace ostrel {

// One picture in the video's colours (planar YUV 4:2:0, limited range, BT.709). Never changed
// once made, so it may be shared between threads and handed to a writer more than once.
class ReplayVideoFrame {
public:
    ~ReplayVideoFrame();
    ReplayVideoFrame(const ReplayVideoFrame&) = delete;
    ReplayVideoFrame& operator=(const ReplayVideoFrame&) = delete;

private:
    friend class ReplayFrameConverter;
    friend class ReplayVideoWriter;
    explicit ReplayVideoFrame(AVFrame* frame) : m_frame(frame) {}
    AVFrame* m_frame;
};

// Converts pictures of one size into video frames. One converter works on one thread at a time;
// several converters may work at once.
class ReplayFrameConverter {
public:
    explicit ReplayFrameConverter(QSize size);
    ~ReplayFrameConverter();
    ReplayFrameConverter(const ReplayFrameConverter&) = delete;
    ReplayFrameConverter& operator=(const ReplayFrameConverter&) = delete;

    // `image` (the converter's size; any format) in the video's colours. Fails with "Failed to
    // append frame to encoder." for a picture of another size or when FFmpeg refuses it.
    rx::Result<std::shared_ptr<const ReplayVideoFrame>> convert(const QImage& image);
    // False when FFmpeg gave no converter for the size; every convert() then fails.
    bool isValid() const { return m_scaler != nullptr; }

private:
    QSize m_size;
    SwsContext* m_scaler = nullptr;
};

class ReplayVideoWriter {
public:
    static constexpr int ticksPerSecond = 1200;

    // Creates the file at `path` (replacing what is there) for frames of `size` (both sides even)
    // each lasting `ticksPerFrame`. Fails with FFmpeg's description of what went wrong.
    static rx::Result<std::unique_ptr<ReplayVideoWriter>> open(const QString& path, QSize size, qint64 ticksPerFrame);

    ~ReplayVideoWriter();
    ReplayVideoWriter(const ReplayVideoWriter&) = delete;
    ReplayVideoWriter& operator=(const ReplayVideoWriter&) = delete;

    QSize size() const;

    // Encodes `image` (the writer's size; any format) shown from `ticks` on; times must increase.
    // Fails with "Failed to append frame to encoder." when FFmpeg refuses it.
    rx::Result<rx::Unit> append(const QImage& image, qint64 ticks);
    // Encodes a converted frame of the writer's size shown from `ticks` on, as append(image) does.
    rx::Result<rx::Unit> append(const ReplayVideoFrame& frame, qint64 ticks);

    // Drains the encoder, lets the last frame last until `endTicks` and completes the file.
    rx::Result<rx::Unit> finish(qint64 endTicks);

private:
    struct State;
    explicit ReplayVideoWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// The display width ÷ height of the first video stream of the file at `path`: its pixel size, its
// sample aspect ratio, and a rotation of 90° or 270° in its display matrix. None for a missing or
// unreadable file, a file without a video stream, or a zero height.
std::optional<double> videoAspectRatio(const QString& path);

// One picture of a playing video in 8-bit YUV 4:2:0, as the player hands it over: three planes
// (Y, U, V) or two (Y, then U and V interleaved), each with its line length in bytes; the last
// entry stays empty (FFmpeg reads four).
struct YuvPicture {
    QSize size;
    const uchar* planes[4] = {};
    int strides[4] = {};
    bool interleavedChroma = false;
    bool bt709 = false;     // otherwise BT.601
    bool fullRange = false; // otherwise limited (video) range
};

// The picture in screen colours (RGB32), converted by FFmpeg's scaler, so that a movie can be
// painted without a graphics context. Null when FFmpeg is missing or refuses the picture.
QImage imageFromYuv(const YuvPicture& picture);

} // namespace ostrel
