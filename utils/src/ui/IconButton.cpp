// The bitmap button: owner-drawn from one of its three pictures by its state.

#include "PavraControls.h"
#include "PavraUi.h"
#include "platform/ui/window_functions.h"

using namespace platform;

// Draws a button as one of three resource bitmaps, picked by a state number: 1 pressed, 2 hover,
// and 0 or any other value normal. The mouse handlers move the state from 0 to 2 when the pointer
// enters, from 2 to 1 on press, from 1 back to 2 on release, and from 1 or 2 to 0 on leave. Each
// change goes through SetState, which repaints, and owner-draw painting then runs DrawItem with
// the new state.
CIconButton::CIconButton() {
    // The parent hears of a click as a plain command, without the button's handle.
    OnReflectCommand(BN_CLICKED, [this]() -> BOOL {
        Window* pParent = GetParent();
        if (pParent != nullptr)
            pParent->SendMessage(WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID()), 0);
        return TRUE;
    });
}

void CIconButton::PreSubclassWindow() {
    // Owner-draw style replaces whatever button type was set, so that painting is routed to
    // DrawItem; the frame-changed flag applies the new style at once.
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW, SWP_FRAMECHANGED);
}

void CIconButton::SetState(int nState) {
    m_nState = nState;
    Invalidate(TRUE);
}

void CIconButton::DrawItem(DRAWITEMSTRUCT* pDraw) {
    const UINT nId = m_nState == 1 ? m_nBmpPressed : m_nState == 2 ? m_nBmpHover : m_nBmpNormal;
    RECT rcClient;
    GetClientRect(&rcClient);
    // The whole client is filled with the key colour first, so a missing bitmap leaves only that
    // fill and a smaller bitmap is ringed by it.
    HBRUSH hKey = CreateSolidBrush(0xFF00FF);
    FillRect(pDraw->hDC, &rcClient, hKey);
    DeleteObject(hKey);
    HBITMAP hBitmap = LoadResBitmap(nId);
    if (hBitmap == nullptr)
        return;
    BITMAP bm;
    GetObjectW(hBitmap, sizeof(bm), &bm);
    HDC hMem = CreateCompatibleDC(pDraw->hDC);
    HGDIOBJ hOld = SelectObject(hMem, hBitmap);
    // Centred by halving the spare room, e.g. a client 40 wide with a 32-wide bitmap starts at x
    // 4.
    BitBlt(pDraw->hDC, (rcClient.right - bm.bmWidth) / 2, (rcClient.bottom - bm.bmHeight) / 2,
           bm.bmWidth, bm.bmHeight, hMem, 0, 0, SRCCOPY);
    SelectObject(hMem, hOld);
    DeleteDC(hMem);
    DeleteObject(hBitmap);
}

void CIconButton::OnMouseMove(UINT, POINT) {
    if (m_nState == 0) {
        SetState(2);
        // A leave notification is asked for only on entering hover, so OnMouseLeave can reset the
        // state.
        TRACKMOUSEEVENT track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = GetSafeHwnd();
        TrackMouseEvent(&track);
    }
    Default();
}

void CIconButton::OnLButtonDown(UINT, POINT) {
    if (m_nState == 2)
        SetState(1);
    Default();
}

void CIconButton::OnLButtonUp(UINT, POINT) {
    if (m_nState == 1)
        SetState(2);
    Default();
}

void CIconButton::OnMouseLeave() {
    if (m_nState == 1 || m_nState == 2)
        SetState(0);
}
