// The notifications that a control's widget sends to its parent window, shared by the hosts.
#pragma once

#include "platform/ui/messages.h"
#include "platform/ui/types.h"

namespace platform::ui::detail {

// The control's WM_COMMAND notification with the code.
void NotifyParent(HWND hwnd, WORD code);
// The control's WM_NOTIFY notification; the header's sender fields are filled in here.
LRESULT NotifyParentNm(HWND hwnd, NMHDR* header);
// The window's style now (0 for a window that is gone).
DWORD StyleNow(HWND hwnd);

}  // namespace platform::ui::detail
