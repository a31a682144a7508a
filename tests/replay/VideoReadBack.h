#pragma once

// What FFmpeg's own demuxer and decoder find in a video file: the container, the first video
// stream's codec, size and time base, every decoded frame's time, the duration, and the colour at
// the centre of the first and the last frame.

#include <QColor>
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
};

VideoReadBack readBackVideo(const QString& path);

} // namespace ostrel::test
