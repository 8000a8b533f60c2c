// The scheme main dialog: its layout, the shown scheme's values and bars, the buttons that act on
// the selected scheme, and the painting of its panel.

#include "SchemeMainDlg.h"

#include <algorithm>
#include <cwchar>

#include "BatteryStatusDlg.h"
#include "DeviceShowDlg.h"
#include "MessageDlgs.h"
#include "PavraGlobals.h"
#include "PavraUi.h"
#include "PavraUtils.h"
#include "SchemeEditDlg.h"
#include "SchemeNewWizard.h"
#include "SchemeOptionDlg.h"
#include "TrayDialogs.h"
#include "mirel/pm.h"
#include "platform/ui/drawing.h"
#include "platform/ui/locale.h"
#include "platform/ui/resources.h"
#include "platform/ui/system.h"
#include "platform/ui/window_functions.h"

using namespace platform;

namespace {

// Ids from 3000 up are bases: row i gets base + i. Each series therefore has room for 200 rows
// before its ids run into the next base.
constexpr UINT IDD_SCHEME_MAIN = 132;
constexpr int IDC_SCHEME_LABEL = 2000;
constexpr int IDC_SCHEME_COMBO = 2001;
constexpr int IDC_NEW = 2002;
constexpr int IDC_EDIT = 2003;
constexpr int IDC_DELETE = 2004;
constexpr int IDC_APPLY = 2005;
constexpr int IDC_OPTIONS = 2006;
constexpr int IDC_HELP_BUTTON = 2007;
constexpr int IDC_EFFECT_TITLE = 2008;
constexpr int IDC_DC_TITLE = 2009;
constexpr int IDC_AC_TITLE = 2010;
constexpr int IDC_ITEM_TITLE = 2011;
constexpr int IDC_ABOUT = 2031;
constexpr UINT IDC_EFFECT_LABEL_FIRST = 3000;
constexpr UINT IDC_BAR_DC_FIRST = 3200;
constexpr UINT IDC_BAR_AC_FIRST = 3400;
constexpr UINT IDC_ITEM_LABEL_FIRST = 3600;
constexpr UINT IDC_VALUE_AC_FIRST = 3800;
constexpr UINT IDC_VALUE_DC_FIRST = 4000;
constexpr UINT ID_HELP_COMMAND = 0xE146;

constexpr UINT IDI_DIALOG = 2222;
constexpr UINT IDB_BATTERY_COLUMN = 2190;
constexpr UINT IDB_MAINS_COLUMN = 2189;

constexpr UINT IDS_TITLE = 112;
constexpr UINT IDS_SCHEME_LABEL = 102;
constexpr UINT IDS_EFFECT_TITLE = 103;
constexpr UINT IDS_BATTERY = 104;
constexpr UINT IDS_MAINS = 105;
constexpr UINT IDS_ITEM_TITLE = 109;
constexpr UINT IDS_UNLIMITED = 130;
constexpr UINT IDS_BATTERY_LIFE = 145;
constexpr UINT IDS_EDIT = 469;
constexpr UINT IDS_NEW = 470;
constexpr UINT IDS_DELETE = 471;
constexpr UINT IDS_APPLY = 423;
constexpr UINT IDS_OK = 424;
constexpr UINT IDS_CANCEL = 404;
constexpr UINT IDS_TIP_HELP = 405;
constexpr UINT IDS_TIP_OPTIONS = 142;
constexpr UINT IDS_TIP_ABOUT = 131;
constexpr UINT IDS_ACCESS_DENIED = 416;
constexpr UINT IDS_DELETE_ACTIVE = 418;
constexpr UINT IDS_DELETE_QUESTION = 419;
constexpr UINT IDS_DELETED = 420;
constexpr UINT IDS_NOT_DELETED = 421;
constexpr UINT IDS_TOO_MANY = 422;
constexpr UINT IDS_CLOSE_POWER_OPTIONS = 491;

constexpr int DIALOG_WIDTH = 566;
// COLORREF values are in 0x00BBGGRR byte order.
constexpr COLORREF COLOR_TITLE = 0xAF5620;
constexpr COLORREF COLOR_PANEL = 0xEDF5F4;
constexpr COLORREF COLOR_PANEL_FRAME = 0xD2D8DA;
constexpr COLORREF COLOR_DASH = 0xDFE7E6;
// LayoutSchemeRow sizes and places its buttons differently for this user language id.
constexpr WORD LANG_KOREAN_USER = 0x0412;

// The operating system's own power options, while which no scheme may be deleted.
constexpr wchar_t POWER_OPTIONS_TITLE[] = L"Power Options Properties";

// Holds the window of the main dialog while it exists. OnInitDialog sets it, OnDestroy and the
// destructor clear it, and GetOpenSchemeMainDialog returns it.
HWND g_hOpenMainDlg = nullptr;

// A 13-pixel normal-weight Verdana, used for the battery and mains column titles. Only these three
// fields are set.
LOGFONTW ColumnFont() {
    LOGFONTW lf;
    lf.lfHeight = 13;
    lf.lfWeight = FW_NORMAL;
    std::wcsncpy(lf.lfFaceName, L"Verdana", LF_FACESIZE - 1);
    return lf;
}

// Creates a visible child static, then applies the font and the text. The returned pointer owns
// the control, so it lives as long as the vector it is pushed into.
std::unique_ptr<CPavraStatic> MakeLabel(ui::Window* pParent, const std::wstring& sText,
                                        const RECT& rc, UINT nId, const LOGFONTW& lf) {
    auto pLabel = std::make_unique<CPavraStatic>();
    pLabel->Create(sText.c_str(), WS_VISIBLE, rc, pParent, nId);
    pLabel->SetLogFont(&lf);
    pLabel->SetText(sText);
    return pLabel;
}

// Creates a visible bar whose background matches the panel colour that OnPaint fills behind it.
std::unique_ptr<CMyProgress> MakeBar(ui::Window* pParent, const RECT& rc, UINT nId) {
    auto pBar = std::make_unique<CMyProgress>();
    pBar->Create(L"", WS_VISIBLE, rc, pParent, nId);
    pBar->m_crBack = COLOR_PANEL;
    return pBar;
}

}  // namespace

