// The label: its own font, colours and text, drawn in its own paint handler.

#include <cwchar>

#include "PavraControls.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/window_functions.h"

using namespace platform;

namespace {

LOGFONTW DefaultLabelFont() {
    LOGFONTW lf;
    lf.lfHeight = 13;
    lf.lfWeight = FW_NORMAL;
    std::wcsncpy(lf.lfFaceName, L"Tahoma", LF_FACESIZE - 1);
    return lf;
}

}  // namespace

CPavraStatic::CPavraStatic() {
    const LOGFONTW lf = DefaultLabelFont();
    m_font = CreateFontIndirectW(&lf);
}

CPavraStatic::~CPavraStatic() {
    DeleteObject(m_font);
}

int CPavraStatic::GetLogFont(LOGFONTW* pOut) {
    if (pOut == nullptr)
        return 0;
    return GetObjectW(m_font, sizeof(LOGFONTW), pOut) == sizeof(LOGFONTW) ? 1 : 0;
}

int CPavraStatic::SetLogFont(const LOGFONTW* lf) {
    if (lf == nullptr)
        return 0;
    DeleteObject(m_font);
    m_font = CreateFontIndirectW(lf);
    return m_font != nullptr ? 1 : 0;
}

int CPavraStatic::ChooseFont() {
    LOGFONTW lf;
    GetLogFont(&lf);
    CHOOSEFONTW cf;
    cf.hwndOwner = GetSafeHwnd();
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT;
    if (!ChooseFontW(&cf))
        return FALSE;
    SetLogFont(&lf);
    Invalidate(TRUE);
    return TRUE;
}

int CPavraStatic::SetText(const std::wstring& sText) {
    m_strText = sText;
    // A label that has no window yet shows the text when it is made.
    if (GetSafeHwnd() != nullptr)
        Invalidate(TRUE);
    return 1;
}

int CPavraStatic::SetTextColor(COLORREF crText) {
    m_crText = crText;
    return 1;
}

int CPavraStatic::SetBkColor(COLORREF crBack) {
    m_crBack = crBack;
    m_bTransparent = 0;
    return 1;
}

UINT CPavraStatic::TextFormat() const {
    const DWORD dwStyle = GetStyle();
    UINT nFormat = 0;
    if ((dwStyle & SS_TYPEMASK) == SS_CENTER)
        nFormat |= DT_CENTER;
    else if ((dwStyle & SS_TYPEMASK) == SS_RIGHT)
        nFormat |= DT_RIGHT;
    if (dwStyle & SS_NOPREFIX)
        nFormat |= DT_NOPREFIX;
    if (dwStyle & (SS_ENDELLIPSIS | SS_PATHELLIPSIS)) {
        nFormat |= DT_WORD_ELLIPSIS;
        if (dwStyle & SS_ENDELLIPSIS)
            nFormat |= DT_END_ELLIPSIS;
        if (dwStyle & SS_PATHELLIPSIS)
            nFormat |= DT_PATH_ELLIPSIS;
    }
    // Labels that are one line by their type (simple, no word wrap, centred image) or cut with
    // an ellipsis do not wrap.
    if ((dwStyle & 0xC20C) == 0)
        nFormat |= DT_WORDBREAK;
    return nFormat;
}

void CPavraStatic::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    // A failed paint must never take the dialog down: that pass stays unpainted.
    try {
        RECT rcClient;
        GetClientRect(&rcClient);
        if (m_bTransparent == 0) {
            HBRUSH hBrush = CreateSolidBrush(m_crBack);
            FillRect(dc, &rcClient, hBrush);
            DeleteObject(hBrush);
        }
        HGDIOBJ hOldFont = SelectObject(dc, m_font);
        SetBkMode(dc, TRANSPARENT);
        ::platform::SetTextColor(dc, m_crText);
        DrawTextW(dc, m_strText.c_str(), -1, &rcClient, TextFormat());
        SelectObject(dc, hOldFont);
    } catch (...) {
    }
    EndPaint(GetSafeHwnd(), &ps);
}
