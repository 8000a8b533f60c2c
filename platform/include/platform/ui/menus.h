// Popup menus: made item by item, shown at a point until the user picks an item or dismisses them.
//
// A menu handle names a list of items: text items, separators (drawn as a line, or as the bitmap
// given with MF_BITMAP) and owner-drawn items. An owner-drawn item is measured and drawn by the
// window that shows the menu: TrackPopupMenu sends that window WM_MEASUREITEM once per item before
// the menu appears and WM_DRAWITEM (CtlType ODT_MENU, hwndItem the menu handle, itemData the value
// given at AppendMenuW) whenever an item needs drawing; the owner paints the whole item, its
// highlight (ODS_SELECTED) included. The device context of WM_DRAWITEM draws on the whole menu,
// so its coordinates are the menu's own (the first item starts below the menu's 3-pixel border).
//
// Menus may be built on any thread. TrackPopupMenu is carried out on the user-interface thread,
// and only one popup menu is tracked at a time.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/ui/messages.h"
#include "platform/ui/types.h"

namespace platform {

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_BITMAP = 0x0004;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_OWNERDRAW = 0x0100;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;

constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;

constexpr DWORD ERROR_POPUP_ALREADY_ACTIVE = 1446;
constexpr DWORD ERROR_MENU_ITEM_NOT_FOUND = 1456;

// Null with ERROR_ACCESS_DENIED when there is no user-interface thread.
HMENU CreatePopupMenu();
// FALSE with ERROR_INVALID_MENU_HANDLE for a handle that names no menu; a tracked menu goes when
// its tracking ends.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// item is the text for MF_STRING, the item data for MF_OWNERDRAW, the bitmap for MF_BITMAP
// (also with MF_SEPARATOR), and ignored for a plain separator. Submenus (MF_POPUP) are refused
// with ERROR_INVALID_PARAMETER.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR item);
// check is MF_CHECKED or MF_UNCHECKED, with MF_BYCOMMAND or MF_BYPOSITION. The previous state
// (MF_CHECKED or 0), or 0xFFFFFFFF when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
// The item's flags (MF_CHECKED, MF_SEPARATOR, MF_OWNERDRAW, ...), 0xFFFFFFFF when there is none.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
// The command of the item at that place; 0xFFFFFFFF for a separator or a place with no item.
UINT GetMenuItemID(HMENU menu, int position);

// Shows the menu with its top-left corner at the point (TPM_RIGHTALIGN, TPM_BOTTOMALIGN and the
// centring flags move it), kept on the screen, and waits until the user picks an item or
// dismisses it (Escape, a click elsewhere, PostQuitMessage). Without TPM_RETURNCMD the picked
// command is posted to owner as WM_COMMAND (notification code 0) and the answer is TRUE; with it
// the answer is the command, 0 when none was picked. FALSE with ERROR_POPUP_ALREADY_ACTIVE while
// another menu is tracked, ERROR_INVALID_MENU_HANDLE or ERROR_INVALID_WINDOW_HANDLE for bad
// handles.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* rect);

}  // namespace platform

namespace platform::ui {

class Window;

// The menu object of the class library: owns the menu it creates or is attached to, and draws
// and measures its owner-drawn items when the window that shows it hands the requests on
// (Window's OnDrawItem and OnMeasureItem do that for ODT_MENU).
class Menu {
  public:
    Menu() = default;
    virtual ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    HMENU GetSafeHmenu() const { return m_hMenu; }
    operator HMENU() const { return m_hMenu; }
    // The object attached to the menu, or null.
    static Menu* FromHandlePermanent(HMENU menu);

    BOOL CreatePopupMenu();
    BOOL Attach(HMENU menu);
    HMENU Detach();
    BOOL DestroyMenu();

    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCWSTR item = nullptr);
    BOOL AppendMenu(UINT flags, UINT_PTR id, HBITMAP bitmap);
    UINT CheckMenuItem(UINT item, UINT check);
    BOOL TrackPopupMenu(UINT flags, int x, int y, Window* owner, const RECT* rect = nullptr);

    // An owner-drawn item of this menu wants drawing or measuring; nothing by default.
    virtual void DrawItem(DRAWITEMSTRUCT* draw);
    virtual void MeasureItem(MEASUREITEMSTRUCT* measure);

  protected:
    HMENU m_hMenu = nullptr;
};

// What tests and scripts do in place of the user. On the user-interface thread.
// The menu tracked now, or null.
HMENU TrackedPopupMenu();
// Picks the item with that command as a click would; FALSE when no menu is tracked or it has no
// such enabled item.
BOOL ChooseTrackedMenuItem(UINT id);
// Dismisses the tracked menu as Escape would.
void DismissTrackedMenu();
// Writes a PNG of the tracked menu as it shows now; false when none is tracked.
[[nodiscard]] bool SaveTrackedMenuImage(const std::filesystem::path& file);
// Called on the user-interface thread each time a tracked menu has appeared (inside
// TrackPopupMenu's wait); an empty function removes the observer.
void SetMenuShownObserver(std::function<void(HMENU)> observer);

}  // namespace platform::ui