// Options and About each run their own modal dialog owned by this one. OK goes to OnOkClicked
// rather than straight to the base class, and WM_SHOWMAINDLG re-centres the window as topmost.
CSchemeMainDlg::CSchemeMainDlg() : CFrameDlg(IDD_SCHEME_MAIN) {
    m_hIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_DIALOG));
    OnControl(IDC_SCHEME_COMBO, CBN_SELCHANGE, [this] { OnSchemeSelChange(); });
    OnCommandId(IDC_NEW, [this] { OnNewScheme(); });
    OnCommandId(IDC_EDIT, [this] { OnEditScheme(); });
    OnCommandId(IDC_DELETE, [this] { OnDeleteScheme(); });
    OnCommandId(IDC_APPLY, [this] { OnApplyScheme(); });
    OnCommandId(IDC_OPTIONS, [this] {
        CSchemeOptionDlg dlg;
        dlg.SetOwner(this);
        dlg.DoModal();
    });
    OnCommandId(IDC_ABOUT, [this] {
        CAboutDlg dlg;
        dlg.SetOwner(this);
        dlg.DoModal();
    });
    OnCommandId(IDOK, [this] { OnOkClicked(); });
    OnCommandId(ID_HELP_COMMAND, [] { OpenHelpFile(); });
    OnMessage(WM_SHOWMAINDLG, [this](WPARAM, LPARAM) -> LRESULT {
        OnShowMainDlg();
        return 0;
    });
}

CSchemeMainDlg::~CSchemeMainDlg() {
    // The handle is cleared only if it still names this window.
    if (g_hOpenMainDlg != nullptr && g_hOpenMainDlg == GetSafeHwnd())
        g_hOpenMainDlg = nullptr;
}

// Copies at most the buffer size less one and always writes the terminator. With an 80-character
// buffer, a 100-character text keeps 79.
void CopyToolTipText(const std::wstring& sText, ui::NMTTDISPINFOW& info) {
    const std::size_t nCopy = std::min(sText.size(), std::size(info.szText) - 1);
    sText.copy(info.szText, nCopy);
    info.szText[nCopy] = L'\0';
}

// Null while no main dialog window exists.
HWND GetOpenSchemeMainDialog() {
    return g_hOpenMainDlg;
}

void CSchemeMainDlg::DoDataExchange(ui::DataExchange* pDX) {
    CFrameDlg::DoDataExchange(pDX);
    ui::DDX_Control(pDX, IDC_SCHEME_LABEL, m_stSchemeLabel);
    ui::DDX_Control(pDX, IDC_SCHEME_COMBO, m_cbScheme);
    ui::DDX_Control(pDX, IDC_OPTIONS, m_btnOptions);
    ui::DDX_Control(pDX, IDC_HELP_BUTTON, m_btnHelp);
    ui::DDX_Control(pDX, IDC_EFFECT_TITLE, m_stEffectTitle);
    ui::DDX_Control(pDX, IDC_DC_TITLE, m_stDCTitle);
    ui::DDX_Control(pDX, IDC_AC_TITLE, m_stACTitle);
    ui::DDX_Control(pDX, IDC_ITEM_TITLE, m_stItemTitle);
    ui::DDX_Control(pDX, IDC_ABOUT, m_btnAbout);
}

