// The link: a label that notifies its parent of clicks and is drawn underlined.

#include <cwchar>

#include "PavraControls.h"
#include "platform/ui/system.h"
#include "platform/ui/window_functions.h"

using namespace platform;

CHyperLink::CHyperLink() {
    LOGFONTW lf;
    lf.lfHeight = 15;
    lf.lfWeight = FW_NORMAL;
    lf.lfUnderline = 1;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfPitchAndFamily = FF_SWISS;
    std::wcsncpy(lf.lfFaceName, L"Arial", LF_FACESIZE - 1);
    m_fontLink = CreateFontIndirectW(&lf);
    OnReflectCommand(STN_CLICKED, [this]() -> BOOL {
        Window* pParent = GetParent();
        if (pParent != nullptr)
            pParent->SendMessage(WM_HYPERLINK_CLICKED, static_cast<WPARAM>(GetDlgCtrlID()), 0);
        m_bVisited = 1;
        Invalidate(TRUE);
        return TRUE;
    });
}

CHyperLink::~CHyperLink() {
    DeleteObject(m_fontLink);
}

void CHyperLink::PreSubclassWindow() {
    ModifyStyle(0, SS_NOTIFY);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_fontLink), FALSE);
    // The hand is the system's own cursor: it is always there, so the pointer never vanishes
    // over the link.
    m_hCursor = LoadCursorW(nullptr, IDC_HAND);
}

BOOL CHyperLink::OnSetCursor(Window*, UINT, UINT) {
    ::platform::SetCursor(m_hCursor);
    return TRUE;
}

void CHyperLink::Redraw() {
    Invalidate(TRUE);
    UpdateWindow();
}

void CHyperLink::OnMouseMove(UINT, POINT point) {
    Default();
    if (m_bHover == 0) {
        m_bHover = 1;
        Redraw();
        SetCapture(GetSafeHwnd());
        return;
    }
    RECT rcClient;
    GetClientRect(&rcClient);
    const bool bInside = point.x >= rcClient.left && point.x < rcClient.right &&
                         point.y >= rcClient.top && point.y < rcClient.bottom;
    if (!bInside) {
        m_bHover = 0;
        ReleaseCapture();
        Redraw();
    }
}

void CHyperLink::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    try {
        RECT rcClient;
        GetClientRect(&rcClient);
        HGDIOBJ hOldFont = SelectObject(dc, m_fontLink);
        SetBkMode(dc, TRANSPARENT);
        // The colour of the state; the three colours are one, so the link looks the same in each.
        SetTextColor(dc, m_bVisited ? m_crVisited : m_bHover ? m_crHover : m_crNormal);
        DrawTextW(dc, m_strText.c_str(), -1, &rcClient, DT_SINGLELINE | DT_RIGHT);
        SelectObject(dc, hOldFont);
    } catch (...) {
    }
    EndPaint(GetSafeHwnd(), &ps);
}
