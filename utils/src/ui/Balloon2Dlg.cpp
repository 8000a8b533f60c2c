// The notice balloon: its content by power state, the fade in by repeated constant-alpha blends,
// the auto-hide while the pointer is away, the fade-out, and the link between the two notices.

#include "Balloon2Dlg.h"

#include <algorithm>
#include <cwchar>

#include "PavraDevices.h"
#include "PavraScheme.h"
#include "PavraUi.h"
#include "PavraUtils.h"
#include "mirel/plugin.h"
#include "mirel/pm.h"
#include "platform/ui/window_functions.h"

using namespace platform;

CBalloon2Dlg g_Balloon;

namespace {

// The balloon's timers: a fade step, and the auto-hide that starts the fade-out.
constexpr UINT_PTR TIMER_FADE = 3;
constexpr UINT_PTR TIMER_HIDE = 1;
constexpr UINT HIDE_DELAY = 4000;
constexpr DWORD FADE_OUT_TIME = 1000;
// The fade ends once the counter has passed this (on the 35th step from 0).
constexpr int FADE_END = 105;

constexpr int LINK_ID = 2045;
constexpr int LINK_X = 50;
constexpr int LINK_Y = 61;
constexpr int LINK_HEIGHT = 20;
// The device list's box ends here unless the list needs more.
constexpr int BODY_BOTTOM = 83;

constexpr COLORREF MAGENTA = 0xFF00FF;
constexpr COLORREF TITLE_BLUE = 0xBE5014;
constexpr COLORREF TITLE_RED = 0x0000FF;
constexpr COLORREF DEVICE_BODY = 0x5AEB;

// The fade's progress, one for the program: a notice hidden part way keeps it, so the next fade
// starts part way up.
int s_nFadeCounter = 0;

LOGFONTW MakeFont(const wchar_t* szFace, LONG nHeight, LONG nWeight) {
    LOGFONTW lf;
    lf.lfHeight = nHeight;
    lf.lfWeight = nWeight;
    std::wcsncpy(lf.lfFaceName, szFace, LF_FACESIZE - 1);
    return lf;
}

// "%s%d%%" of a resource string and a percent.
std::wstring PercentTitle(UINT nStringId, int nPercent) {
    return LoadResString(nStringId) + std::to_wstring(nPercent) + L"%";
}

// Draws a resource bitmap at (x, y) with magenta as the transparent colour; nothing for a bitmap
// the library lacks (id 0 among them).
void DrawKeyedBitmap(HDC hDC, UINT nId, int x, int y) {
    HBITMAP hBitmap = LoadResBitmap(nId);
    if (hBitmap == nullptr) {
        return;
    }
    BITMAP bm;
    GetObjectW(hBitmap, sizeof(bm), &bm);
    HDC hMem = CreateCompatibleDC(hDC);
    HGDIOBJ hOld = SelectObject(hMem, hBitmap);
    TransparentBlt(hDC, x, y, bm.bmWidth, bm.bmHeight, hMem, 0, 0, bm.bmWidth, bm.bmHeight,
                   MAGENTA);
    SelectObject(hMem, hOld);
    DeleteDC(hMem);
    DeleteObject(hBitmap);
}

void DrawTextIn(HDC hDC, const std::wstring& sText, const LOGFONTW& lf, COLORREF crText, RECT rc,
                UINT nFormat) {
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOld = SelectObject(hDC, hFont);
    SetTextColor(hDC, crText);
    DrawTextW(hDC, sText.c_str(), -1, &rc, nFormat);
    SelectObject(hDC, hOld);
    DeleteObject(hFont);
}

// Asks one radio's state: true with the state when the request was made and succeeded.
bool AskRadio(const std::wstring& sSecName, int& nStatus) {
    if (g_bMirelInit == 0) {
        return false;
    }
    const int nResult =
        sSecName == L"Wifi" ? Mirel_GetWiFiPowerStatus(&nStatus) : Mirel_Get3GPowerStatus(&nStatus);
    return nResult == MIREL_OPERATION_SUCCESS;
}

}  // namespace

int GetBatteryBitmapId(int nPercent) {
    // clang-format off
    const struct { int nUpTo; int nId; } steps[] = {
        {10, 2162}, {20, 2171}, {30, 2170}, {40, 2169}, {50, 2168},
        {60, 2167}, {75, 2166}, {85, 2165}, {95, 2164}, {100, 2163},
    };
    // clang-format on
    if (nPercent < 1) {
        return 0;
    }
    for (const auto& step : steps) {
        if (nPercent <= step.nUpTo) {
            return step.nId;
        }
    }
    return 0;
}