BOOL CSchemeMainDlg::OnInitDialog() {
    CFrameDlg::OnInitDialog();
    Init();
    const int nActive = ActiveScheme();
    // A negative id means the active scheme could not be read.
    if (nActive < 0) {
        WriteDebugLog(L"Get current Scheme failed.\n");
        // Without a scheme to show the dialog has no rows to work on: it ends at once.
        EndDialog(IDCANCEL);
        return FALSE;
    }
    // m_nSchemeID must be set before InitDialogData, because the combo selection, the shown values
    // and the button states all use it.
    m_nSchemeID = nActive;
    g_hOpenMainDlg = GetSafeHwnd();
    SetWindowText(LoadResString(IDS_TITLE));
    SetIcon(m_hIcon, TRUE);
    InitDialogData();
    // Tooltips are added only once the buttons they describe exist and have been placed.
    CreateToolTips();
    return TRUE;
}

void CSchemeMainDlg::OnDestroy() {
    // The handle is cleared only if it names this window, so a handle set by another main dialog
    // is kept.
    if (g_hOpenMainDlg == GetSafeHwnd())
        g_hOpenMainDlg = nullptr;
    CFrameDlg::OnDestroy();
}

int CSchemeMainDlg::InitDialogData() {
    // This order is required. LayoutDialog fixes the caption and band heights that every later
    // position adds up, the effect bars must exist before the item rows fill them, and the buttons
    // are enabled last.
    LayoutDialog();
    LayoutSchemeRow();
    CreateEffectRows();
    CreateItemRows();
    LayoutButtonRow();
    UpdateButtons();
    return 1;
}

void CSchemeMainDlg::CentreOnWorkArea(const ui::Window* pInsertAfter) {
    RECT rcWork;
    // On failure the zero rect centres the window on the screen origin. With a width of 566, x
    // becomes -283.
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0)) {
        WriteDebugLog(L"SystemParametersInfo failed \n");
        rcWork = RECT{};
    }
    SetWindowPos(pInsertAfter, (rcWork.left + rcWork.right) / 2 - m_nWidth / 2,
                 (rcWork.top + rcWork.bottom) / 2 - m_nHeight / 2, m_nWidth, m_nHeight, 0);
}

void CSchemeMainDlg::LayoutDialog() {
    m_nBandHeight[0] = 30;
    // Band 1 holds the effect rows and band 2 the item rows. Each band grows with its row count,
    // and the added 30 and 44 cover the title and margins.
    m_nBandHeight[1] = RoundUpToMultiple(m_nEffectCount, 1, 20) + 30;
    m_nBandHeight[2] = RoundUpToMultiple(m_nItemCount, 1, 20) + 44;
    m_nBandHeight[3] = 72;
    m_nWidth = DIALOG_WIDTH;
    SetCaptionHeight(DIALOG_WIDTH);
    CreateCaption(DIALOG_WIDTH);
    // The 72 is band 3, the button row. m_nCaptionHeight is read only after the two caption calls.
    m_nHeight = m_nCaptionHeight + m_nBandHeight[0] + m_nBandHeight[1] + m_nBandHeight[2] + 72;
    // wndTop raises the window without making it topmost; OnShowMainDlg uses wndTopMost.
    CentreOnWorkArea(&wndTop);
}

void CSchemeMainDlg::LayoutSchemeRow() {
    // Every y in this dialog is offset by the caption height.
    const int cap = m_nCaptionHeight;
    m_stSchemeLabel.SetText(LoadResString(IDS_SCHEME_LABEL));
    m_stSchemeLabel.MoveWindow(21, cap + 5, 80, 30);
    m_cbScheme.MoveWindow(100, cap + 4, 200, 20);
    FillSchemeCombo(m_nSchemeID);
    // Outside Korean the buttons span 310–387, 389–466 and 472–542. In Korean Edit and Delete are
    // narrower (310–381, 383–454) and New is wider (460–542).
    const bool bKorean = GetUserDefaultLangID() == LANG_KOREAN_USER;
    // clang-format off
    const struct { int nId; UINT nText; const wchar_t* szMore; int x; int nWidth; } buttons[] = {
        {IDC_EDIT,   IDS_EDIT,   L"...", 310,                  bKorean ? 71 : 77},
        {IDC_DELETE, IDS_DELETE, L"",    bKorean ? 383 : 389,  bKorean ? 71 : 77},
        {IDC_NEW,    IDS_NEW,    L"...", bKorean ? 460 : 472,  bKorean ? 82 : 70},
    };
    // clang-format on
    for (const auto& b : buttons) {
        // A button missing from the template is skipped.
        if (ui::Window* pButton = GetDlgItem(b.nId)) {
            pButton->SetWindowText(LoadResString(b.nText) + b.szMore);
            pButton->MoveWindow(b.x, cap + 3, b.nWidth, 23);
        }
    }
}

