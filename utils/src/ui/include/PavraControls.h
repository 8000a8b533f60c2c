// The owner-drawn controls of the tray application's dialogs: labels drawn in a chosen font and
// colours, a link that reports clicks to its parent, a bitmap button with three pictures, a list
// of scheme pictures with a highlighted choice, and the hand-drawn bars of the scheme dialogs.
// Each lives on the thread of the dialog that owns it; nothing in them is shared between threads.
#pragma once

#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/drawing.h"
#include "platform/ui/image_list.h"

// Sent (not posted) by a CHyperLink to its parent when the link is clicked: wParam the link's
// control id, lParam 0.
constexpr platform::UINT WM_HYPERLINK_CLICKED = platform::WM_USER + 0x65;

// A label: its text drawn with its own font and colours, on its own background or, until
// SetBkColor, on whatever its parent painted beneath it.
class CPavraStatic : public platform::ui::Static {
  public:
    CPavraStatic();
    ~CPavraStatic() override;

    // Each answers nonzero on success.
    virtual int GetLogFont(platform::LOGFONTW* pOut);
    // Makes the drawing font anew from lf; no repaint.
    virtual int SetLogFont(const platform::LOGFONTW* lf);
    // The font dialog, started from the current font: on OK the chosen font is applied and the
    // control repainted (TRUE); otherwise FALSE and nothing changes.
    virtual int ChooseFont();
    // Stores the text and repaints the whole control.
    virtual int SetText(const std::wstring& sText);
    // Colours take effect at the next painting.
    virtual int SetTextColor(platform::COLORREF crText);
    virtual int SetBkColor(platform::COLORREF crBack);

    const std::wstring& GetText() const { return m_strText; }

  protected:
    void OnPaint() override;

  private:
    platform::UINT TextFormat() const;

    int m_bTransparent = 1;
    platform::HFONT m_font = nullptr;
    platform::COLORREF m_crBack = 0xFFFFFF;
    platform::COLORREF m_crText = 0;
    std::wstring m_strText;
};

// An underlined link text, right-aligned on one line. Every click tells the parent
// (WM_HYPERLINK_CLICKED); from the first click on it shows as visited.
class CHyperLink : public platform::ui::Static {
  public:
    CHyperLink();
    ~CHyperLink() override;

    // Stores the link text; no repaint.
    void SetText(const std::wstring& sText) { m_strText = sText; }
    bool IsVisited() const { return m_bVisited != 0; }
    bool IsHovering() const { return m_bHover != 0; }
    platform::HCURSOR LinkCursor() const { return m_hCursor; }

  protected:
    void PreSubclassWindow() override;
    platform::BOOL OnSetCursor(Window* pWnd, platform::UINT nHitTest,
                               platform::UINT message) override;
    void OnMouseMove(platform::UINT nFlags, platform::POINT point) override;
    void OnPaint() override;

  private:
    void Redraw();

    platform::HFONT m_fontLink = nullptr;
    platform::HCURSOR m_hCursor = nullptr;
    unsigned char m_bHover = 0;
    unsigned char m_bVisited = 0;
    std::wstring m_strText;
    platform::COLORREF m_crHover = 0xBE5014;
    platform::COLORREF m_crNormal = 0xBE5014;
    platform::COLORREF m_crVisited = 0xBE5014;
};

// A push button drawn as one of three bitmaps of the resource library: normal, pressed, and
// while the pointer is over it. A click reaches the parent as WM_COMMAND (control id, 0).
class CIconButton : public platform::ui::Button {
  public:
    CIconButton();

    platform::UINT m_nBmpNormal = 0;
    platform::UINT m_nBmpPressed = 0;
    platform::UINT m_nBmpHover = 0;

    // 0 normal, 1 pressed, 2 hover.
    int State() const { return m_nState; }

  protected:
    void PreSubclassWindow() override;
    void DrawItem(platform::DRAWITEMSTRUCT* pDraw) override;
    void OnMouseMove(platform::UINT nFlags, platform::POINT point) override;
    void OnLButtonDown(platform::UINT nFlags, platform::POINT point) override;
    void OnLButtonUp(platform::UINT nFlags, platform::POINT point) override;
    void OnMouseLeave() override;

  private:
    void SetState(int nState);

    int m_nState = 0;
};

// The scheme pictures 2143 + n in an icon view, the chosen one shown as its highlighted picture
// 2228 + n. The owner reads m_nSelected as the chosen icon number.
class CPavraListCtrl : public platform::ui::ListCtrl {
  public:
    CPavraListCtrl();
    ~CPavraListCtrl() override;

    // Fills the list with count pictures and highlights `selected` (none when it is not one of
    // them, 0 to count - 1).
    void InitIcons(int nCount, int nSelected);
    // Shows picture nOld normally again and highlights nNew; a number that is not one of the
    // list's pictures (-1, or beyond the count) is left alone.
    void SelectIcon(int nOld, int nNew);

    platform::HIMAGELIST m_imageList = nullptr;
    int m_nIconCount = 0;
    int m_nSelected = -1;

  private:
    bool IsIconNumber(int n) const;
    platform::BOOL OnNMClick(platform::NMHDR* pHeader, platform::LRESULT* pResult);
};

// A bar drawn from bitmap 2175, m_nPercent of the width filled; after SetText it shows that text
// on m_crBack instead, until the object is made anew. The owner writes the public fields and
// repaints.
class CMyProgress : public platform::ui::Static {
  public:
    CMyProgress();
    ~CMyProgress() override;

    void SetText(const std::wstring& sText);

    platform::HBITMAP m_bitmap = nullptr;
    int m_nRangeMax = 0;  // kept for the owner; the painting does not read it
    int m_nRangeMin = 0;
    int m_bShowBar = 1;
    std::wstring m_strText;
    platform::COLORREF m_crBack = 0xFFFFFF;
    int m_nPercent = 0;

  protected:
    void OnPaint() override;

  private:
    void PaintBar(platform::HDC dc, const platform::RECT& client);
    void PaintText(platform::HDC dc, const platform::RECT& client);
};
