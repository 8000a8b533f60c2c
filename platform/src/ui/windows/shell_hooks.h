// What the shell's room (notification icons, menus) registers with the windows when the library
// loads. The shell's room lies above the windows, so the windows reach it only through these: a
// window's icons go with the window, another process may remove one of this process's icons, and
// a menu's owner-drawn items go to the menu's object. A hook that nothing registered is null: the
// program then has no icon or menu object to reach.
#pragma once

#include "platform/ui/messages.h"
#include "platform/ui/types.h"

namespace platform::ui::detail {

struct ShellHooks {
    // The window is being destroyed, or every window is (the user interface ends).
    void (*windowGone)(HWND hwnd) = nullptr;
    void (*allWindowsGone)() = nullptr;
    // NIM_DELETE of the window's icon `id`; false with the last error set.
    bool (*deleteIcon)(HWND hwnd, UINT id) = nullptr;
    // A menu item's WM_DRAWITEM and WM_MEASUREITEM; false when no menu object takes it.
    bool (*drawMenuItem)(DRAWITEMSTRUCT* draw) = nullptr;
    bool (*measureMenuItem)(MEASUREITEMSTRUCT* measure) = nullptr;
};

// Registered at load, read afterwards (every load happens before the program's threads start).
ShellHooks& Shell();

}  // namespace platform::ui::detail