void CSchemeMainDlg::CreateEffectRows() {
    // The effect band starts below the caption and the scheme row.
    const int y0 = m_nCaptionHeight + m_nBandHeight[0];
    m_stEffectTitle.SetLogFont(&m_lfTitle);
    m_stEffectTitle.SetTextColor(COLOR_TITLE);
    m_stEffectTitle.SetText(LoadResString(IDS_EFFECT_TITLE));
    m_stEffectTitle.MoveWindow(34, y0 + 17, 206, 20);
    const LOGFONTW lfColumn = ColumnFont();
    m_stDCTitle.SetLogFont(&lfColumn);
    m_stDCTitle.SetText(LoadResString(IDS_BATTERY));
    m_stDCTitle.MoveWindow(222, y0 + 18, 150, 21);
    m_stACTitle.SetLogFont(&lfColumn);
    m_stACTitle.SetText(LoadResString(IDS_MAINS));
    m_stACTitle.MoveWindow(401, y0 + 18, 150, 21);

    const std::wstring sBatteryLife = LoadResString(IDS_BATTERY_LIFE);
    m_pEffectLabels.clear();
    m_pEffectBarsAC.clear();
    m_pEffectBarsDC.clear();
    for (int i = 0; i < m_nEffectCount; ++i) {
        // Rows are 18 pixels tall from y0 + 40, so row 2 spans y0 + 76 to y0 + 94.
        const int top = y0 + 40 + 18 * i;
        const int bottom = top + 18;
        const std::wstring& sName = m_pEffectNames[static_cast<std::size_t>(i)];
        const UINT n = static_cast<UINT>(i);
        m_pEffectLabels.push_back(MakeLabel(this, sName, RECT{34, top, 184, bottom},
                                            IDC_EFFECT_LABEL_FIRST + n, m_lfBody));
        int nMax = 0;
        int nMin = 0;
        // Source 0 is battery and 1 is mains. The same nMax and nMin are reused for the mains
        // call.
        GetEffectRange(0, i, &nMax, &nMin);
        auto pBarDC = MakeBar(this, RECT{208, top, 348, bottom}, IDC_BAR_DC_FIRST + n);
        pBarDC->m_nRangeMax = nMax;
        pBarDC->m_nRangeMin = nMin;
        // Bars start empty, and ShowSchemeValues sums the item levels into m_nPercent.
        pBarDC->m_nPercent = 0;
        GetEffectRange(1, i, &nMax, &nMin);
        auto pBarAC = MakeBar(this, RECT{388, top, 528, bottom}, IDC_BAR_AC_FIRST + n);
        // The row is matched by its name against the loaded string, and this bar's range is left
        // unset.
        if (sName == sBatteryLife) {
            // Plugged in, the battery lasts for ever: a text in place of the bar.
            pBarAC->SetText(LoadResString(IDS_UNLIMITED));
        } else {
            pBarAC->m_nRangeMax = nMax;
            pBarAC->m_nRangeMin = nMin;
            pBarAC->m_nPercent = 0;
        }
        // Both bar vectors stay index-aligned with m_pEffectNames and m_ppEffectWeight, which
        // ShowItemValue relies on.
        m_pEffectBarsDC.push_back(std::move(pBarDC));
        m_pEffectBarsAC.push_back(std::move(pBarAC));
    }
}

void CSchemeMainDlg::CreateItemRows() {
    // The item band starts below the caption, the scheme row and the effect band.
    const int y1 = m_nCaptionHeight + m_nBandHeight[0] + m_nBandHeight[1];
    m_stItemTitle.SetLogFont(&m_lfTitle);
    m_stItemTitle.SetTextColor(COLOR_TITLE);
    m_stItemTitle.SetText(LoadResString(IDS_ITEM_TITLE));
    m_stItemTitle.MoveWindow(34, y1 + 15, 300, 20);
    m_pItemLabels.clear();
    m_pValuesAC.clear();
    m_pValuesDC.clear();
    for (int j = 0; j < m_nItemCount; ++j) {
        // Rows are 20 pixels tall. Row 0 spans y1 + 38 to y1 + 58, row 1 spans y1 + 58 to y1 + 78.
        const int bottom = y1 + 58 + 20 * j;
        const int top = bottom - 20;
        const UINT n = static_cast<UINT>(j);
        m_pItemLabels.push_back(MakeLabel(this, m_pItemCaptions[static_cast<std::size_t>(j)],
                                          RECT{34, top, 184, bottom}, IDC_ITEM_LABEL_FIRST + n,
                                          m_lfBody));
        // The values sit in a battery column at x 215 and a mains column at x 398, under the
        // titles at 222 and 401.
        m_pValuesAC.push_back(
            MakeLabel(this, L"", RECT{398, top, 548, bottom}, IDC_VALUE_AC_FIRST + n, m_lfBody));
        m_pValuesDC.push_back(
            MakeLabel(this, L"", RECT{215, top, 365, bottom}, IDC_VALUE_DC_FIRST + n, m_lfBody));
    }
    // This needs the effect bars made in CreateEffectRows, because ShowItemValue adds each item's
    // level to them.
    ShowSchemeValues(m_nSchemeID);
}

