// The dialogs that the tray's hidden window and the scheme main dialog open, each run modally on
// the user-interface thread until the user closes it. The answer is the dialog's result (IDOK,
// IDCANCEL), or -1 when it could not be opened.
#pragma once

#include "platform/ui/types.h"

platform::INT_PTR RunSchemeMainDialog(platform::HWND hParent);
platform::INT_PTR RunBatteryStatusDialog(platform::HWND hParent);
platform::INT_PTR RunSchemeOptionDialog(platform::HWND hParent);
