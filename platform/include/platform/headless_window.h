// The few window functions that code without a user interface calls: sending a message to a
// window it was given, and the wait cursor around a long operation.
//
// A process that does not link the user-interface layer (the plugin in the service host, the
// scheme service) has no windows: every window handle it is handed names none, so SendMessageW
// answers 0 with ERROR_INVALID_WINDOW_HANDLE. The cursor is the calling thread's own setting, as
// Windows keeps it per thread: SetCursor answers the previous one, and nothing is drawn.
#pragma once

#include "platform/base.h"
#include "platform/ui/types.h"

namespace platform::headless {

constexpr UINT LB_ADDSTRING = 0x0180;

inline const wchar_t* const IDC_ARROW = reinterpret_cast<const wchar_t*>(32512);
inline const wchar_t* const IDC_WAIT = reinterpret_cast<const wchar_t*>(32514);

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The system cursors IDC_ARROW and IDC_WAIT (instance null); null with
// ERROR_RESOURCE_NAME_NOT_FOUND for any other.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);

// Makes cursor this thread's cursor and answers the one before (null at first).
HCURSOR SetCursor(HCURSOR cursor);

}  // namespace platform::headless
