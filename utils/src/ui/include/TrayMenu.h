// The tray menu: the popup menu of the notification-area icon, every item drawn by the program.
// The battery item shows a picture and two lines for the present power state, then come the
// shown schemes with their icons (the active one checked and in orange), the scheme main dialog
// and the exit item.
//
// The menu is rebuilt for every showing from the user's scheme list and the active scheme, both
// asked of the service. Building, measuring and drawing run on the user-interface thread; the
// power-status globals they read are written by the poll thread, so measuring and drawing may see
// values of different polls, and each uses what it reads.
#pragma once

#include <string>

#include "platform/ui/drawing.h"
#include "platform/ui/menus.h"

// The tray menu's commands: the scheme with id n is ID_TRAY_SCHEME_FIRST + n.
constexpr platform::UINT ID_TRAY_MAIN_DIALOG = 0x8004;
constexpr platform::UINT ID_TRAY_EXIT = 0x8005;
constexpr platform::UINT ID_TRAY_BATTERY = 0x8007;
constexpr platform::UINT ID_TRAY_SCHEME_FIRST = 0x8020;

class CCustomMenu : public platform::ui::Menu {
  public:
    CCustomMenu();
    ~CCustomMenu() override;

    // Called through the window that shows the menu, for each owner-drawn item.
    void MeasureItem(platform::MEASUREITEMSTRUCT* lpMIS) override;
    void DrawItem(platform::DRAWITEMSTRUCT* lpDIS) override;

    // The battery item's two lines and picture from the power-status globals of this moment.
    void FormatBatteryMenuText();

    // The colours and brushes of a fresh build (black on white, the highlight grey-violet) and
    // the 32 x 32 icons.
    void SetTrayLook();

    platform::COLORREF m_crText = 0;
    platform::COLORREF m_crBack = 0;
    platform::COLORREF m_crHighlight = 0;
    platform::HBRUSH m_brBack = nullptr;
    platform::HBRUSH m_brHighlight = nullptr;
    platform::LOGFONTW m_lf{};
    platform::HFONT m_font = nullptr;
    int m_nIconWidth = 0;
    int m_nIconHeight = 0;
    std::wstring m_sBatteryLine1;
    std::wstring m_sBatteryLine2;
    int m_nBatteryBitmap = 0;
    // The separators' picture: the menu draws it whenever it paints, so it lives as long as the
    // menu does and goes with the next build or the menu object.
    platform::HBITMAP m_bmpSeparator = nullptr;

  private:
    void DrawBatteryItem(platform::HDC hDC, const platform::RECT& rcItem, platform::UINT nFormat,
                         const platform::LOGFONTW& lf);
};

// Rebuilds the tray menu into menu: 1 when the whole menu was built; 0 when it stopped after the
// battery item and the first separator (not connected, or the scheme list or active scheme not
// read), a menu that is shown all the same.
int BuildTrayMenu(CCustomMenu& menu);

// The name of the last entry of g_SchemeList with that id, empty when there is none.
std::wstring TrayMenuSchemeName(int nSchemeId);
