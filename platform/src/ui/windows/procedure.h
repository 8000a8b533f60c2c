// Calling a window's procedure: the attached window object's WindowProc, or the class's default.
#pragma once

#include <cstddef>

#include "platform/ui/types.h"
#include "window_table.h"

namespace platform::ui::detail {

// On the user-interface thread. 0 for a window that no longer exists.
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// How many window procedures the thread is inside.
std::size_t CurrentDepth();

// A message taken from the queue: timers with a TIMERPROC call it, others go to the procedure.
LRESULT DispatchQueued(const MSG& msg);

// The class's own handling of a message (DefWindowProcW for a local window).
LRESULT ClassDefault(const RecordPtr& record, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::ui::detail
