// What the hidden window and the scheme main dialog share: the request that brings the open
// dialog forward, and the open dialog itself.
#pragma once

#include <atomic>

#include "platform/ui/messages.h"

// Sent to the open scheme main dialog when the user asks for it a second time; wParam and lParam
// 0, result 0.
constexpr platform::UINT WM_SHOWMAINDLG = 0x466;

// The scheme main dialog while it is open, else null; the dialog sets it when it initialises and
// clears it when it goes. Every dialog of the program has the class "#32770" and the warnings share
// the main dialog's title, so the open dialog is known by this handle, never looked up by title.
extern std::atomic<platform::HWND> g_hSchemeMainDlg;
