// The dialogs that the tray's hidden window and the scheme main dialog open, each run modally on
// the user-interface thread until the user closes it. The answer is the dialog's result (IDOK,
// IDCANCEL), or -1 when it could not be opened.
#pragma once

#include "platform/ui/messages.h"
#include "platform/ui/types.h"

// Sent to the open dialog when the user asks for it a second time: it moves to the centre of the
// work area, above every other window. wParam and lParam 0; the result is 0.
constexpr platform::UINT WM_SHOWMAINDLG = platform::WM_USER + 0x66;

platform::INT_PTR RunSchemeMainDialog(platform::HWND hParent);
platform::INT_PTR RunBatteryStatusDialog(platform::HWND hParent);
platform::INT_PTR RunSchemeOptionDialog(platform::HWND hParent);

// The window of the scheme main dialog that is open now, null while none is: the hidden window
// sends it WM_SHOWMAINDLG when the user asks for the dialog again. Its messages share the
// dialog's title, so the title alone does not find it. User-interface thread only.
platform::HWND GetOpenSchemeMainDialog();
