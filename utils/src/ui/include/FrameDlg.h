// CFrameDlg: the skinned base of the tray application's framed dialogs. It gives them the caption
// band with its white caption text (and, for the product name, the trademark with its ring), the
// scheme model that the scheme dialogs show (the shown items, their captions, their support for
// mains and battery power, the effects with their weights per item) and a fixed set of hooks that
// each derived dialog overrides to load its data and lay itself out. The hooks are virtual and
// called through the object, so a derived dialog's override takes effect in the base's own calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PavraControls.h"
#include "PavraScheme.h"
#include "platform/ui/dialog.h"
#include "platform/ui/drawing.h"

// The caption text that gets the trademark, as the resource library has it and as the caption
// shows it (with room for the trademark after the maker's name).
inline constexpr wchar_t PRODUCT_CAPTION[] = L"Tavrin Power Manager";
inline constexpr wchar_t PRODUCT_CAPTION_SPACED[] = L"Tavrin   Power Manager";
// The control id of the caption and of the trademark text.
constexpr platform::UINT IDC_FRAME_CAPTION = 2012;

// A metric bar's percent: (sum - min) / (max - min) x 100 in double precision, truncated towards
// zero. An empty range (max equal to min: no item weighted, or no option counts read) gives 0.
int MetricBarPercent(int nSum, int nMax, int nMin);

class CFrameDlg : public platform::ui::Dialog {
  public:
    explicit CFrameDlg(platform::UINT nTemplateId);
    ~CFrameDlg() override;

    // --- the hooks, in their fixed order -----------------------------------------------------
    // The client scheme wrapper, the connection when there is none yet, the start flag, then
    // the four loaders in order.
    virtual void Init();
    virtual void LoadSchemeItems();
    virtual void LoadSupportStatus();
    // A negative [NormalSettings] Number (the effects file missing) leaves no effects.
    virtual void LoadEffects();
    // Chooses the caption bitmap and makes the caption text for a dialog of that width; no
    // caption window for a width of 200 or less.
    virtual void CreateCaption(int nWidth);
    virtual void CreateTrademark(int nWidth);
    virtual void LoadEffectWeights();
    // The range of the effect's weighted sum of levels for the power source (bAC 1 mains, else
    // battery). An effect index outside the table logs "Wrong effect index.\n" and leaves both
    // outputs unchanged.
    virtual void GetEffectRange(int bAC, int nEffect, int* pMax, int* pMin);
    virtual int GetIconCount();
    virtual int GetSchemeIconNum(int nScheme);
    virtual int GetSchemeIfDefault(int nScheme);
    virtual int CountDevicesOff(int nScheme, int bAC);
    virtual int CountDeviceItems();
    virtual int CountShownItems();
    // The record's value of shown item nItem for the power source; 0 for an unknown name.
    virtual int GetItemValue(int nItem, int bAC, const PWRSCHEMEREC& rec);
    virtual int SetItemValue(int nItem, int bAC, int nValue, PWRSCHEMEREC& rec);
    // c x ceil(a / b) for positive a and b.
    virtual int RoundUpToMultiple(int a, int b, int c);
    // 1 when the caption window exists and got the text, else 0.
    virtual int SetCaptionText(const std::wstring& sText);
    virtual int SetCaptionHeight(int nWidth);
    virtual void LayoutDialog();
    virtual int DrawFrame(platform::HDC dc);
    virtual int DrawTrademarkRing(platform::HDC dc, int nPenWidth);
    // Bitmap nId of the resource library at (x, y) from (nSrcX, nSrcY) in its own size; with
    // bTransparent 1 its magenta pixels are left out. 0 when it cannot be loaded.
    virtual int DrawBitmap(platform::HDC dc, platform::UINT nId, int bTransparent, int x, int y,
                           int nSrcX, int nSrcY);
    virtual int InitDialogData();
    // The dialog's own scheme icon number, which its scheme pages change (the icon picker, the
    // defaults of the battery page). Only the scheme edit dialog keeps one; the base ignores it.
    virtual void SetHostIconNum(int nIconNum);

    // --- the model and the skin ----------------------------------------------------------------
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nCaptionHeight = 70;
    int m_nBandHeight[4] = {};
    std::unique_ptr<CSchemeEx> m_pScheme;
    std::vector<std::wstring> m_pItemNames;
    std::vector<std::wstring> m_pItemCaptions;
    std::vector<std::wstring> m_pEffectNames;
    std::vector<int> m_pSupportAC;
    std::vector<int> m_pSupportDC;
    std::vector<std::vector<int>> m_ppEffectWeight;  // [effect][item]
    int m_nItemCount = 0;
    int m_nEffectCount = 0;
    int m_nSchemeID = 0;
    platform::UINT m_nCaptionBitmap = 0;
    std::unique_ptr<CPavraStatic> m_pCaption;
    std::unique_ptr<CPavraStatic> m_pTrademark;
    platform::RECT m_rcTrademark;
    int m_nRingPenWidth = 1;
    platform::LOGFONTW m_lfTitle;
    platform::LOGFONTW m_lfBody;

  protected:
    // Only validates: each skinned dialog paints in its own handler through DrawFrame.
    void OnPaint() override;

  private:
    // The wrapper of Init, made on first use by dialogs that do not run Init.
    CSchemeEx& Scheme();
};
