// The skin of the framed dialogs: the caption band, its text, the trademark and its ring.

#include <cwchar>

#include "FrameDlg.h"
#include "PavraUi.h"
#include "PavraUtils.h"

using namespace platform;

namespace {

constexpr UINT IDB_CAPTION_NARROW = 2157;
constexpr UINT IDB_CAPTION_WIDE = 2158;
constexpr UINT IDS_TRADEMARK = 114;
constexpr COLORREF COLOR_WHITE = 0xFFFFFF;
// The ring's box begins this far left of the trademark text.
constexpr LONG RING_OFFSET = 3;

LOGFONTW CaptionFont(LONG nHeight, LONG nWidth) {
    LOGFONTW lf;
    lf.lfHeight = nHeight;
    lf.lfWidth = nWidth;
    lf.lfWeight = FW_SEMIBOLD;
    std::wcsncpy(lf.lfFaceName, L"Verdana", LF_FACESIZE - 1);
    return lf;
}

// Where the blanks after the maker's name lie, in the coordinates of the caption's parent, as
// the caption's own font lays its text out in the control (left-aligned, or right-aligned with
// SS_RIGHT); false when the text has no such blanks or cannot be measured.
bool CaptionBlanks(CPavraStatic& caption, LONG* pLeft, LONG* pRight) {
    const std::wstring& sText = caption.GetText();
    const std::size_t nNameEnd = sText.find(L' ');
    const std::size_t nBlanksEnd = sText.find_first_not_of(L' ', nNameEnd);
    LOGFONTW lf;
    if (nNameEnd == std::wstring::npos || nBlanksEnd == std::wstring::npos ||
        caption.GetLogFont(&lf) == 0)
        return false;
    HDC dc = GetDC(caption.GetSafeHwnd());
    if (dc == nullptr)
        return false;
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOld = SelectObject(dc, hFont);
    SIZE name{}, spaced{}, whole{};
    const bool bMeasured =
        GetTextExtentPoint32W(dc, sText.c_str(), static_cast<int>(nNameEnd), &name) &&
        GetTextExtentPoint32W(dc, sText.c_str(), static_cast<int>(nBlanksEnd), &spaced) &&
        GetTextExtentPoint32W(dc, sText.c_str(), static_cast<int>(sText.size()), &whole);
    SelectObject(dc, hOld);
    DeleteObject(hFont);
    ReleaseDC(caption.GetSafeHwnd(), dc);
    if (!bMeasured)
        return false;
    RECT rc;
    caption.GetWindowRect(&rc);
    if (ui::Window* pParent = caption.GetParent()) {
        pParent->ScreenToClient(reinterpret_cast<POINT*>(&rc.left));
        pParent->ScreenToClient(reinterpret_cast<POINT*>(&rc.right));
    }
    const bool bRight = (caption.GetStyle() & SS_TYPEMASK) == SS_RIGHT;
    const LONG nTextLeft = bRight ? rc.right - whole.cx : rc.left;
    *pLeft = nTextLeft + name.cx;
    *pRight = nTextLeft + spaced.cx;
    return true;
}

}  // namespace

void CFrameDlg::CreateCaption(int nWidth) {
    const int nResId = GetCfgInt(CFG_KIND_INSTALL, g_szCfgFile, L"PavraCfg", L"ResID");
    std::wstring sText = nResId > 0 ? LoadResString(static_cast<UINT>(nResId)) : L"";
    if (sText == PRODUCT_CAPTION)
        sText = PRODUCT_CAPTION_SPACED;

    m_pCaption = std::make_unique<CPavraStatic>();
    m_pTrademark.reset();
    LOGFONTW lf;
    DWORD dwStyle = WS_VISIBLE;
    RECT rc;
    bool bWindow = true;
    if (nWidth > 500) {
        lf = CaptionFont(30, 12);
        m_nCaptionBitmap = IDB_CAPTION_WIDE;
        rc = g_bRTLEdition ? RECT{20, 12, 380, 47} : RECT{74, 12, 505, 47};
        if (g_bRTLEdition)
            dwStyle |= SS_RIGHT;
    } else if (nWidth > 200) {
        lf = CaptionFont(25, 0);
        m_nCaptionBitmap = IDB_CAPTION_NARROW;
        rc = g_bRTLEdition ? RECT{50, 12, 320, 47} : RECT{59, 12, 500, 47};
    } else {
        // No dialog is this narrow; the caption keeps its text and font but gets no window, so
        // it draws nothing and nothing is drawn over the band.
        lf = CaptionFont(18, 0);
        m_nCaptionBitmap = IDB_CAPTION_NARROW;
        bWindow = false;
    }
    if (bWindow)
        m_pCaption->Create(sText.c_str(), dwStyle, rc, this, IDC_FRAME_CAPTION);
    m_pCaption->SetTextColor(COLOR_WHITE);
    m_pCaption->SetLogFont(&lf);
    m_pCaption->SetText(sText);
    // The trademark belongs to the caption text, so a caption without a window has none.
    if (bWindow && sText == PRODUCT_CAPTION_SPACED)
        CreateTrademark(nWidth);
}