int GetDeviceDisableCount() {
    if (g_bMirelInit == 0) {
        CSchemeEx::Initialize();
    }
    int nCount = 0;
    for (DeviceDesp& device : g_DeviceList) {
        DeviceDesp tmpDevDesp = device;
        if (tmpDevDesp.sSecName == L"Wifi" || tmpDevDesp.sSecName == L"3G") {
            int nStatus = -1;
            if (!AskRadio(tmpDevDesp.sSecName, nStatus)) {
                continue;
            }
            if (nStatus == 0) {
                tmpDevDesp.nValue = 0;
                ++nCount;
            } else if (nStatus == 1) {
                tmpDevDesp.nValue = 1;
            } else if (nStatus == 2) {
                tmpDevDesp.nValue = -1;
            }
        }
        device = tmpDevDesp;
        WriteDebugLog(L"GetDeviceDisableCount: tmpDevDesp.sSecName=%s, sDescName=%s, nValue=%d",
                      tmpDevDesp.sSecName.c_str(), tmpDevDesp.sDescName.c_str(),
                      static_cast<int>(tmpDevDesp.nValue));
    }
    return nCount;
}

void SetDeviceListStr(std::wstring& sText) {
    sText.clear();
    for (const DeviceDesp& tmpDevDesp : g_DeviceList) {
        WriteDebugLog(L"SetDeviceListStr: tmpDevDesp.sSecName=%s, sDescName=%s, nValue=%d",
                      tmpDevDesp.sSecName.c_str(), tmpDevDesp.sDescName.c_str(),
                      static_cast<int>(tmpDevDesp.nValue));
        if (tmpDevDesp.nValue != 0) {
            continue;
        }
        if (g_bRTLEdition) {
            sText = tmpDevDesp.sDescName + L", " + sText;
        } else {
            sText += tmpDevDesp.sDescName + L", ";
        }
    }
    if (!sText.empty()) {
        sText.erase(sText.size() - 2);
    }
}

CBalloon2Dlg::CBalloon2Dlg() : platform::ui::Dialog(110) {
    OnMessage(WM_HYPERLINK_CLICKED,
              [this](WPARAM wParam, LPARAM lParam) { return OnHyperlinkClicked(wParam, lParam); });
}

CBalloon2Dlg::~CBalloon2Dlg() {
    if (m_bmpBack != nullptr) {
        DeleteObject(m_bmpBack);
    }
}

void CBalloon2Dlg::SetBalloonContent(int kind) {
    m_nKind = kind;
    m_bFadeComplete = false;
    m_blend = {};
    m_blend.SourceConstantAlpha = 0;

    if (m_bmpBack != nullptr) {
        DeleteObject(m_bmpBack);
    }
    // The right-to-left edition shows both notices on the battery notice's background.
    const bool bBattery = m_nKind == 1;
    m_bmpBack = LoadResBitmap(bBattery || g_bRTLEdition ? 2242 : 2174);
    BITMAP bm;
    if (m_bmpBack != nullptr && GetObjectW(m_bmpBack, sizeof(bm), &bm) != 0) {
        m_nWidth = bm.bmWidth;
        m_nHeight = bm.bmHeight;
    } else {
        m_nWidth = 0;
        m_nHeight = 0;
    }
    m_nBackHeight = m_nHeight;
    m_nLinkY = LINK_Y;
    m_nBodyBottom = BODY_BOTTOM;

    if (bBattery) {
        m_lfTitle = MakeFont(L"Verdana", 18, FW_SEMIBOLD);
        m_lfBody = MakeFont(L"Tahoma", 15, FW_NORMAL);
        const int nPercent = m_nPercent;
        const int nSeconds = m_nSeconds;
        switch (m_nPowerStatus.load()) {
            case 1: {
                const int nCount = m_nBatteryCount;
                m_sTitle = LoadResString(425);
                m_sBody = LoadResString(nCount == 0 ? 426 : nCount == -1 ? 427 : 428);
                m_nIconId = 2178;
                m_crTitle = TITLE_BLUE;
                break;
            }
            case 2:
                m_sTitle = PercentTitle(431, nPercent);
                m_sBody = FormatTimeSpan(nSeconds) + LoadResString(430);
                m_nIconId = nPercent == 0 ? 2172 : GetBatteryBitmapId(nPercent);
                m_crTitle = nPercent < 10 ? TITLE_RED : TITLE_BLUE;
                break;
            case 4:
                m_sTitle = PercentTitle(429, nPercent);
                m_sBody =
                    LoadResString(GetShowUseTimeFlag() == 1 ? 480 : 481) + FormatTimeSpan(nSeconds);
                m_nIconId = nPercent == 0 ? 2172 : GetBatteryBitmapId(nPercent);
                m_crTitle = TITLE_BLUE;
                break;
            default:
                // The title keeps the colour it had.
                m_sTitle = LoadResString(432);
                m_sBody.clear();
                m_nIconId = 2167;
                break;
        }
        m_sLink = LoadResString(136);
        m_crBody = 0;
    } else {
        m_nIconId = 2177;
        m_sTitle = LoadResString(137);
        m_sLink = LoadResString(138);
        SetDeviceListStr(m_sBody);
        m_lfTitle = MakeFont(L"Tahoma", 16, FW_NORMAL);
        m_lfBody = MakeFont(L"Verdana", 16, FW_SEMIBOLD);
        m_crTitle = 0;
        m_crBody = DEVICE_BODY;
        MakeRoomForDevices();
    }

    PlaceLink(L"", 0, 0);
    SetWindowShape();
}

