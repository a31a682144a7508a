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
    // Keeping pictures at all off (docs/render-tricks.md): a frame at zoom 1 0.22 -> 1.29x the plain view
    // at 1x, a drag's move 0.42 -> 1.47x at 2x. A frame's pictures first off: at 2x a frame at zoom 1
    // 26.8 -> 35.3 ms, at zoom 0.25 0.53 -> 0.56x; no bar met with it missed without it.
    explicit CanvasImageCache(qint64 byteLimit = RenderBudget::bytes)
        : RenderCache(Options{.byteLimit = byteLimit,
                              .keepsPictures = renderTrickOn(RenderTrick::canvasPictures),
                              .shownFirst = renderTrickOn(RenderTrick::shownFirst)}) {}
};

} // namespace ostrel
