// The tray menu's items, measured and drawn by the program: the battery item with its picture
// and two lines, the schemes with their icons, the main-dialog and exit items.

#include <algorithm>
#include <cwchar>

#include "PavraGlobals.h"
#include "PavraScheme.h"
#include "PavraUi.h"
#include "PavraUtils.h"
#include "TrayMenu.h"
#include "platform/ui/resources.h"
#include "platform/ui/system.h"

using namespace platform;

namespace {

// Text colour of the menu item whose scheme is the active one.
constexpr COLORREF ACTIVE_ORANGE = 0x12A8FF;
// Colour that TransparentBlt leaves out when it copies the battery picture.
constexpr COLORREF MAGENTA = 0xFF00FF;
// Side in pixels of the battery bitmap, copied at one-to-one size.
constexpr int BATTERY_PICTURE = 48;
// The battery text starts after the picture, which is drawn at x = 8 and is 48 wide (8 + 48 = 56),
// plus 2 pixels.
constexpr int BATTERY_TEXT_LEFT = 58;
constexpr UINT TEXT_FORMAT = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
constexpr UINT TEXT_FORMAT_RTL = TEXT_FORMAT | DT_RTLREADING | DT_RIGHT;
// The right-to-left texts end this far before the item's right edge.
constexpr int RTL_TEXT_MARGIN = 15;
// Room kept after a text at the item's far end.
constexpr int TEXT_PAD = 6;

// Width in pixels of the text in whatever font the DC has selected; 0 when the measurement fails.
int TextWidth(HDC hDC, const std::wstring& sText) {
    SIZE size;
    if (!GetTextExtentPoint32W(hDC, sText.c_str(), static_cast<int>(sText.size()), &size)) {
        return 0;
    }
    return size.cx;
}

// "%s%d%%" of a resource string and a percent.
std::wstring PercentLine(UINT nStringId, int nPercent) {
    return LoadResString(nStringId) + std::to_wstring(nPercent) + L"%";
}

// How wide the text is in the font it is drawn with.
int DrawnWidth(HDC hDC, const std::wstring& sText, LOGFONTW lf, LONG nWeight) {
    lf.lfWeight = nWeight;
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOld = SelectObject(hDC, hFont);
    const int nWidth = TextWidth(hDC, sText);
    SelectObject(hDC, hOld);
    DeleteObject(hFont);
    return nWidth;
}

// Draws one line in a font made from lf for this call only, then restores the DC's font and
// deletes the new one.
void DrawLine(HDC hDC, const std::wstring& sText, const LOGFONTW& lf, RECT rc, UINT nFormat) {
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOld = SelectObject(hDC, hFont);
    DrawTextW(hDC, sText.c_str(), -1, &rc, nFormat);
    SelectObject(hDC, hOld);
    DeleteObject(hFont);
}

}  // namespace

// Scans the whole global scheme list, so the last entry with the id wins; empty when no scheme has
// that id.
std::wstring TrayMenuSchemeName(int nSchemeId) {
    std::wstring sName;
    for (const PWRDESP& desp : g_SchemeList) {
        if (desp.nSchemeID == nSchemeId) {
            sName = desp.sName;
        }
    }
    return sName;
}

// Starts from the system menu colours, a 15-pixel bold Tahoma font and an icon size equal to the
// system check mark.
CCustomMenu::CCustomMenu() {
    m_crText = GetSysColor(COLOR_MENUTEXT);
    m_crBack = GetSysColor(COLOR_MENU);
    m_crHighlight = GetSysColor(COLOR_HIGHLIGHT);
    m_brBack = CreateSolidBrush(m_crBack);
    m_brHighlight = CreateSolidBrush(m_crHighlight);
    m_lf.lfHeight = 15;
    m_lf.lfWidth = 6;
    m_lf.lfWeight = FW_BOLD;
    std::wcsncpy(m_lf.lfFaceName, L"Tahoma", LF_FACESIZE - 1);
    m_font = CreateFontIndirectW(&m_lf);
    m_nIconWidth = GetSystemMetrics(SM_CXMENUCHECK);
    m_nIconHeight = GetSystemMetrics(SM_CYMENUCHECK);
}

