#pragma once

// What the frame's drawing and its painting share inside ui/canvas (CanvasFrame.cpp and
// CanvasFramePainter.cpp): the empty canvas's hint card and the cut of a long edge's curve.

#include "ui/canvas/CanvasFrame.h"

#include <QFont>
#include <QPainterPath>
#include <QRectF>

#include <vector>

namespace ostrel {
namespace frameparts {

struct HintLayout {
    QRectF card;
    QRectF symbol;
    QRectF headline;
    QRectF text;
};

QFont hintHeadlineFont();
QFont hintTextFont();
HintLayout hintLayout();
const HintLayout& cachedHintLayout();
QPainterPath visiblePart(const EdgeShape& shape, const QRectF& area);
std::vector<QRectF> longEdgeCover(const EdgeShape& shape, const std::vector<QRectF>* kept, const QRectF& arrow,
                                  const QRectF& area);

} // namespace frameparts

using frameparts::cachedHintLayout;
using frameparts::hintHeadlineFont;
using frameparts::hintTextFont;
using frameparts::HintLayout;
using frameparts::longEdgeCover;
using frameparts::visiblePart;

} // namespace ostrel
