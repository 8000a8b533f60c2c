/*
 * Draws the wizard's header band and the pieces it is made of: it loads resource bitmaps and
 * copies them into a device context, and draws single lines of text in Tahoma fonts built per
 * call. DrawWizardHeaderBand copies the band bitmap first, then puts the title and subtitle over
 * it in white with a transparent background. Each font, memory DC and bitmap created here is
 * selected out and deleted before the function returns.
 */
#include "WizardHeader.h"

#include <cwchar>

#include "PavraUi.h"
#include "PavraUtils.h"

using namespace platform;

namespace {

constexpr COLORREF COLOR_WHITE = 0xFFFFFF;

}  // namespace

LOGFONTW TahomaFont(LONG nHeight, LONG nWidth, LONG nWeight) {
    LOGFONTW lf;
    lf.lfHeight = nHeight;
    lf.lfWidth = nWidth;
    lf.lfWeight = nWeight;
    std::wcsncpy(lf.lfFaceName, L"Tahoma", LF_FACESIZE - 1);
    return lf;
}

void DrawSingleLine(HDC dc, const std::wstring& sText, RECT rc, const LOGFONTW& lf) {
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOld = SelectObject(dc, hFont);
    // A length of -1 makes DrawTextW read up to the string's terminating null.
    DrawTextW(dc, sText.c_str(), -1, &rc, DT_SINGLELINE | DT_VCENTER);
    // The old font goes back into the DC before the new one is deleted, so the deleted font is no
    // longer selected.
    SelectObject(dc, hOld);
    DeleteObject(hFont);
}

bool CopyBitmap(HDC dc, UINT nId, int x, int y, bool bSquare) {
    HBITMAP hBitmap = LoadResBitmap(nId);
    if (hBitmap == nullptr) {
        WriteDebugLog(L"\n error load bmp %d \n", static_cast<int>(GetLastError()));
        return false;
    }
    BITMAP bm;
    GetObjectW(hBitmap, sizeof(bm), &bm);
    HDC hMem = CreateCompatibleDC(dc);
    HGDIOBJ hOld = SelectObject(hMem, hBitmap);
    // With bSquare the height is taken from the width: a 32 x 64 bitmap copies only its top 32 x
    // 32.
    BitBlt(dc, x, y, bm.bmWidth, bSquare ? bm.bmWidth : bm.bmHeight, hMem, 0, 0, SRCCOPY);
    SelectObject(hMem, hOld);
    DeleteDC(hMem);
    DeleteObject(hBitmap);
    return true;
}

void DrawWizardHeaderBand(HDC dc, UINT nBitmap, const std::wstring& sTitle,
                          const std::wstring& sSubtitle) {
    if (!CopyBitmap(dc, nBitmap, 0, 0, false))
        return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, COLOR_WHITE);
    DrawSingleLine(dc, sTitle, RECT{15, 5, 440, 25}, TahomaFont(18, 0, FW_BOLD));
    // The subtitle's box starts at 20, inside the title's 5 to 25. Centred vertically, the title
    // line sits around y 15 and the subtitle around y 35.
    DrawSingleLine(dc, sSubtitle, RECT{15, 20, 440, 50}, TahomaFont(14, 0, FW_NORMAL));
}