// Frees the brushes and font made in the constructor or SetTrayLook, and the separator bitmap only
// when one exists.
CCustomMenu::~CCustomMenu() {
    DeleteObject(m_brBack);
    DeleteObject(m_brHighlight);
    DeleteObject(m_font);
    DestroyMenu();
    if (m_bmpSeparator != nullptr) {
        DeleteObject(m_bmpSeparator);
    }
}

// Switches to 32x32 icons with black text on white and a grey highlight. Each brush is replaced
// and its old one deleted, so later MeasureItem and DrawItem calls use the new colours.
void CCustomMenu::SetTrayLook() {
    m_nIconWidth = 32;
    m_nIconHeight = 32;
    m_crText = 0;
    m_crBack = 0xFFFFFF;
    DeleteObject(m_brBack);
    m_brBack = CreateSolidBrush(m_crBack);
    m_crHighlight = 0xC3BCBE;
    DeleteObject(m_brHighlight);
    m_brHighlight = CreateSolidBrush(m_crHighlight);
}

// Fills the two battery lines and the picture id from the global power status, read once. Status 2
// picks its picture by percent: up to 30 gives 2226, 31 to 60 gives 2227, above that 2225. Unknown
// statuses get one line and picture 0.
void CCustomMenu::FormatBatteryMenuText() {
    const int nPercent = g_nBatteryPercent;
    const int nTime = g_nBatteryTime;
    switch (g_nPowerStatus.load()) {
        case 1: {
            const int nCount = g_nBatteryCount;
            m_sBatteryLine1 = LoadResString(425);
            // Three different second lines: a count of 0, a count of -1, and any other count.
            m_sBatteryLine2 = LoadResString(nCount == 0 ? 426 : nCount == -1 ? 427 : 428);
            m_nBatteryBitmap = 2223;
            break;
        }
        case 2:
            m_sBatteryLine1 = PercentLine(431, nPercent);
            m_sBatteryLine2 = FormatTimeSpan(nTime) + LoadResString(430);
            // One percent later than the tray icon's steps.
            m_nBatteryBitmap = nPercent <= 30 ? 2226 : nPercent <= 60 ? 2227 : 2225;
            break;
        case 4:
            m_sBatteryLine1 = PercentLine(429, nPercent);
            m_sBatteryLine2 =
                LoadResString(GetShowUseTimeFlag() == 1 ? 480 : 481) + FormatTimeSpan(nTime);
            m_nBatteryBitmap = 2224;
            break;
        default:
            m_sBatteryLine1 = LoadResString(432);
            m_sBatteryLine2.clear();
            m_nBatteryBitmap = 0;
            break;
    }
}

