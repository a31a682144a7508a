#pragma once

// One picture of a replay video: the canvas cut to the frame's camera, with the results revealed
// so far and the running nodes highlighted, under either the caption capsule at the bottom or,
// in the last frames, the summary card. Laid out in canvas points, exactly as large as the camera,
// then scaled to the video's pixels (scale = pixels ÷ camera), so the caption and the card look
// larger when the camera is zoomed in. Always in the light palette: a video does not follow the
// appearance of the screen it was made on.
//
// The canvas itself comes from a ReplayCanvasPainter (the canvas snapshot painter in the
// application), so this file draws no card, edge or group of its own.
//
// A frame whose content and size equal the previous frame's gives back the previous picture
// without painting: held keyframes repeat for six frames, the full view for more.
//
// One ReplayFrame renders on one thread at a time, any thread; the export gives each of its
// frame workers a ReplayFrame of its own.

#include "replay/ReplayFramePlan.h"

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QUuid>

#include <functional>
#include <optional>

namespace ostrel {

// Paints the canvas inside `bounds` (canvas points) with its top-left corner at the painter's
// origin, bounds.size() points large. Frames are painted on pool threads, and one canvas painter
// may serve several frames at once.
using ReplayCanvasPainter =
    std::function<void(QPainter& painter, const QRectF& bounds, const ReplayNodeResults& results,
                       const QSet<QUuid>& activeNodeIds)>;

class ReplayFrame {
public:
    explicit ReplayFrame(ReplayCanvasPainter canvas);

    // The picture of `content`, `pixelSize` large; null when no image of that size can be made.
    QImage render(const ReplayFrameContent& content, QSize pixelSize);
    // How many pictures were painted rather than given back again.
    int paintedCount() const { return m_painted; }

    // The composition in points, onto a painter whose origin is the camera's top-left corner.
    void paint(QPainter& painter, const ReplayFrameContent& content) const;

    // The caption capsule in a frame of `frame` points: centred, 10 above the bottom edge.
    static QRectF captionRect(QSizeF frame, const QString& caption);
    // The caption as drawn: on one line, cut in the middle to fit the frame.
    static QString shownCaption(QSizeF frame, const QString& caption);

private:
    ReplayCanvasPainter m_canvas;
    std::optional<ReplayFrameContent> m_lastContent;
    QImage m_lastImage;
    int m_painted = 0;
};

} // namespace ostrel
