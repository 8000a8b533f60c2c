// MessageBoxW: a modal box with a text, a caption and an OK button, for a program that must tell
// its user something before (or without) any dialog template of its own can be loaded.
#pragma once

#include "platform/ui/types.h"

namespace platform {

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONERROR = 0x00000010;

// Shows text under caption in a dialog of class "#32770" above owner (null: none) until the user
// closes it; IDOK, or 0 when no window could be made (no user-interface thread). Only MB_OK is
// offered; the icon bits are accepted and not drawn.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

}  // namespace platform
