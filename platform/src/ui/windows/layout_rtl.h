// Right-to-left layout (WS_EX_LAYOUTRTL). A mirrored window counts its client x from its right
// edge leftwards: its children are placed, and what is drawn on it is painted, mirrored, while
// the program goes on working in the ordinary coordinates. Children made inside a mirrored window
// are mirrored too unless they ask not to be (WS_EX_NOINHERITLAYOUT). Text drawn on a mirrored
// window still reads as text: only its place and alignment are mirrored.
#pragma once

#include <functional>

#include "window_table.h"

namespace platform::ui::detail {

bool IsMirrored(const RecordPtr& record);
// The client width of a child's parent when that parent is mirrored, else -1.
int MirroredParentWidth(const RecordPtr& child);
// Runs change (which alters the window's width or its mirroring) so that its children keep the
// places the program gave them.
void KeepChildPlaces(const RecordPtr& record, const std::function<void()>& change);

}  // namespace platform::ui::detail
