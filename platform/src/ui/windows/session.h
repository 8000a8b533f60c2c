// The end of the desktop session: logout, shutdown, SIGTERM.
#pragma once

#include "platform/ui/types.h"

namespace platform::ui::detail {

// User-interface thread. Sends WM_QUERYENDSESSION to every top-level window, then WM_ENDSESSION
// and ends the program's loop, as Windows ends a session. When the session may still be kept
// (mayRefuse) and a window refuses, every window gets WM_ENDSESSION with FALSE instead and the
// answer is false.
bool EndSessionNow(LPARAM flags, bool mayRefuse = false);

bool StartSessionWatch();
void StopSessionWatch();

}  // namespace platform::ui::detail