void CSchemeMainDlg::LayoutButtonRow() {
    // The button row sits 6 pixels below the item band.
    const int y2 = m_nCaptionHeight + m_nBandHeight[0] + m_nBandHeight[1] + m_nBandHeight[2] + 6;
    RECT rc;
    GetClientRect(&rc);
    // Each text button is 80 wide. With w = 560 they start at 296, 378 and 466.
    const int w = rc.right - rc.left;
    // clang-format off
    const struct { CIconButton* pButton; int x; UINT nNormal, nPressed, nHover; } pictures[] = {
        {&m_btnHelp,    16, 2134, 2136, 2135},
        {&m_btnAbout,   46, 2140, 2142, 2141},
        {&m_btnOptions, 76, 2139, 2138, 2137},
    };
    const struct { int nId; int x; UINT nText; } buttons[] = {
        {IDOK,      w - 264, IDS_OK},
        {IDC_APPLY, w - 182, IDS_APPLY},
        {IDCANCEL,  w - 94,  IDS_CANCEL},
    };
    // clang-format on
    for (const auto& p : pictures) {
        // The three bitmap ids are set before each 24x24 button is placed. The buttons start at
        // 16, 46 and 76, so 6 pixels separate them.
        p.pButton->m_nBmpNormal = p.nNormal;
        p.pButton->m_nBmpPressed = p.nPressed;
        p.pButton->m_nBmpHover = p.nHover;
        p.pButton->SetWindowPos(&wndTop, p.x, y2, 24, 24, 0);
    }
    for (const auto& b : buttons) {
        if (ui::Window* pButton = GetDlgItem(b.nId)) {
            pButton->SetWindowText(LoadResString(b.nText));
            pButton->SetWindowPos(&wndTop, b.x, y2, 80, 25, 0);
        }
    }
}

void CSchemeMainDlg::CreateToolTips() {
    // If the tooltip cannot be made, no tools are added. PreTranslateMessage checks for its window
    // before relaying.
    if (!m_toolTip.Create(this))
        return;
    m_toolTip.Activate(TRUE);
    // LPSTR_TEXTCALLBACKW makes the tooltip ask for the text each time through TTN_NEEDTEXTW,
    // which OnToolTipText answers.
    for (ui::Window* pTool :
         {static_cast<ui::Window*>(&m_btnHelp), static_cast<ui::Window*>(&m_btnOptions),
          static_cast<ui::Window*>(&m_btnAbout)})
        m_toolTip.AddTool(pTool, ui::LPSTR_TEXTCALLBACKW);
}

int CSchemeMainDlg::ActiveScheme() {
    // Without m_pScheme, a temporary CSchemeEx is asked instead.
    return m_pScheme ? m_pScheme->GetActivePwrScheme() : CSchemeEx().GetActivePwrScheme();
}

bool CSchemeMainDlg::EnumSchemes(std::vector<PWRDESP>& list) {
    // The result is false when Mirel is not initialised or the enumeration fails.
    if (!g_bMirelInit || !CSchemeEx().EnumPwrSchemes(list)) {
        WriteDebugLog(L"Enumerate power scheme Failed with error code.\n");
        return false;
    }
    return true;
}

void CSchemeMainDlg::FillSchemeCombo(int idToSelect) {
    // The combo is cleared first, so it stays empty if anything below fails.
    m_cbScheme.ResetContent();
    std::vector<PWRDESP> list;
    if (!EnumSchemes(list))
        return;
    // A negative m_nSchemeID leaves the combo empty even when the list was read.
    if (m_nSchemeID < 0) {
        WriteDebugLog(L"Get current Scheme failed.\n");
        return;
    }
    // No id is kept with an entry: a choice is found again by its name, unique per user.
    for (const PWRDESP& scheme : list) {
        // Hidden schemes get no entry. If idToSelect is hidden or absent, no entry is selected.
        if (IsSchemeShown(scheme.nSchemeID) != 1)
            continue;
        const int nIndex = m_cbScheme.AddString(scheme.sName);
        if (scheme.nSchemeID == idToSelect)
            m_cbScheme.SetCurSel(nIndex);
    }
}

void CSchemeMainDlg::OnSchemeSelChange() {
    // If no scheme has this name, m_nSchemeID and the shown values stay as they were.
    const std::wstring sName = m_cbScheme.GetWindowText();
    std::vector<PWRDESP> list;
    if (!EnumSchemes(list))
        return;
    // Every scheme of that name is taken in turn, so the last one in the list is the one shown.
    for (const PWRDESP& scheme : list) {
        if (scheme.sName != sName)
            continue;
        m_nSchemeID = scheme.nSchemeID;
        ShowSchemeValues(scheme.nSchemeID);
        UpdateButtons();
    }
}

