#pragma once

// What the canvas's tools (CanvasTools.h) see of the canvas they work on: the bloc they ask for
// every edit and selection, the scene (the frame they hit-test, the document, the lock, repaints
// of what they change), where the canvas is shown (CanvasPlacement: the mapping of points, the
// zoom, the viewport, and the widget their menus, popovers and callbacks belong to) and the other
// tools of the canvas. The view that holds the tools hands each the same context; they know no
// more of it.

namespace ostrel {

class CanvasPlacement;
class CanvasScene;
class WorkflowBloc;
struct CanvasTools;

struct CanvasToolContext {
    WorkflowBloc& bloc;
    CanvasScene& scene;
    const CanvasPlacement& placement;
    CanvasTools& tools;
};

} // namespace ostrel
