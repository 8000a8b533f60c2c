// The system's common dialogs that the program asks for by function: the font dialog.
#pragma once

#include "platform/ui/drawing.h"
#include "platform/ui/types.h"

namespace platform {

constexpr DWORD CF_SCREENFONTS = 0x00000001;
constexpr DWORD CF_PRINTERFONTS = 0x00000002;
constexpr DWORD CF_BOTH = CF_SCREENFONTS | CF_PRINTERFONTS;
constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040;
constexpr DWORD CF_EFFECTS = 0x00000100;
constexpr DWORD CF_LIMITSIZE = 0x00002000;

struct CHOOSEFONTW {
    DWORD lStructSize = sizeof(CHOOSEFONTW);
    HWND hwndOwner = nullptr;
    HDC hDC = nullptr;
    LOGFONTW* lpLogFont = nullptr;
    INT iPointSize = 0;  // tenths of a point, written on OK
    DWORD Flags = 0;
    COLORREF rgbColors = 0;
    LPARAM lCustData = 0;
    void* lpfnHook = nullptr;
    LPCWSTR lpTemplateName = nullptr;
    HINSTANCE hInstance = nullptr;
    LPWSTR lpszStyle = nullptr;
    WORD nFontType = 0;
    INT nSizeMin = 0;
    INT nSizeMax = 0;
};

// Shows the font dialog modally (the owner disabled meanwhile) and, on OK, writes the chosen font
// into *lpLogFont (its character height in pixels as a negative lfHeight; underline and strike-out
// only with CF_EFFECTS) and its size into iPointSize: TRUE. FALSE when the user cancels (the font
// is then untouched) or when the structure is unusable (no font, a wrong lStructSize). May be
// called on any thread; the dialog then runs on the user-interface thread.
BOOL ChooseFontW(CHOOSEFONTW* choose);

}  // namespace platform
