#pragma once

// What FFmpeg's own demuxer and decoder find in a video file: the container, the first video
// stream's codec, size and time base, every decoded frame's time, the duration, the colour at
// the centre of the first and the last frame, and, when asked, some whole frames in grey.

#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

namespace ostrel::test {

struct VideoReadBack {
    bool opened = false;
    QString formatName;   // e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    QString codecName;    // "h264"
    QString pixelFormat;  // "yuv420p"
    QString colorSpace;   // "bt709"
    int videoStreams = 0;
    int otherStreams = 0;
    bool hasBFrames = false;
    QSize size;
    int timeBaseNum = 0;
    int timeBaseDen = 0;
    QList<qint64> frameTimes; // decoded frames' presentation times, in the stream's time base
    double durationSeconds = 0; // the stream's duration
    QColor firstCentre;
    QColor lastCentre;
    // With `keepEvery` n > 0: every n-th decoded frame from the first, and the last one, in
    // 8-bit grey; the last frame kept is the last frame of the video.
    QList<QImage> keptFrames;
};

VideoReadBack readBackVideo(const QString& path, int keepEvery = 0);

} // namespace ostrel::test
