// The bar of the scheme dialogs, or in text mode a single line of text.

#include <algorithm>
#include <cwchar>

#include "PavraControls.h"
#include "PavraUi.h"

using namespace platform;

namespace {

// Paints either a framed bar, filled from the left by a resource bitmap in proportion to
// m_nPercent, or a single line of text on m_crBack. OnPaint picks the path by m_bShowBar, and
// SetText clears that flag. The bar bitmap is loaded on the first bar paint, kept in m_bitmap for
// later paints and freed in the destructor.
constexpr UINT IDB_BAR = 2175;
constexpr int BAR_HEIGHT = 10;

void FrameWith(HDC dc, const RECT& rc, COLORREF color) {
    HBRUSH hBrush = CreateSolidBrush(color);
    FrameRect(dc, &rc, hBrush);
    DeleteObject(hBrush);
}

}  // namespace

CMyProgress::CMyProgress() = default;

CMyProgress::~CMyProgress() {
    if (m_bitmap != nullptr)
        DeleteObject(m_bitmap);
}

void CMyProgress::SetText(const std::wstring& sText) {
    // Nothing is invalidated here, so the text shows only at the next paint.
    m_bShowBar = 0;
    m_strText = sText;
}

void CMyProgress::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    RECT rcClient;
    GetClientRect(&rcClient);
    if (m_bShowBar != 0)
        PaintBar(dc, rcClient);
    else
        PaintText(dc, rcClient);
    EndPaint(GetSafeHwnd(), &ps);
}

void CMyProgress::PaintBar(HDC dc, const RECT& rcClient) {
    if (m_bitmap == nullptr)
        m_bitmap = LoadResBitmap(IDB_BAR);
    BITMAP bm;
    if (m_bitmap != nullptr)
        GetObjectW(m_bitmap, sizeof(bm), &bm);
    else
        bm.bmWidth = bm.bmHeight = 0;
    RECT rcBar = rcClient;
    // The frame is as tall as the bitmap, not the client; with no bitmap its height is zero.
    rcBar.bottom = bm.bmHeight;
    HBRUSH hWhite = CreateSolidBrush(0xFFFFFF);
    FillRect(dc, &rcBar, hWhite);
    DeleteObject(hWhite);
    FrameWith(dc, rcBar, 0x8E9F8E);
    const RECT rcInner{rcBar.left + 1, rcBar.top + 1, rcBar.right - 1, rcBar.bottom - 1};
    FrameWith(dc, rcInner, 0xD5D5D5);
    if (m_bitmap == nullptr)
        return;
    // The owner may compute a percent outside the bar; the bar never runs past its frame.
    const int nPercent = std::clamp(m_nPercent, 0, 100);
    // The two frame pixels are left out of the width; e.g. a client 202 wide at 50 percent gives
    // 100 pixels, and 0 percent draws nothing.
    const int nWidth = static_cast<int>((rcClient.right - 2) * static_cast<double>(nPercent) / 100);
    if (nWidth <= 0)
        return;
    HDC hMem = CreateCompatibleDC(dc);
    HGDIOBJ hOld = SelectObject(hMem, m_bitmap);
    // The bitmap is stretched into a strip of fixed height 10, one pixel inside the outer frame,
    // whatever its own size.
    StretchBlt(dc, 1, 1, nWidth, BAR_HEIGHT, hMem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    SelectObject(hMem, hOld);
    DeleteDC(hMem);
}

void CMyProgress::PaintText(HDC dc, const RECT& rcClient) {
    LOGFONTW lf;
    lf.lfHeight = 13;
    lf.lfWidth = 5;
    lf.lfWeight = FW_NORMAL;
    std::wcsncpy(lf.lfFaceName, L"Tahoma", LF_FACESIZE - 1);
    // The font is made and deleted again on every text paint.
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOldFont = SelectObject(dc, hFont);
    HBRUSH hBack = CreateSolidBrush(m_crBack);
    FillRect(dc, &rcClient, hBack);
    DeleteObject(hBack);
    SetBkMode(dc, TRANSPARENT);
    RECT rcText = rcClient;
    DrawTextW(dc, m_strText.c_str(), -1, &rcText, DT_SINGLELINE | DT_LEFT | DT_TOP);
    SelectObject(dc, hOldFont);
    DeleteObject(hFont);
}
