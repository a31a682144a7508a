#pragma once

// How much of the canvas a picture of a whole workflow shows, and how many pixels a replay video
// has: shared by the PNG export of the canvas and the replay video. Pure, no failure.

#include "workflow/model/WorkflowDocument.h"

#include <QRectF>
#include <QSize>

namespace ostrel {

// A rectangle centred on `around`'s centre, at least `minWidth` × `minHeight`, whose shorter side
// is then lengthened until the longer is at most `maxAspect` times the shorter (one correction at
// most; a ratio exactly at the limit stays). A minimum that is not above 0 or an aspect below 1
// gives `around` unchanged.
QRectF captureRect(const QRectF& around, double minWidth, double minHeight, double maxAspect);

// What the replay's full view shows: the document's drawing grown by 60 (and 32 more below for
// the caption), framed by captureRect(…, 480, 320, 2.4); (0, 0, 720, 512) without nodes.
QRectF replayOutputRect(const WorkflowDocument& document);

// Decoders refuse frames beyond level 5.1 of H.264, so no replay is larger than this.
inline constexpr int replayMaxPixelSide = 4096;
inline constexpr qint64 replayMaxPixelArea = qint64(4096) * 2304;

// The video's pixel size for the full view `outputRect`: each side's whole part of twice the
// points, made even by adding one. A size over the cap (longer side 4096, area 4096 × 2304) is
// scaled down uniformly, each side rounded down to even. Empty when a side comes out below 1.
QSize replayPixelSize(const QRectF& outputRect);

} // namespace ostrel
