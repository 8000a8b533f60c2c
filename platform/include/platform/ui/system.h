// The desktop's metrics and colours, the work area, the cursor position and the system icons.
#pragma once

#include "platform/ui/types.h"

namespace platform {

constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;

COLORREF GetSysColor(int index);
// A stock brush of the colour; never deleted.
HBRUSH GetSysColorBrush(int index);

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXFIXEDFRAME = 7;
constexpr int SM_CYFIXEDFRAME = 8;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CXMENUCHECK = 71;
constexpr int SM_CYMENUCHECK = 72;
int GetSystemMetrics(int index);

constexpr UINT SPI_GETWORKAREA = 0x0030;
// SPI_GETWORKAREA: the primary screen less the desktop's panels, in a RECT. FALSE for other
// actions (with ERROR_INVALID_PARAMETER) or when there is no screen.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, void* pvParam, UINT winIni);

// The cursor position. Any thread may ask without waiting for the user-interface thread: another
// thread gets the position that the user-interface thread last saw (at its last call, its last
// mouse event, or SetCursorPos), and its call asks that thread to look again, so that the next
// call is at most one round of that thread's events behind.
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);

// System icons and cursors (LoadIconW / LoadCursorW with a null module).
inline const wchar_t* const IDI_APPLICATION = reinterpret_cast<const wchar_t*>(32512);
inline const wchar_t* const IDI_HAND = reinterpret_cast<const wchar_t*>(32513);
inline const wchar_t* const IDI_ERROR = IDI_HAND;
inline const wchar_t* const IDI_QUESTION = reinterpret_cast<const wchar_t*>(32514);
inline const wchar_t* const IDI_EXCLAMATION = reinterpret_cast<const wchar_t*>(32515);
inline const wchar_t* const IDI_WARNING = IDI_EXCLAMATION;
inline const wchar_t* const IDI_ASTERISK = reinterpret_cast<const wchar_t*>(32516);
inline const wchar_t* const IDI_INFORMATION = IDI_ASTERISK;
inline const wchar_t* const IDC_ARROW = reinterpret_cast<const wchar_t*>(32512);
inline const wchar_t* const IDC_IBEAM = reinterpret_cast<const wchar_t*>(32513);
inline const wchar_t* const IDC_WAIT = reinterpret_cast<const wchar_t*>(32514);
inline const wchar_t* const IDC_HAND = reinterpret_cast<const wchar_t*>(32649);

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
// Sets the cursor of the window under the pointer; null hides it. Answers the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);

}  // namespace platform
