#pragma once

// What assistive technology reads of a picker's painted rows: the list's items, in order, before
// its own widgets. A row is named by what it shows (its layout's text), described by the rest of
// it, a list item (a service's header a heading), checked when it is the one picked now, focused
// when it is the keyboard's choice, and its press action picks it as a click does. A new choice is
// told as the focus moving onto the row (the keyboard stays in the search field).
//
// Main thread only.

namespace ostrel {

class PickerRowList;

// Gives `list` its interface (the factory is installed once per process).
void installPickerRowListAccessible(PickerRowList* list);
// The rows changed: interfaces of rows that are gone go too.
void pickerRowsChanged(PickerRowList* list);
// The keyboard's choice moved.
void pickerChoiceChanged(PickerRowList* list);

} // namespace ostrel
