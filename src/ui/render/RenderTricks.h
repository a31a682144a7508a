#pragma once

// The painting tricks that a benchmark may turn off one at a time, to see what each still saves
// on the paths the user feels. All are on unless the environment variable OSTREL_RENDER_OFF
// names them, separated by commas (read once, when first asked); the benchmarks, and the
// start-up benchmark's child processes, set it.
//
//   keptLooks          the render cache's paint-or-blit of the kit's controls
//   canvasPictures     the canvas's pictures of cards, chips and edges (drawn in place instead)
//   viewPicture        the canvas's picture of its whole view, from which a frame is copied
//   poolPaint          the canvas painted on a thread of the global pool
//   paintBands         pictures cut into bands painted side by side (one piece instead)
//   minimapPicture     the minimap's document and border kept as pictures (drawn in place
//                      instead)
//   shownFirst         the canvas keeps the pictures a frame shows before others when its budget
//                      is full (the least recently used out first instead)
//   bandsToWindow      each band of the canvas's picture copied into the window's pixels by the
//                      thread that painted it (the GUI thread copies the whole picture once every
//                      band is done instead)
//   repaintBeforeSlice the editor frame leaves the turn in which a run starts or ends to the
//                      change, and the next turn to its repaint, the run's next steps waiting
//                      for the turn after those
//   retryWashes        the canvas's grid copied with the retry scopes' fills blended in where
//                      nothing lies between them (each scope filled over the grid instead)

namespace ostrel {

enum class RenderTrick {
    keptLooks,
    canvasPictures,
    viewPicture,
    poolPaint,
    paintBands,
    minimapPicture,
    shownFirst,
    bandsToWindow,
    repaintBeforeSlice,
    retryWashes,
};

// Whether `trick` is on.
bool renderTrickOn(RenderTrick trick);

} // namespace ostrel