void CCustomMenu::MeasureItem(MEASUREITEMSTRUCT* lpMIS) {
    HDC hDC = GetDC(nullptr);
    // The menu font only for the metrics: the widths below are those of the default font.
    HGDIOBJ hOld = SelectObject(hDC, m_font);
    TEXTMETRICW tm;
    GetTextMetricsW(hDC, &tm);
    SelectObject(hDC, hOld);
    const int nExtra = m_nIconWidth;
    // The widths above are in the default font, while DrawItem draws each text in the menu's
    // font after its icon and, right to left, ends it before the right edge: an item is also as
    // wide as the text it draws needs, so that no text is cut. Both editions keep the room of
    // that margin, so that their menus are of one size.
    const int nIconWidth = m_nIconWidth != 0 ? m_nIconWidth : 32;
    const int nMargin = RTL_TEXT_MARGIN + TEXT_PAD;
    int nWidth = 0;
    int nNeeded = 0;
    // Every item is 35 pixels high except the battery item, which is set to 55 below.
    int nHeight = 35;
    switch (lpMIS->itemID) {
        case ID_TRAY_EXIT:
            nWidth = TextWidth(hDC, LoadResString(127)) + nExtra;
            nNeeded = nIconWidth + 25 + DrawnWidth(hDC, LoadResString(127), m_lf, FW_NORMAL);
            break;
        case ID_TRAY_MAIN_DIALOG:
            nWidth = TextWidth(hDC, LoadResString(126)) + nExtra;
            nNeeded = nIconWidth + 25 + DrawnWidth(hDC, LoadResString(126), m_lf, FW_BOLD);
            break;
        case ID_TRAY_BATTERY:
            FormatBatteryMenuText();
            // The battery width starts from the second line plus 60, not from the icon width.
            nWidth = TextWidth(hDC, m_sBatteryLine2) + 60;
            nNeeded =
                BATTERY_TEXT_LEFT + std::max(DrawnWidth(hDC, m_sBatteryLine1, m_lf, FW_BOLD),
                                             DrawnWidth(hDC, m_sBatteryLine2, m_lf, FW_NORMAL));
            nHeight = 55;
            break;
        default: {
            // Scheme items' command ids are offset from ID_TRAY_SCHEME_FIRST; the difference is
            // the scheme id.
            const int nScheme = static_cast<int>(lpMIS->itemID - ID_TRAY_SCHEME_FIRST);
            const std::wstring sName = TrayMenuSchemeName(nScheme);
            nWidth = TextWidth(hDC, sName) + nExtra + 3;
            nNeeded = nIconWidth + 25 + DrawnWidth(hDC, sName, m_lf, FW_NORMAL);
            break;
        }
    }
    // Example: a scheme name drawn 100 wide with 32-pixel icons needs 32 + 25 + 100 = 157, plus
    // the 21 margin = 178. If the default-font width plus 35 is smaller, 178 is used.
    nWidth = std::max(nWidth, nNeeded + nMargin);
    lpMIS->itemWidth = static_cast<UINT>(nWidth);
    lpMIS->itemHeight = static_cast<UINT>(nHeight);
    // Releases the screen DC taken by GetDC(nullptr) at the top.
    ReleaseDC(nullptr, hDC);
}

void CCustomMenu::DrawBatteryItem(HDC hDC, const RECT& rcItem, UINT nFormat, const LOGFONTW& lf) {
    HBITMAP hBitmap = m_nBatteryBitmap != 0 ? LoadResBitmap(m_nBatteryBitmap) : nullptr;
    if (hBitmap == nullptr) {
        WriteDebugLog(L"\n error load bmp %d \n", static_cast<int>(GetLastError()));
        return;
    }
    HDC hMem = CreateCompatibleDC(hDC);
    HGDIOBJ hOldBitmap = SelectObject(hMem, hBitmap);
    // The battery item is the first, at the top of the menu.
    TransparentBlt(hDC, 8, 2, BATTERY_PICTURE, BATTERY_PICTURE, hMem, 0, 0, BATTERY_PICTURE,
                   BATTERY_PICTURE, MAGENTA);
    SelectObject(hMem, hOldBitmap);
    DeleteDC(hMem);
    DeleteObject(hBitmap);

    RECT rcText = rcItem;
    rcText.left += BATTERY_TEXT_LEFT;
    if (g_bRTLEdition) {
        rcText.right -= RTL_TEXT_MARGIN;
    }
    const int nMiddle = rcText.top + (rcText.bottom - rcText.top) / 2;
    LOGFONTW lfLine = lf;
    lfLine.lfWeight = FW_BOLD;
    DrawLine(hDC, m_sBatteryLine1, lfLine, RECT{rcText.left, rcText.top, rcText.right, nMiddle},
             nFormat);
    lfLine.lfWeight = FW_NORMAL;
    DrawLine(hDC, m_sBatteryLine2, lfLine, RECT{rcText.left, nMiddle, rcText.right, rcText.bottom},
             nFormat);
}

