#pragma once

// What assistive technology reads of the canvas, whose cards are painted, not widgets: the view
// is a list whose items are its cards, in reading order, before its own widgets (the viewport
// with the floating controls, the scroll bars). A card is named by what it reads (its title, and
// its step kind where a label replaces the kind's name), described by its other texts (the
// summary, the device and characteristic fields, the latest result), is selectable and selected as
// the bloc's selection says, focused while the keyboard's focus is on it, and offers what a
// pointer does to it: a click (select it alone), the focus, and its context menu. The cards tell
// of their creation and removal, of a new name, of a selection change and of the focus moving
// onto them.
//
// A palette row is a list item named by its step and described by its tool tip; its actions are
// what a click does (the docs) and what a drop does (the step added to the canvas).
//
// Main thread only.

namespace ostrel {

// Installs, once per process, the factory of the canvas's and the palette rows' interfaces; the
// editor frame does, before it shows them.
void installCanvasAccessibleFactory();

} // namespace ostrel
