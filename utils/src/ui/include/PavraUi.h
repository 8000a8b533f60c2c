// What the tray application's windows share: the edition, the user's language, the work area,
// and texts and bitmaps of the resource library by id.
#pragma once

#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/types.h"

// 1 in the right-to-left edition, whose few layout differences each window applies itself. Both
// editions link the same windows; the right-to-left program sets it first thing at start-up.
extern int g_bRTLEdition;

// The user's default language is Korean (0x0412) / Chinese, PRC (0x0804).
bool IsKoreanUser();
bool IsChinesePrcUser();

// The work area of the desktop; a zero rectangle (and "SystemParametersInfo failed \n" on the
// debugger output) when it cannot be read.
platform::RECT GetWorkAreaOrZero();
// The top-left corner that centres a window of that size on the work area.
platform::POINT CenterOnWorkArea(int nWidth, int nHeight);

// Moves the dialog's button nId to (x, y), nWidth x 25, and gives it string nTextId.
void PlaceButton(platform::ui::Dialog& dialog, int nId, int x, int y, int nWidth,
                 platform::UINT nTextId);

// The resource library's string, empty when it has none.
std::wstring LoadResString(platform::UINT nId);
// The resource library's bitmap as a device-independent section, deleted by the caller with
// DeleteObject; null when it has none.
platform::HBITMAP LoadResBitmap(platform::UINT nId);
