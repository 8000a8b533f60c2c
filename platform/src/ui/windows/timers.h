// Window timers.
#pragma once

#include "platform/ui/types.h"

namespace platform::ui::detail {

// Stops every timer of a window that goes away.
void KillWindowTimers(HWND hwnd);
// Stops all timers (the user-interface thread ends).
void KillAllTimers();

}  // namespace platform::ui::detail