RECT CBalloon2Dlg::DeviceBodyRect() const {
    return g_bRTLEdition ? RECT{90, 42, m_nWidth - 20, m_nBodyBottom}
                         : RECT{38, 45, m_nWidth - 20, m_nBodyBottom};
}

void CBalloon2Dlg::MakeRoomForDevices() {
    // The list's box holds the link's row too: a list of more than one line would run into the
    // link, so the link goes below the list and the notice grows to hold both.
    RECT rc = DeviceBodyRect();
    HDC hDC = GetDC(nullptr);
    HFONT hFont = CreateFontIndirectW(&m_lfBody);
    HGDIOBJ hOld = SelectObject(hDC, hFont);
    DrawTextW(hDC, m_sBody.c_str(), -1, &rc, DT_WORDBREAK | DT_CALCRECT);
    SelectObject(hDC, hOld);
    DeleteObject(hFont);
    ReleaseDC(nullptr, hDC);
    if (m_sBody.empty() || rc.bottom <= LINK_Y)
        return;
    m_nBodyBottom = std::max<int>(BODY_BOTTOM, rc.bottom);
    m_nLinkY = static_cast<int>(rc.bottom) + 2;
    m_nHeight = std::max(m_nBackHeight, m_nLinkY + LINK_HEIGHT + 6);
}

void CBalloon2Dlg::SetWindowShape() {
    if (GetSafeHwnd() == nullptr) {
        return;
    }
    SetWindowRgn(CreateRoundRectRgn(0, 0, m_nWidth + 1, m_nHeight + 1, 6, 6), TRUE);
    const RECT rcWork = GetWorkAreaOrZero();
    const int x = g_bRTLEdition ? 18 : rcWork.right - m_nWidth - 18;
    const int y = rcWork.bottom - m_nHeight - 7;
    SetWindowPos(&wndTopMost, x, y, m_nWidth, m_nHeight + 1, SWP_NOACTIVATE);
}

void CBalloon2Dlg::DrawBalloon() {
    ComposeNotice(false);
    // Both notices get their link as a control, which the pointer can click.
    PlaceLink(m_sLink, m_nWidth - 60, LINK_HEIGHT);
}

void CBalloon2Dlg::PlaceLink(const std::wstring& sText, int nWidth, int nHeight) {
    if (m_link.GetSafeHwnd() == nullptr) {
        return;
    }
    m_link.SetText(sText);
    m_link.MoveWindow(LINK_X, m_nLinkY, nWidth, nHeight);
    m_link.Invalidate(TRUE);
}