int CSchemeMainDlg::ShowSchemeValues(int id) {
    if (id < 0) {
        WriteDebugLog(L"The index of scheme is wrong. \n");
        return 0;
    }
    // All bars are reset, because ShowItemValue only adds to them.
    for (auto* pBars : {&m_pEffectBarsAC, &m_pEffectBarsDC}) {
        for (auto& pBar : *pBars)
            pBar->m_nPercent = 0;
    }
    // Without m_pScheme, m_rec keeps the previously read values, and those are shown again.
    if (m_pScheme)
        m_pScheme->GetPwrVariableAll(m_rec, id);
    for (int j = 0; j < m_nItemCount; ++j) {
        // Mains first, then battery, each adding into the bars of its own source.
        ShowItemValue(1, j);
        ShowItemValue(0, j);
    }
    for (int i = 0; i < m_nEffectCount; ++i) {
        for (auto* pBars : {&m_pEffectBarsAC, &m_pEffectBarsDC}) {
            CMyProgress& bar = *(*pBars)[static_cast<std::size_t>(i)];
            // Only bars with m_bShowBar set turn the summed level into a percent through
            // MetricBarPercent and their range. Other bars keep the sum.
            if (bar.m_bShowBar != 0)
                bar.m_nPercent = MetricBarPercent(bar.m_nPercent, bar.m_nRangeMax, bar.m_nRangeMin);
            bar.Invalidate(TRUE);
        }
    }
    RECT rcClient;
    GetClientRect(&rcClient);
    const int w = rcClient.right - rcClient.left;
    const int yPanel = m_nCaptionHeight + m_nBandHeight[0] + m_nBandHeight[1];
    // The repaint covers the value columns of the item band, from a third of the width to 10
    // pixels from the right. With w = 560 that is x 186 to 550.
    const RECT rcValues{w / 3, yPanel + 5, rcClient.right - 10, yPanel + m_nBandHeight[2]};
    InvalidateRect(&rcValues, TRUE);
    return 1;
}

void CSchemeMainDlg::ShowItemValue(int ac, int j) {
    // An index outside the item rows is ignored.
    if (j < 0 || j >= m_nItemCount)
        return;
    const std::size_t nItem = static_cast<std::size_t>(j);
    const std::vector<int>& support = ac == 1 ? m_pSupportAC : m_pSupportDC;
    CPavraStatic& value = *(ac == 1 ? m_pValuesAC : m_pValuesDC)[nItem];
    auto& bars = ac == 1 ? m_pEffectBarsAC : m_pEffectBarsDC;
    // An item the source does not support shows a dash and adds nothing to the bars.
    if (support[nItem] <= 0) {
        value.SetText(L"-");
        return;
    }
    const std::wstring& sName = m_pItemNames[nItem];
    // The display power saving is one value for both power sources; it travels in the record's
    // mains slot, and the battery slot of it is always 0.
    const int v = GetItemValue(j, sName == L"GLIMR" ? 1 : ac, m_rec);
    WriteDebugLog(L"Getvalue AC%d: %s = %d\n", ac, sName.c_str(), v);
    const bool bConnected = g_bMirelInit && m_pScheme;
    // When not connected, the item has no options.
    const int n = bConnected ? m_pScheme->GetPwrVariableOptCount(sName.c_str()) : 0;
    const std::wstring sPowerSetting = PowerSettingFile();
    for (int k = 0; k < n; ++k) {
        const int o = bConnected ? m_pScheme->GetPwrVariableOptValue(sName.c_str(), k) : 0;
        // Options that do not match clear the text. If none matches, the text ends empty and no
        // bar changes.
        if (o != v) {
            value.SetText(L"");
            continue;
        }
        // OptIDStart from the install config gives the string id of option 0. With 500 and a match
        // at k = 2, string 502 is shown, and each effect's bar gains its weight times 3.
        const int nStart =
            GetCfgInt(CFG_KIND_INSTALL, sPowerSetting.c_str(), sName.c_str(), L"OptIDStart");
        value.SetText(nStart + k > 0 ? LoadResString(static_cast<UINT>(nStart + k)) : L"");
        // The item's level is its option's place, counted from 1.
        for (int e = 0; e < m_nEffectCount; ++e)
            bars[static_cast<std::size_t>(e)]->m_nPercent +=
                m_ppEffectWeight[static_cast<std::size_t>(e)][nItem] * (k + 1);
        // Only the first matching option counts.
        break;
    }
}

void CSchemeMainDlg::UpdateButtons() {
    // A flag of 0 marks a user scheme, the same reading OnEditScheme uses.
    const int bDefault = GetSchemeIfDefault(m_nSchemeID);
    const int nActive = ActiveScheme();
    const auto enable = [this](int nId, bool bEnable) {
        if (ui::Window* pButton = GetDlgItem(nId))
            pButton->EnableWindow(bEnable ? TRUE : FALSE);
    };
    const bool bActive = nActive == m_nSchemeID;
    // Read by OnOkClicked to decide whether OK applies the scheme.
    m_bActiveSelected = bActive ? 1 : 0;
    enable(IDC_EDIT, !bActive);
    // Built-in schemes cannot be deleted.
    enable(IDC_DELETE, !bActive && bDefault == 0);
    enable(IDC_APPLY, !bActive);
    // OK stays enabled in every case.
    enable(IDOK, true);
}