void CFrameDlg::CreateTrademark(int nWidth) {
    LONG nHeight = 0;
    if (nWidth > 500) {
        m_rcTrademark = RECT{137, 15, 152, 28};
        nHeight = 12;
    } else if (nWidth > 200) {
        m_rcTrademark = g_bRTLEdition ? RECT{115, 14, 130, 23} : RECT{115, 14, 130, 27};
        nHeight = g_bRTLEdition ? 9 : 13;
    } else {
        m_rcTrademark = RECT{80, 14, 95, 23};
        nHeight = 9;
    }
    // The mark and its ring go in the middle of the blanks after the maker's name, as the
    // caption's font lays them out, so that they never cover a letter of the name.
    LONG nBlankLeft = 0;
    LONG nBlankRight = 0;
    if (m_pCaption && CaptionBlanks(*m_pCaption, &nBlankLeft, &nBlankRight)) {
        const LONG nRing = m_rcTrademark.bottom - m_rcTrademark.top;
        const LONG nMark = m_rcTrademark.right - m_rcTrademark.left;
        m_rcTrademark.left = nBlankLeft + (nBlankRight - nBlankLeft - nRing) / 2 + RING_OFFSET;
        m_rcTrademark.right = m_rcTrademark.left + nMark;
    }
    m_nRingPenWidth = 1;
    const std::wstring sText = LoadResString(IDS_TRADEMARK);
    m_pTrademark = std::make_unique<CPavraStatic>();
    m_pTrademark->Create(sText.c_str(), WS_VISIBLE, m_rcTrademark, this, IDC_FRAME_CAPTION);
    m_pTrademark->SetTextColor(COLOR_WHITE);
    const LOGFONTW lf = CaptionFont(nHeight, 0);
    m_pTrademark->SetLogFont(&lf);
    m_pTrademark->SetText(sText);
}

int CFrameDlg::SetCaptionText(const std::wstring& sText) {
    if (!m_pCaption || m_pCaption->GetSafeHwnd() == nullptr)
        return 0;
    m_pCaption->SetText(sText);
    return 1;
}

int CFrameDlg::DrawFrame(HDC dc) {
    DrawBitmap(dc, m_nCaptionBitmap, 0, 0, 0, 0, 0);
    if (m_pCaption && m_pCaption->GetSafeHwnd() != nullptr &&
        m_pCaption->GetWindowText() == PRODUCT_CAPTION_SPACED)
        DrawTrademarkRing(dc, m_nRingPenWidth);
    return 1;
}

int CFrameDlg::DrawTrademarkRing(HDC dc, int nPenWidth) {
    HPEN hPen = CreatePen(PS_SOLID, nPenWidth, COLOR_WHITE);
    HGDIOBJ hOldPen = SelectObject(dc, hPen);
    const int nLeft = m_rcTrademark.left - RING_OFFSET;
    const int nTop = m_rcTrademark.top;
    const int nBottom = m_rcTrademark.bottom;
    const int nRight = nLeft + (nBottom - nTop);
    const int nCenterX = (nLeft + nRight) / 2;
    const int nCenterY = (nTop + nBottom) / 2;
    Arc(dc, nLeft, nTop, nRight, nBottom, nCenterX, nCenterY, nCenterX, nCenterY);
    SelectObject(dc, hOldPen);
    DeleteObject(hPen);
    return 1;
}

int CFrameDlg::DrawBitmap(HDC dc, UINT nId, int bTransparent, int x, int y, int nSrcX, int nSrcY) {
    HBITMAP hBitmap = LoadResBitmap(nId);
    if (hBitmap == nullptr) {
        WriteDebugLog(L"\n error load bmp %d \n", static_cast<int>(GetLastError()));
        return 0;
    }
    BITMAP bm;
    GetObjectW(hBitmap, sizeof(bm), &bm);
    HDC hMem = CreateCompatibleDC(dc);
    HGDIOBJ hOld = SelectObject(hMem, hBitmap);
    if (bTransparent == 1)
        TransparentBlt(dc, x, y, bm.bmWidth, bm.bmHeight, hMem, nSrcX, nSrcY, bm.bmWidth,
                       bm.bmHeight, 0xFF00FF);
    else
        BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, hMem, nSrcX, nSrcY, SRCCOPY);
    SelectObject(hMem, hOld);
    DeleteDC(hMem);
    DeleteObject(hBitmap);
    return 1;
}