void CBalloon2Dlg::DrawTexts(HDC hDC, bool bFadeStep) {
    SetBkMode(hDC, TRANSPARENT);
    const bool bBattery = m_nKind == 1;
    if (bBattery) {
        DrawKeyedBitmap(hDC, m_nIconId, 12, 11);
        if (m_nPowerStatus == 4) {
            DrawKeyedBitmap(hDC, 2173, 30, 30);
        }
        DrawTextIn(hDC, m_sTitle, m_lfTitle, m_crTitle, RECT{63, 11, m_nWidth, 59}, DT_WORDBREAK);
        DrawTextIn(hDC, m_sBody, m_lfBody, m_crBody, RECT{65, 38, m_nWidth, 58},
                   DT_SINGLELINE | DT_VCENTER);
        if (bFadeStep && GetDeviceDisableCount() > 0) {
            LOGFONTW lfLink = MakeFont(L"Arial", 15, FW_NORMAL);
            lfLink.lfUnderline = 1;
            lfLink.lfPitchAndFamily = FF_SWISS;
            DrawTextIn(hDC, m_sLink, lfLink, TITLE_BLUE,
                       RECT{LINK_X, LINK_Y, m_nWidth - 10, LINK_Y + 20},
                       DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
        }
        return;
    }
    DrawKeyedBitmap(hDC, m_nIconId, 18, 14);
    DrawTextIn(hDC, m_sTitle, m_lfTitle, m_crTitle, RECT{38, 11, m_nWidth - 20, 45}, DT_WORDBREAK);
    SetDeviceListStr(m_sBody);
    DrawTextIn(hDC, m_sBody, m_lfBody, m_crBody, DeviceBodyRect(), DT_WORDBREAK);
}

void CBalloon2Dlg::ComposeNotice(bool bFadeStep) {
    if (GetSafeHwnd() == nullptr || m_bmpBack == nullptr) {
        return;
    }
    HDC hWndDC = GetDC(GetSafeHwnd());
    HDC hBackDC = CreateCompatibleDC(hWndDC);
    HGDIOBJ hOldBack = SelectObject(hBackDC, m_bmpBack);
    // Every step draws on a fresh copy of the background: texts drawn again and again over their
    // own edges would darken a little with each step.
    HBITMAP hCanvas = CreateCompatibleBitmap(hWndDC, m_nWidth, m_nHeight);
    HDC hCanvasDC = CreateCompatibleDC(hWndDC);
    HGDIOBJ hOldCanvas = SelectObject(hCanvasDC, hCanvas);
    // A notice grown for a long device list stretches its background to its height.
    StretchBlt(hCanvasDC, 0, 0, m_nWidth, m_nHeight, hBackDC, 0, 0, m_nWidth, m_nBackHeight,
               SRCCOPY);

    DrawTexts(hCanvasDC, bFadeStep);

    if (bFadeStep) {
        AlphaBlend(hWndDC, 0, 0, m_nWidth, m_nHeight, hCanvasDC, 0, 0, m_nWidth, m_nHeight,
                   m_blend);
    } else {
        BitBlt(hWndDC, 0, 0, m_nWidth, m_nHeight, hCanvasDC, 0, 0, SRCCOPY);
    }

    SelectObject(hCanvasDC, hOldCanvas);
    DeleteDC(hCanvasDC);
    DeleteObject(hCanvas);
    SelectObject(hBackDC, hOldBack);
    DeleteDC(hBackDC);
    ReleaseDC(GetSafeHwnd(), hWndDC);
}

void CBalloon2Dlg::OnTimer(UINT_PTR nId) {
    if (nId == TIMER_FADE) {
        if (s_nFadeCounter <= FADE_END) {
            m_nFadeAcc += 20;
            s_nFadeCounter += m_nFadeAcc / 100;
            m_blend.SourceConstantAlpha = static_cast<BYTE>(s_nFadeCounter + 10);
            ComposeNotice(true);
        } else {
            s_nFadeCounter = 0;
            const int nOff = GetDeviceDisableCount();
            // The drawn link text gets a clickable area over it; a battery notice with no device
            // off has none.
            if (m_nKind == 1 && nOff == 0) {
                PlaceLink(L"", 0, 0);
            } else {
                PlaceLink(L"", m_nWidth - 60, LINK_HEIGHT);
            }
            KillTimer(TIMER_FADE);
            SetTimer(TIMER_HIDE, HIDE_DELAY);
            m_bFadeComplete = true;
        }
    } else if (nId == TIMER_HIDE) {
        m_nFadeAcc = 0;
        KillTimer(TIMER_FADE);
        KillTimer(TIMER_HIDE);
        AnimateWindow(GetSafeHwnd(), FADE_OUT_TIME, AW_HIDE | AW_BLEND);
    }
    platform::ui::Dialog::OnTimer(nId);
}

BOOL CBalloon2Dlg::OnEraseBkgnd(HDC) {
    return TRUE;
}

void CBalloon2Dlg::OnMouseMove(UINT, POINT) {
    KillTimer(TIMER_HIDE);
    TRACKMOUSEEVENT track;
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = GetSafeHwnd();
    TrackMouseEvent(&track);
}

void CBalloon2Dlg::OnMouseLeave() {
    SetTimer(TIMER_HIDE, HIDE_DELAY);
}

LRESULT CBalloon2Dlg::OnHyperlinkClicked(WPARAM, LPARAM) {
    SetBalloonContent(m_nKind == 1 ? 0 : 1);
    DrawBalloon();
    InvalidateRect(nullptr, FALSE);
    return 0;
}

void CBalloon2Dlg::DoDataExchange(platform::ui::DataExchange* pDX) {
    platform::ui::Dialog::DoDataExchange(pDX);
    platform::ui::DDX_Control(pDX, LINK_ID, m_link);
}

BOOL CBalloon2Dlg::OnInitDialog() {
    platform::ui::Dialog::OnInitDialog();
    return TRUE;
}

void HideBalloon() {
    if (g_Balloon.GetSafeHwnd() == nullptr) {
        return;
    }
    g_Balloon.KillTimer(TIMER_FADE);
    g_Balloon.KillTimer(TIMER_HIDE);
    g_Balloon.ShowWindow(SW_HIDE);
}
