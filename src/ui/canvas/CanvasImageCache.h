#pragma once

// A canvas's pictures of its cards, chips and edges: the render cache (RenderCache.h) as the
// canvas uses it, one per editor tab. A frame's pictures are kept first (the canvas begins a
// frame for each paint of its view), and both that and keeping pictures at all are tricks a
// benchmark weighs by switching them off. The canvas asks for each picture by a look key's bytes
// (RenderLook::append), one key type per kind of picture (CanvasFramePainter.cpp); the cache adds
// the rest of each key.

#include "ui/render/RenderCache.h"
#include "ui/render/RenderTricks.h"

namespace ostrel {

class CanvasImageCache : public RenderCache {
public:
    explicit CanvasImageCache(qint64 byteLimit = RenderBudget::bytes)
        : RenderCache(Options{.byteLimit = byteLimit,
                              .keepsPictures = renderTrickOn(RenderTrick::canvasPictures),
                              .shownFirst = renderTrickOn(RenderTrick::shownFirst)}) {}
};

} // namespace ostrel
