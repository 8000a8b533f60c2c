// Ending the account's desktop session from outside it (the simulated desktop's logoff): every
// process of the account that shows windows gets WM_QUERYENDSESSION and WM_ENDSESSION and ends
// its loop. This part does not need the toolkit, so tools without windows can use it.
#pragma once

namespace platform::ui {

// The number of processes that were told; -1 when there is no machine.
int EndDesktopSession();

}  // namespace platform::ui