// Rebuilds the battery text on every draw, so the item shows the current status. It picks an icon
// and text for the command, paints a raised selected look or a plain background, then draws the
// icon at 15 pixels in and the text after it.
void CCustomMenu::DrawItem(DRAWITEMSTRUCT* lpDIS) {
    HDC hDC = lpDIS->hDC;
    COLORREF crText = m_crText;
    const RECT rcItem = lpDIS->rcItem;
    LOGFONTW lf = m_lf;
    lf.lfWeight = FW_NORMAL;

    int nIconId = 0;
    std::wstring sText;
    const UINT nCommand = lpDIS->itemID;
    bool bBattery = false;
    switch (nCommand) {
        case ID_TRAY_EXIT:
            nIconId = 2212;
            sText = LoadResString(127);
            break;
        case ID_TRAY_MAIN_DIALOG:
            nIconId = 2210;
            sText = LoadResString(126);
            lf.lfWeight = FW_BOLD;
            break;
        case ID_TRAY_BATTERY:
            FormatBatteryMenuText();
            bBattery = true;
            break;
        default: {
            const int nScheme = static_cast<int>(nCommand - ID_TRAY_SCHEME_FIRST);
            // Connects to the service on demand before asking for the active scheme.
            if (g_bMirelInit == 0) {
                CSchemeEx::Initialize();
            }
            // Scheme icon resources are numbered one after another from 2195 by the scheme's icon
            // number.
            nIconId = 2195 + GetSchemeIconNum(nScheme);
            if (CSchemeEx().GetActivePwrScheme() == nScheme) {
                crText = ACTIVE_ORANGE;
            }
            sText = TrayMenuSchemeName(nScheme);
            break;
        }
    }
    // An item with no item data, or with no icon id, draws only its background.
    if (lpDIS->itemData == 0 || nIconId == 0) {
        nIconId = 0;
        sText.clear();
    }

    if (lpDIS->itemState & ODS_SELECTED) {
        FillRect(hDC, &rcItem, m_brHighlight);
        // Raised: light on the top and left, shadow on the bottom and right.
        HBRUSH hLight = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
        HBRUSH hShadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
        const RECT rcTop{rcItem.left, rcItem.top, rcItem.right - 1, rcItem.top + 1};
        const RECT rcLeft{rcItem.left, rcItem.top, rcItem.left + 1, rcItem.bottom - 1};
        const RECT rcBottom{rcItem.left, rcItem.bottom - 1, rcItem.right, rcItem.bottom};
        const RECT rcRight{rcItem.right - 1, rcItem.top, rcItem.right, rcItem.bottom};
        FillRect(hDC, &rcTop, hLight);
        FillRect(hDC, &rcLeft, hLight);
        FillRect(hDC, &rcBottom, hShadow);
        FillRect(hDC, &rcRight, hShadow);
        DeleteObject(hLight);
        DeleteObject(hShadow);
    } else {
        // Unselected: the background, framed in the same colour, which covers any raised edge left
        // from an earlier selection.
        FillRect(hDC, &rcItem, m_brBack);
        HBRUSH hFrame = CreateSolidBrush(m_crBack);
        FrameRect(hDC, &rcItem, hFrame);
        DeleteObject(hFrame);
    }

    const UINT nFormat = g_bRTLEdition ? TEXT_FORMAT_RTL : TEXT_FORMAT;
    SetBkMode(hDC, TRANSPARENT);
    SetTextColor(hDC, crText);
    if (bBattery) {
        DrawBatteryItem(hDC, rcItem, nFormat, lf);
        return;
    }
    // A zero icon size falls back to 32, the same fallback MeasureItem uses.
    const int nIconWidth = m_nIconWidth != 0 ? m_nIconWidth : 32;
    const int nIconHeight = m_nIconHeight != 0 ? m_nIconHeight : 32;
    if (nIconId != 0) {
        HICON hIcon =
            static_cast<HICON>(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIconId),
                                          IMAGE_ICON, nIconWidth, nIconHeight, LR_DEFAULTCOLOR));
        if (hIcon != nullptr) {
            DrawIconEx(hDC, rcItem.left + 15, rcItem.top, hIcon, nIconWidth, nIconHeight, 0,
                       nullptr, DI_NORMAL);
            DestroyIcon(hIcon);
        }
    }
    if (!sText.empty()) {
        RECT rcText = rcItem;
        // The text starts after the icon plus a 25-pixel gap, matching the nIconWidth + 25 used
        // for nNeeded in MeasureItem.
        rcText.left += nIconWidth + 25;
        if (g_bRTLEdition) {
            rcText.right -= RTL_TEXT_MARGIN;
        }
        DrawLine(hDC, sText, lf, rcText, nFormat);
    }
}