void CSchemeMainDlg::OnNewScheme() {
    std::vector<PWRDESP> list;
    if (!EnumSchemes(list))
        return;
    // Only shown schemes count toward g_nMaxSchemeNum. At or above the limit, a warning is shown
    // and the wizard does not open.
    int nShown = 0;
    for (const PWRDESP& scheme : list) {
        if (IsSchemeShown(scheme.nSchemeID) == 1)
            ++nShown;
    }
    if (nShown >= g_nMaxSchemeNum) {
        ShowWarning(IDS_TOO_MANY, 400, 140, this);
        return;
    }
    CSchemeNewWizard wizard;
    wizard.SetOwner(this);
    wizard.AddPages(this);
    // The list is refilled only when the wizard finishes, and it keeps the current selection.
    if (wizard.DoModal() == ID_WIZFINISH)
        FillSchemeCombo(m_nSchemeID);
}

void CSchemeMainDlg::OnEditScheme() {
    CSchemeEditDlg dlg;
    dlg.SetOwner(this);
    dlg.m_nSchemeID = m_nSchemeID;
    // The flag is passed in before SetSchemeName, which refines only a type that is not -1. In the
    // other order a built-in scheme would stay at 0 whatever its name.
    dlg.m_nDefaultType = GetSchemeIfDefault(m_nSchemeID) == 0 ? -1 : 0;
    dlg.SetSchemeName(m_cbScheme.GetWindowText());
    // After OK, the list is refilled and the edited values are read again and shown.
    if (dlg.DoModal() == IDOK) {
        FillSchemeCombo(m_nSchemeID);
        ShowSchemeValues(m_nSchemeID);
    }
}

void CSchemeMainDlg::OnDeleteScheme() {
    // The check is by exact window title and comes before any question is asked.
    if (FindWindowW(nullptr, POWER_OPTIONS_TITLE) != nullptr) {
        ShowWarning(IDS_CLOSE_POWER_OPTIONS, 300, 150, this);
        return;
    }
    CConfirmDlg confirm;
    confirm.SetOwner(this);
    confirm.SetContent(LoadResString(IDS_TITLE), LoadResString(IDS_DELETE_QUESTION));
    // Only a yes deletes: a question that could not be asked is no answer.
    if (!confirm.Ask())
        return;
    // This is checked against the live active scheme, not against m_bActiveSelected.
    if (ActiveScheme() == m_nSchemeID) {
        ShowWarning(IDS_DELETE_ACTIVE, 300, 150, this);
        return;
    }
    // Only a return of 1 counts as deleted. Any other value, or Mirel not being initialised,
    // reports that nothing was deleted.
    if (g_bMirelInit && CSchemeEx().DeletePwrScheme(m_nSchemeID) == 1)
        ShowWarning(IDS_DELETED, 260, 130, this);
    else
        ShowWarning(IDS_NOT_DELETED, 260, 150, this);
    // Whatever the outcome, the view moves to the active scheme.
    m_nSchemeID = ActiveScheme();
    FillSchemeCombo(m_nSchemeID);
    ShowSchemeValues(m_nSchemeID);
    UpdateButtons();
}

void CSchemeMainDlg::OnApplyScheme() {
    int bAC = 0;
    // Status 2 applies the scheme as battery, 1 and 4 as mains. Any other status returns before
    // anything is applied.
    switch (g_nPowerStatus.load()) {
        case 2:
            bAC = 0;
            break;
        case 1:
        case 4:
            bAC = 1;
            break;
        default:
            WriteDebugLog(L"Wrong Power Status during Scheme Switch\n");
            return;
    }
    // Device states are handled for the chosen source before the scheme is made active, either
    // through the device dialog or directly.
    if (GetDevShowFlag() == 1) {
        WriteDebugLog(L"1 == GetDevShowFlag() in CSchemeMainDlg\n");
        CDeviceShowDlg dlg;
        dlg.SetOwner(this);
        dlg.ShowDeviceDialog(m_nSchemeID, bAC);
    } else {
        RefreshDeviceStates(m_nSchemeID, bAC);
    }
    // Without Mirel, nResult is -1. The warning appears only when GetLastError reports access
    // denied; other failures are silent.
    const int nResult = g_bMirelInit ? Mirel_SetActivePwrScheme(m_nSchemeID) : -1;
    if (nResult == -1 && GetLastError() == ERROR_ACCESS_DENIED)
        ShowWarning(IDS_ACCESS_DENIED, 320, 130, this);
    UpdateButtons();
    // Apply has just been disabled: the keyboard stays with the dialog.
    SetFocus();
}

void CSchemeMainDlg::OnOkClicked() {
    // OK applies the selected scheme only if it is not already active. The dialog closes even if
    // applying returned early.
    if (m_bActiveSelected == 0)
        OnApplyScheme();
    CFrameDlg::OnOK();
}

void CSchemeMainDlg::OnShowMainDlg() {
    WriteDebugLog(L"send message to show main dialog\n");
    // The stored size is reused, and the window becomes topmost.
    CentreOnWorkArea(&wndTopMost);
}

