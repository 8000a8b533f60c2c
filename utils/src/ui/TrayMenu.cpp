// Building the tray menu from the user's scheme list and the active scheme.

#include "TrayMenu.h"

#include "PavraGlobals.h"
#include "PavraScheme.h"
#include "PavraUi.h"
#include "PavraUtils.h"
#include "mirel/pm.h"

using namespace platform;

namespace {

// Every owner-drawn item carries this as its data; the drawing only tells it from none.
constexpr wchar_t ITEM_DATA[] = L"Test";

// Uses the loaded separator bitmap as the separator's content when there is one, and a plain
// separator otherwise.
void AppendSeparator(CCustomMenu& menu) {
    if (menu.m_bmpSeparator != nullptr) {
        menu.AppendMenu(MF_SEPARATOR, 0, menu.m_bmpSeparator);
    } else {
        menu.AppendMenu(MF_SEPARATOR);
    }
}

}  // namespace

int BuildTrayMenu(CCustomMenu& menu) {
    // Rebuilds from nothing on each call: the old menu and its separator bitmap are freed first,
    // so repeated builds leave no GDI bitmap behind.
    menu.DestroyMenu();
    if (menu.m_bmpSeparator != nullptr) {
        DeleteObject(menu.m_bmpSeparator);
        menu.m_bmpSeparator = nullptr;
    }
    menu.CreatePopupMenu();
    menu.SetTrayLook();

    // Loaded before the first separator is appended; a failure only logs, and every separator then
    // falls back to the plain kind.
    menu.m_bmpSeparator = LoadResBitmap(2193);
    if (menu.m_bmpSeparator == nullptr) {
        WriteDebugLog(L"\n error load bmp %d \n", static_cast<int>(GetLastError()));
    }
    menu.AppendMenu(MF_OWNERDRAW, ID_TRAY_BATTERY, ITEM_DATA);
    AppendSeparator(menu);

    if (g_bMirelInit == 0) {
        CSchemeEx::Initialize();
    }
    if (g_bAppStarted == 0) {
        SetStartFlag();
    }
    // g_bMirelInit is read again after Initialize: when it is still 0, the menu stays with just
    // the battery item and a separator, and the result is 0.
    if (g_bMirelInit == 0 || !CSchemeEx().EnumPwrSchemes(g_SchemeList)) {
        WriteDebugLog(L"Enumerate power scheme Failed with error code.\n");
        return 0;
    }
    int nActive = -1;
    // A negative active scheme id counts as a failure, like a nonzero return.
    if (Mirel_GetActivePwrScheme(&nActive) != 0 || nActive < 0) {
        WriteDebugLog(L"Get current Scheme failed.\n");
        return 0;
    }
    for (const PWRDESP& desp : g_SchemeList) {
        if (IsSchemeShown(desp.nSchemeID) != 1) {
            continue;
        }
        // The scheme id is the command's offset from ID_TRAY_SCHEME_FIRST, e.g. scheme 3 gets
        // ID_TRAY_SCHEME_FIRST + 3.
        const UINT nCommand = ID_TRAY_SCHEME_FIRST + static_cast<UINT>(desp.nSchemeID);
        menu.AppendMenu(MF_OWNERDRAW, nCommand, ITEM_DATA);
        if (desp.nSchemeID == nActive) {
            menu.CheckMenuItem(nCommand, MF_CHECKED | MF_BYCOMMAND);
        }
    }
    AppendSeparator(menu);
    menu.AppendMenu(MF_OWNERDRAW, ID_TRAY_MAIN_DIALOG, ITEM_DATA);
    menu.AppendMenu(MF_OWNERDRAW, ID_TRAY_EXIT, ITEM_DATA);
    return 1;
}