BOOL CSchemeMainDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The help button sends its id with notification code 0.
    if (wParam == IDC_HELP_BUTTON) {
        OpenHelpFile();
        return TRUE;
    }
    return CFrameDlg::OnCommand(wParam, lParam);
}

BOOL CSchemeMainDlg::PreTranslateMessage(MSG* pMsg) {
    // Messages are relayed so the tooltip sees the mouse over its tools.
    if (m_toolTip.GetSafeHwnd() != nullptr)
        m_toolTip.RelayEvent(pMsg);
    return CFrameDlg::PreTranslateMessage(pMsg);
}

BOOL CSchemeMainDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* pHeader = reinterpret_cast<NMHDR*>(lParam);
    // Only a text request from this dialog's own tooltip is answered here; every other
    // notification goes to the base class.
    if (pHeader != nullptr && pHeader->code == ui::TTN_NEEDTEXTW &&
        pHeader->hwndFrom == m_toolTip.GetSafeHwnd()) {
        *pResult = OnToolTipText(pHeader);
        return TRUE;
    }
    return CFrameDlg::OnNotify(wParam, lParam, pResult);
}

BOOL CSchemeMainDlg::OnToolTipText(NMHDR* pHeader) {
    auto* pInfo = reinterpret_cast<ui::NMTTDISPINFOW*>(pHeader);
    // The tools were added by window, so idFrom holds the tool's window handle.
    if ((pInfo->uFlags & ui::TTF_IDISHWND) == 0)
        return FALSE;
    const int nId = ::platform::GetDlgCtrlID(reinterpret_cast<HWND>(pHeader->idFrom));
    UINT nText = 0;
    const wchar_t* szLog = nullptr;
    switch (nId) {
        case IDC_OPTIONS:
            nText = IDS_TIP_OPTIONS;
            szLog = L"tooltip General Settings";
            break;
        case IDC_HELP_BUTTON:
            nText = IDS_TIP_HELP;
            szLog = L"tooltip Help";
            break;
        case IDC_ABOUT:
            nText = IDS_TIP_ABOUT;
            szLog = L"tooltip About";
            break;
        default:
            return FALSE;
    }
    // Long texts are cut to fit the tooltip's buffer.
    CopyToolTipText(LoadResString(nText), *pInfo);
    WriteDebugLog(szLog);
    return TRUE;
}

void CSchemeMainDlg::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    DrawFrame(dc);
    const int cap = m_nCaptionHeight;
    const int yTop = cap + m_nBandHeight[0] + 5;
    const int yBottom = cap + m_nBandHeight[0] + m_nBandHeight[1] + m_nBandHeight[2];
    // The panel spans x 17 to 546, from 5 pixels below the scheme row to the bottom of the item
    // band.
    const RECT rcPanel{17, yTop, 546, yBottom};
    HBRUSH hPanel = CreateSolidBrush(COLOR_PANEL);
    FillRect(dc, &rcPanel, hPanel);
    DeleteObject(hPanel);
    HBRUSH hFrame = CreateSolidBrush(COLOR_PANEL_FRAME);
    FrameRect(dc, &rcPanel, hFrame);
    DeleteObject(hFrame);

    HPEN hDash = CreatePen(PS_DASH, 1, COLOR_DASH);
    HGDIOBJ hOld = SelectObject(dc, hDash);
    // The dashed lines separate the labels (which end at 184), the battery values (215–365) and
    // the mains values (from 398).
    for (int x : {187, 366}) {
        MoveToEx(dc, x, yTop, nullptr);
        LineTo(dc, x, yBottom);
    }
    // A horizontal divider 8 pixels into the item band separates the effect rows from the item
    // rows.
    const int yDivider = cap + m_nBandHeight[0] + m_nBandHeight[1] + 8;
    MoveToEx(dc, 17, yDivider, nullptr);
    LineTo(dc, 546, yDivider);
    // The old pen is put back before the dashed pen is deleted.
    SelectObject(dc, hOld);
    DeleteObject(hDash);

    RECT rcClient;
    GetClientRect(&rcClient);
    const int w = rcClient.right - rcClient.left;
    // The column pictures sit near the thirds of the width. With w = 560 they are at x 205 and
    // 384.
    DrawBitmap(dc, IDB_BATTERY_COLUMN, 1, w / 3 + 19, cap + m_nBandHeight[0] + 17, 0, 0);
    DrawBitmap(dc, IDB_MAINS_COLUMN, 1, 2 * w / 3 + 11, cap + m_nBandHeight[0] + 17, 0, 0);
    EndPaint(GetSafeHwnd(), &ps);
}

INT_PTR RunSchemeMainDialog(HWND /*hParent*/) {
    // It has no owner, so that the hidden window that serves the tray icon is never disabled
    // meanwhile.
    CSchemeMainDlg dialog;
    return dialog.DoModal();
}
