// The scheme settings page: its rows and bars, their values from the scheme or the defaults, and
// its painting.

#include "SchemePage.h"

#include <cwchar>

#include "ChangeIconDlg.h"
#include "PavraUi.h"
#include "PavraUtils.h"
#include "WizardHeader.h"
#include "platform/ui/locale.h"
#include "platform/ui/system.h"
#include "platform/ui/window_functions.h"

using namespace platform;

namespace {

// This is the same template that the wizard constructs its scheme pages from.
constexpr UINT IDD_SCHEME_PAGE = 104;
constexpr int IDC_METRIC_TITLE = 2016;
constexpr int IDC_EXTRA_TEXT = 2017;
constexpr int IDC_CHANGE_ICON = 2031;
// OnCommand also routes this command id to OnChangeIcon, besides the button's own id.
constexpr WPARAM CMD_CHANGE_ICON = 8000;
// Control i of each kind takes the id base plus i. The bases are 200 apart, so more than 200
// effects or items would reach the next block. IsRowControl depends on the row block.
constexpr UINT IDC_EFFECT_LABEL_FIRST = 4200;
constexpr UINT IDC_ITEM_LABEL_FIRST = 4400;
constexpr UINT IDC_EFFECT_BAR_FIRST = 4600;
constexpr UINT IDC_ROW_FIRST = 4800;

constexpr UINT IDS_METRIC_TITLE = 103;
constexpr UINT IDS_BATTERY = 104;
constexpr UINT IDS_MAINS = 105;
constexpr UINT IDS_CHANGE_ICON = 128;
constexpr UINT IDS_UNLIMITED = 130;
constexpr UINT IDS_BATTERY_LIFE = 145;
constexpr UINT IDS_FINISH = 402;
constexpr UINT IDS_MAINS_SUBTITLE = 409;
constexpr UINT IDS_BATTERY_SUBTITLE = 410;
constexpr UINT IDS_TURN_ON = 435;
constexpr UINT IDB_BATTERY_HEADER = 2160;
constexpr UINT IDB_MAINS_HEADER = 2161;
constexpr UINT IDB_SCHEME_ICON_FIRST = 2143;

constexpr COLORREF COLOR_METRIC_TITLE = 0xAF5620;
constexpr COLORREF COLOR_EDIT_BAR_BACK = 0xFAFAFA;
constexpr COLORREF COLOR_DIVIDER = 0xDFE7E6;
// The divider at x 294 separates the item rows, which end by about x 290, from the metric column
// and the icon, which start at x 307.
constexpr int ICON_X = 307;
constexpr int ICON_Y = 140;
constexpr int DIVIDER_X = 294;

constexpr WORD LANG_KOREAN_USER = 0x0412;
constexpr WORD LANG_RUSSIAN_USER = 0x0419;

// Example: Numbered(L"Item", 3) gives "Item3".
std::wstring Numbered(const wchar_t* szKey, int n) {
    return szKey + std::to_wstring(n);
}

int ItemInt(const std::wstring& sFile, const std::wstring& sItem, const std::wstring& sKey) {
    return GetCfgInt(CFG_KIND_INSTALL, sFile.c_str(), sItem.c_str(), sKey.c_str());
}

// An id of zero or less yields an empty text, so a missing config value shows as nothing.
std::wstring StringOrEmpty(int nId) {
    return nId > 0 ? LoadResString(static_cast<UINT>(nId)) : std::wstring();
}

// The index N of [SchemeItemList] Item%d whose value is the item's name; -1 when none is.
int ConfigIndexOf(const std::wstring& sName) {
    // This is a linear search; with duplicate names the lowest index wins.
    const int nItemNum = GetCfgInt(CFG_KIND_INSTALL, g_szCfgFile, L"SchemeItemList", L"ItemNum");
    for (int n = 0; n < nItemNum; ++n) {
        std::wstring sItem;
        ReadCfgString(g_szCfgFile, L"SchemeItemList", Numbered(L"Item", n).c_str(), sItem);
        if (sItem == sName)
            return n;
    }
    return -1;
}

int ItemListInt(const wchar_t* szKey, const std::wstring& sName) {
    // An unlisted name yields 0. Example: a name found at Item2, asked for "IfDevice", reads
    // IfDevice2.
    const int n = ConfigIndexOf(sName);
    return n < 0 ? 0
                 : GetCfgInt(CFG_KIND_INSTALL, g_szCfgFile, L"SchemeItemList",
                             Numbered(szKey, n).c_str());
}

// The default keys of a built-in type and its icon; false for a type that has none.
bool DefaultKeys(int nType, int bAC, std::wstring& sKey, int& nIcon) {
    const wchar_t* szBase = nullptr;
    switch (nType) {
        case -1:
            szBase = L"ClassDefault";
            nIcon = 0;
            break;
        case 0:
            szBase = L"ClassDefault";
            nIcon = 1;
            break;
        case 1:
            szBase = L"MaxDefault";
            nIcon = 2;
            break;
        case 2:
            szBase = L"EReaderDefault";
            nIcon = 3;
            break;
        default:
            return false;
    }
    sKey = std::wstring(szBase) + (bAC == 1 ? L"AC" : L"DC");
    return true;
}

}  // namespace

CSchemePage::CSchemePage() : PropertyPage(IDD_SCHEME_PAGE) {
    OnCommandId(IDC_CHANGE_ICON, [this] { OnChangeIcon(); });
}

CSchemePage::~CSchemePage() {
    // The controls go before the font they were given.
    m_pRows.clear();
    m_pItemLabels.clear();
    // The page owns m_pFont, which CreateItemRows creates once.
    if (m_pFont != nullptr)
        DeleteObject(m_pFont);
}

// Setup must run before the page's window is created. It copies the host's item count and names,
// and takes each row's kind from the IfDevice value in the config. A row whose kind is neither an
// option nor a device gets no control.
void CSchemePage::Setup(int bAC, int nMode, int nIconNum, int nDefaultType, CFrameDlg* pParent) {
    m_bAC = bAC;
    m_nMode = nMode;
    m_nIconNum = nIconNum;
    m_nDefaultType = nDefaultType;
    m_pParent = pParent;
    m_nItemCount = pParent != nullptr ? pParent->m_nItemCount : 0;
    m_pRows.clear();
    m_pRows.resize(static_cast<std::size_t>(m_nItemCount));
    for (int i = 0; i < m_nItemCount; ++i) {
        SchemeItemRow& row = m_pRows[static_cast<std::size_t>(i)];
        row.sItemName = pParent->m_pItemNames[static_cast<std::size_t>(i)];
        row.nKind = ItemListInt(L"IfDevice", row.sItemName);
    }
}

const std::vector<int>& CSchemePage::Flags() const {
    // This needs m_pParent to be set. It returns the support flags of the page's own power source.
    return m_bAC == 1 ? m_pParent->m_pSupportAC : m_pParent->m_pSupportDC;
}

void CSchemePage::DoDataExchange(ui::DataExchange* pDX) {
    PropertyPage::DoDataExchange(pDX);
    ui::DDX_Control(pDX, IDC_METRIC_TITLE, m_metricTitle);
    ui::DDX_Control(pDX, IDC_EXTRA_TEXT, m_extraText);
}

BOOL CSchemePage::OnInitDialog() {
    PropertyPage::OnInitDialog();
    if (m_bAC == 1)
        m_bACCreated = 1;
    else
        m_bDCCreated = 1;
    // Without a host the page stays empty: no bars, rows or values.
    if (m_pParent == nullptr)
        return TRUE;
    // The bars must exist before the rows load their values, because loading defaults calls
    // UpdateMetricBars, which walks m_pEffectBars.
    CreateMetricBars();
    CreateItemRows();
    SetupIconButton();
    UpdateMetricBars();
    return TRUE;
}

void CSchemePage::CreateMetricBars() {
    const bool bWizard = m_nMode == SCHEME_PAGE_WIZARD;
    // The wizard starts lower, at y 87, to leave room for the header band. Example: in the wizard
    // the labels start at 114 and step by 35, so effect 1's label is at 149 and its bar spans 164
    // to 179.
    int y = bWizard ? 87 : 8;
    m_metricTitle.MoveWindow(307, y + 5, 442, 20);
    m_metricTitle.SetLogFont(&m_pParent->m_lfTitle);
    m_metricTitle.SetTextColor(COLOR_METRIC_TITLE);
    m_metricTitle.SetText(LoadResString(IDS_METRIC_TITLE));
    y += 27;

    const std::wstring sBatteryLife = LoadResString(IDS_BATTERY_LIFE);
    m_pEffectLabels.clear();
    m_pEffectBars.clear();
    for (int e = 0; e < m_pParent->m_nEffectCount; ++e) {
        const int t = y + (bWizard ? 35 : 30) * e;
        const std::wstring& sName = m_pParent->m_pEffectNames[static_cast<std::size_t>(e)];
        auto pLabel = std::make_unique<CPavraStatic>();
        pLabel->Create(sName.c_str(), WS_VISIBLE, RECT{307, t, 440, t + 15}, this,
                       IDC_EFFECT_LABEL_FIRST + static_cast<UINT>(e));
        pLabel->SetLogFont(&m_pParent->m_lfBody);
        pLabel->SetText(sName);

        auto pBar = std::make_unique<CMyProgress>();
        pBar->Create(L"", WS_VISIBLE, RECT{307, t + 15, 454, t + 30}, this,
                     IDC_EFFECT_BAR_FIRST + static_cast<UINT>(e));
        int nMax = 0;
        int nMin = 0;
        if (m_bAC == 1) {
            m_pParent->GetEffectRange(1, e, &nMax, &nMin);
            if (sName == sBatteryLife) {
                // Plugged in, the battery lasts for ever: a text in place of the bar.
                pBar->SetText(LoadResString(IDS_UNLIMITED));
            } else {
                pBar->m_nRangeMax = nMax;
                pBar->m_nRangeMin = nMin;
                pBar->m_nPercent = 0;
            }
        } else {
            m_pParent->GetEffectRange(0, e, &nMax, &nMin);
            WriteDebugLog(L"DC: nRangeMax=%d, nRangeMin=%d\n", nMax, nMin);
            pBar->m_nRangeMax = nMax;
            pBar->m_nRangeMin = nMin;
            pBar->m_nPercent = 0;
        }
        pBar->m_crBack = bWizard ? GetSysColor(COLOR_BTNFACE) : COLOR_EDIT_BAR_BACK;
        m_pEffectLabels.push_back(std::move(pLabel));
        m_pEffectBars.push_back(std::move(pBar));
    }
}

void CSchemePage::CreateItemRows() {
    // The option rows come first, each advancing m_nTop. The device rows follow below them, with k
    // numbering the devices from 1.
    m_nTop = m_nMode == SCHEME_PAGE_WIZARD ? 87 : 16;
    const std::vector<int>& flags = Flags();
    m_pItemLabels.clear();
    m_pItemLabels.resize(static_cast<std::size_t>(m_nItemCount));
    // The font is created once and reused if the rows are built again.
    if (m_pFont == nullptr) {
        const LOGFONTW lf = TahomaFont(13, 5, FW_NORMAL);
        m_pFont = CreateFontIndirectW(&lf);
    }
    for (int i = 0; i < m_nItemCount; ++i) {
        if (m_pRows[static_cast<std::size_t>(i)].nKind == SCHEME_ROW_OPTION)
            CreateOptionRow(i, flags);
    }
    int k = 0;
    for (int i = 0; i < m_nItemCount; ++i) {
        if (m_pRows[static_cast<std::size_t>(i)].nKind == SCHEME_ROW_DEVICE)
            CreateDeviceRow(i, ++k, flags);
    }
    // The wizard, or an edit page with defaults pending, fills from the defaults. Otherwise the
    // page reads the scheme that the host names.
    if (m_nMode == SCHEME_PAGE_WIZARD || m_bDefaultsPending == 1)
        LoadDefaults();
    else
        LoadFromScheme();
}

void CSchemePage::CreateOptionRow(int i, const std::vector<int>& flags) {
    const int y = m_nTop;
    const std::wstring& sCaption = m_pParent->m_pItemCaptions[static_cast<std::size_t>(i)];
    auto& pLabel = m_pItemLabels[static_cast<std::size_t>(i)];
    pLabel = std::make_unique<CPavraStatic>();
    pLabel->Create(sCaption.c_str(), WS_VISIBLE, RECT{12, y - 2, 130, y + 25}, this,
                   IDC_ITEM_LABEL_FIRST + static_cast<UINT>(i));
    pLabel->SetLogFont(&m_pParent->m_lfBody);
    pLabel->SetText(sCaption);

    // Russian option texts are longer.
    const int nRight = GetUserDefaultLangID() == LANG_RUSSIAN_USER ? 282 : 278;
    SchemeItemRow& row = m_pRows[static_cast<std::size_t>(i)];
    row.pCombo = std::make_unique<ui::ComboBox>();
    row.pCombo->Create(WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_AUTOHSCROLL,
                       RECT{132, y - 4, nRight, y + 6}, this, IDC_ROW_FIRST + static_cast<UINT>(i));
    row.pCombo->SetFont(m_pFont, TRUE);
    if (flags[static_cast<std::size_t>(i)] <= 0)
        row.pCombo->EnableWindow(FALSE);
    // Each option row takes 30 pixels.
    m_nTop = y + 30;
}

void CSchemePage::CreateDeviceRow(int i, int k, const std::vector<int>& flags) {
    const int y = m_nTop;
    SchemeItemRow& row = m_pRows[static_cast<std::size_t>(i)];
    const std::wstring sDevice = StringOrEmpty(ItemListInt(L"DeviceName", row.sItemName));
    const std::wstring sTurnOn = LoadResString(IDS_TURN_ON);
    // For Korean the device name comes first, with a space; otherwise the turn-on text is followed
    // directly by the device name.
    const std::wstring sText =
        GetUserDefaultLangID() == LANG_KOREAN_USER ? sDevice + L" " + sTurnOn : sTurnOn + sDevice;

    // The label has no size: the check box shows the text.
    auto& pLabel = m_pItemLabels[static_cast<std::size_t>(i)];
    pLabel = std::make_unique<CPavraStatic>();
    pLabel->Create(sText.c_str(), WS_VISIBLE, RECT{0, 0, 0, 0}, this,
                   IDC_ITEM_LABEL_FIRST + static_cast<UINT>(i));

    // Two devices to a line, below the option rows.
    const bool bLeft = k % 2 == 1;
    const RECT rc = bLeft ? RECT{12, y, 130, y + 20} : RECT{135, y, 290, y + 20};
    row.pCheck = std::make_unique<ui::Button>();
    row.pCheck->Create(L"", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, rc, this,
                       IDC_ROW_FIRST + static_cast<UINT>(i));
    row.pCheck->SetFont(m_pFont, TRUE);
    row.pCheck->SetWindowText(sText);
    if (flags[static_cast<std::size_t>(i)] <= 0)
        row.pCheck->EnableWindow(FALSE);
    if (!bLeft)
        m_nTop = y + 30;
}

void CSchemePage::SetupIconButton() {
    ui::Window* pButton = GetDlgItem(IDC_CHANGE_ICON);
    if (pButton == nullptr)
        return;
    // The change-icon button is shown only on the battery page when editing; it is hidden
    // everywhere else.
    if (m_nMode == SCHEME_PAGE_EDIT && m_bAC == 0) {
        pButton->SetWindowText(LoadResString(IDS_CHANGE_ICON) + L"...");
        pButton->SetWindowPos(&wndTop, 358, 160, 104, 25, 0);
    } else {
        pButton->ShowWindow(SW_HIDE);
    }
}

void CSchemePage::LoadDefaults() {
    const std::wstring sPowerSetting = PowerSettingFile();
    std::wstring sKey;
    int nIcon = 0;
    // An unknown type returns here without touching the rows or bars, and m_bDefaultsPending stays
    // set.
    if (!DefaultKeys(m_nDefaultType, m_bAC, sKey, nIcon))
        return;
    for (SchemeItemRow& row : m_pRows) {
        const int nDefault = ItemInt(sPowerSetting, row.sItemName, sKey);
        // A device's default is on when it is non-zero, and its state then counts as known, so
        // GetRowValue will report it.
        if (row.nKind == SCHEME_ROW_DEVICE && row.pCheck) {
            row.pCheck->SetCheck(nDefault != 0 ? BST_CHECKED : BST_UNCHECKED);
            row.bStateKnown = 1;
        } else if (row.nKind == SCHEME_ROW_OPTION && row.pCombo) {
            const int nCount = ItemInt(sPowerSetting, row.sItemName, L"OptionNumber");
            const int nStart = ItemInt(sPowerSetting, row.sItemName, L"OptIDStart");
            // Option rows list OptionNumber texts with consecutive string ids from OptIDStart. The
            // default value is used as an index into that list.
            row.pCombo->ResetContent();
            for (int j = 0; j < nCount; ++j)
                row.pCombo->InsertString(j, StringOrEmpty(nStart + j));
            row.pCombo->SetCurSel(nDefault);
        }
    }
    // Only the battery page carries the scheme's icon; when editing, the host gets the default
    // type's icon too.
    if (m_bAC == 0) {
        m_nIconNum = nIcon;
        if (m_nMode == SCHEME_PAGE_EDIT && m_pParent != nullptr)
            m_pParent->SetHostIconNum(nIcon);
        DrawSchemeIcon();
    }
    UpdateMetricBars();
    m_bDefaultsPending = 0;
}

void CSchemePage::LoadFromScheme() {
    const std::wstring sPowerSetting = PowerSettingFile();
    int nStandby = 0;
    for (SchemeItemRow& row : m_pRows) {
        const int nCount = ItemInt(sPowerSetting, row.sItemName, L"OptionNumber");
        const int nStart = ItemInt(sPowerSetting, row.sItemName, L"OptIDStart");
        // GLIMR is one value for both sources, kept as the mains value.
        const int bAC = row.sItemName == L"GLIMR" ? 1 : m_bAC;
        // The value is -1 when the library is not initialised or the host has no scheme. No option
        // then matches, and device rows stay unknown.
        const int nCurrent = g_bMirelInit && m_pParent->m_pScheme
                                 ? m_pParent->m_pScheme->GetPwrVariable(row.sItemName.c_str(),
                                                                        m_pParent->m_nSchemeID, bAC)
                                 : -1;
        // The standby value is known only if the StandbyTimeOut row comes before HibernateTimeOut
        // in the item order; otherwise nStandby is still 0.
        if (row.sItemName == L"StandbyTimeOut")
            nStandby = nCurrent;
        const bool bHibernate = row.sItemName == L"HibernateTimeOut";
        for (int j = 0; j < nCount; ++j) {
            // Example: with standby 10 and values 0, 5, 10 and 20, hibernation offers only 0 and
            // 20. The combo index then no longer matches the option index, which is why
            // GetRowValue looks values up by text.
            const int nValue = ItemInt(sPowerSetting, row.sItemName, Numbered(L"ValueOption", j));
            // Hibernation only after the standby time.
            if (bHibernate && nValue <= nStandby && nValue != 0)
                continue;
            // A device row gets its state here only when its item lists at least one option.
            if (row.nKind == SCHEME_ROW_DEVICE && row.pCheck) {
                if (nCurrent == 0 || nCurrent == 1) {
                    row.pCheck->SetCheck(nCurrent == 1 ? BST_CHECKED : BST_UNCHECKED);
                    row.bStateKnown = 1;
                }
            } else if (row.nKind == SCHEME_ROW_OPTION && row.pCombo) {
                const int nAdded = row.pCombo->AddString(StringOrEmpty(nStart + j));
                if (nValue == nCurrent)
                    row.pCombo->SetCurSel(nAdded);
            }
        }
    }
}

int CSchemePage::RowLevel(const SchemeItemRow& row) const {
    // Example: the third entry gives level 3, and no selection (-1) gives 0. For a device,
    // unchecked gives 1, checked 2, and any other state 0.
    if (row.nKind == SCHEME_ROW_OPTION && row.pCombo)
        return row.pCombo->GetCurSel() + 1;
    if (row.nKind == SCHEME_ROW_DEVICE && row.pCheck) {
        const int nCheck = row.pCheck->GetCheck();
        return nCheck == BST_UNCHECKED ? 1 : nCheck == BST_CHECKED ? 2 : 0;
    }
    // A row without a control has no level.
    return 0;
}

void CSchemePage::UpdateMetricBars() {
    if (m_pParent == nullptr)
        return;
    const std::vector<int>& flags = Flags();
    for (int e = 0; e < static_cast<int>(m_pEffectBars.size()); ++e) {
        CMyProgress& bar = *m_pEffectBars[static_cast<std::size_t>(e)];
        // A bar that shows a text has no range to fill.
        if (bar.m_bShowBar == 0)
            continue;
        int nSum = 0;
        // The sum runs only over items supported on this source. Example: weights 3 and 2 with
        // levels 2 and 1 give 8, which MetricBarPercent scales between the bar's range.
        for (int j = 0; j < m_nItemCount; ++j) {
            if (flags[static_cast<std::size_t>(j)] <= 0)
                continue;
            nSum +=
                m_pParent
                    ->m_ppEffectWeight[static_cast<std::size_t>(e)][static_cast<std::size_t>(j)] *
                RowLevel(m_pRows[static_cast<std::size_t>(j)]);
        }
        bar.m_nPercent = MetricBarPercent(nSum, bar.m_nRangeMax, bar.m_nRangeMin);
        bar.Invalidate(TRUE);
    }
}

int CSchemePage::GetRowValue(int nRow, int* pValue) {
    if (nRow < 0 || nRow >= m_nItemCount || pValue == nullptr)
        return 0;
    const SchemeItemRow& row = m_pRows[static_cast<std::size_t>(nRow)];
    if (row.nKind == SCHEME_ROW_DEVICE && row.pCheck) {
        // A device whose state was never set or clicked reports no value, so the scheme keeps its
        // own value for it.
        if (!row.bStateKnown)
            return 0;
        *pValue = row.pCheck->GetCheck() != BST_UNCHECKED ? 1 : 0;
        return 1;
    }
    if (row.nKind != SCHEME_ROW_OPTION || !row.pCombo)
        return 0;
    // The shown text is matched against the option texts to find the stored value. An empty or
    // unmatched text gives 0.
    const std::wstring sText = row.pCombo->GetWindowText();
    const std::wstring sPowerSetting = PowerSettingFile();
    const int nCount = ItemInt(sPowerSetting, row.sItemName, L"OptionNumber");
    const int nStart = ItemInt(sPowerSetting, row.sItemName, L"OptIDStart");
    for (int j = 0; j < nCount; ++j) {
        if (StringOrEmpty(nStart + j) == sText) {
            *pValue = ItemInt(sPowerSetting, row.sItemName, Numbered(L"ValueOption", j));
            return 1;
        }
    }
    return 0;
}

int CSchemePage::StoreRowValue(int nRow, PWRSCHEMEREC& rec) {
    int nValue = 0;
    if (m_pParent == nullptr || !GetRowValue(nRow, &nValue))
        return 0;
    const SchemeItemRow& row = m_pRows[static_cast<std::size_t>(nRow)];
    if (row.nKind == SCHEME_ROW_OPTION)
        WriteDebugLog(L"%s = %d\n", row.sItemName.c_str(), nValue);
    m_pParent->SetItemValue(nRow, m_bAC, nValue, rec);
    // GLIMR is read as the mains value, so the battery page writes it to mains as well.
    if (row.sItemName == L"GLIMR" && m_bAC != 1)
        m_pParent->SetItemValue(nRow, 1, nValue, rec);
    return 1;
}

bool CSchemePage::IsRowControl(UINT nId) const {
    return nId >= IDC_ROW_FIRST && nId < IDC_ROW_FIRST + static_cast<UINT>(m_nItemCount);
}

BOOL CSchemePage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (wParam == CMD_CHANGE_ICON) {
        OnChangeIcon();
    } else if (IsRowControl(LOWORD(wParam))) {
        // Any command from a row control, such as a selection change or a click, recomputes the
        // bars. The base class still gets the message.
        SchemeItemRow& row = m_pRows[LOWORD(wParam) - IDC_ROW_FIRST];
        // A click gives the device a state of the user's choosing.
        if (row.nKind == SCHEME_ROW_DEVICE && HIWORD(wParam) == BN_CLICKED)
            row.bStateKnown = 1;
        UpdateMetricBars();
    }
    return PropertyPage::OnCommand(wParam, lParam);
}

BOOL CSchemePage::OnSetActive() {
    ui::Window* pSheet = GetParent();
    if (pSheet != nullptr) {
        // The battery page offers Back and Next, and the mains page offers Back and Finish.
        if (m_bAC == 0) {
            pSheet->PostMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_BACK | PSWIZB_NEXT);
        } else {
            pSheet->PostMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_BACK | PSWIZB_FINISH);
            ui::Window* pFinish = pSheet->GetDlgItem(ID_WIZFINISH);
            if (m_nMode == SCHEME_PAGE_WIZARD && pFinish != nullptr) {
                pFinish->SetWindowText(LoadResString(IDS_FINISH));
                // Right to left, Finish goes to Next's place at x 230.
                if (g_bRTLEdition)
                    pFinish->MoveWindow(230, 300, 80, 25);
            }
        }
    }
    return PropertyPage::OnSetActive();
}

BOOL CSchemePage::OnWizardFinish() {
    // The message is sent, not posted, so the scheme is added before the base finish handling
    // runs.
    if (ui::Window* pSheet = GetParent())
        pSheet->SendMessage(WM_CREATESCHEME, 0, 0);
    return PropertyPage::OnWizardFinish();
}

void CSchemePage::OnShowWindow(BOOL bShow, UINT nStatus) {
    PropertyPage::OnShowWindow(bShow, nStatus);
    ui::Window* pSheet = GetParent();
    if (!bShow || pSheet == nullptr)
        return;
    RECT rc;
    pSheet->GetWindowRect(&rc);
    const int nWidth = rc.right - rc.left;
    const int nHeight = rc.bottom - rc.top;
    // An edit page fills the sheet less 2 pixels. A wizard page is 500 wide with the sheet's
    // height less 100.
    if (m_nMode == SCHEME_PAGE_EDIT)
        SetWindowPos(nullptr, 0, 0, nWidth - 2, nHeight - 2,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    else
        MoveWindow(0, 0, 500, nHeight - 100);
}

void CSchemePage::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    RECT rc;
    GetClientRect(&rc);
    // The pen is made on each paint; the old pen is selected back before the new one is deleted.
    HPEN hPen = CreatePen(PS_DASH, 1, COLOR_DIVIDER);
    HGDIOBJ hOld = SelectObject(dc, hPen);
    MoveToEx(dc, DIVIDER_X, rc.top, nullptr);
    LineTo(dc, DIVIDER_X, rc.bottom);
    SelectObject(dc, hOld);
    DeleteObject(hPen);
    // The icon is drawn only on the battery edit page and the header only in the wizard. Other
    // pages get just the divider.
    if (m_nMode == SCHEME_PAGE_EDIT && m_bAC == 0)
        DrawSchemeIconOn(dc);
    else if (m_nMode == SCHEME_PAGE_WIZARD)
        DrawWizardHeader(dc);
    EndPaint(GetSafeHwnd(), &ps);
}

void CSchemePage::DrawSchemeIcon() {
    // The page paints the icon it shows; a new one shows with the next painting.
    if (GetSafeHwnd() != nullptr && m_nMode == SCHEME_PAGE_EDIT && m_bAC == 0)
        Invalidate(FALSE);
}

void CSchemePage::DrawSchemeIconOn(HDC dc) {
    // The bitmap id is the first icon's id plus the icon number. Example: icon 3 uses
    // IDB_SCHEME_ICON_FIRST + 3.
    CopyBitmap(dc, IDB_SCHEME_ICON_FIRST + static_cast<UINT>(m_nIconNum), ICON_X, ICON_Y, true);
}

void CSchemePage::DrawWizardHeader(HDC dc) {
    UINT nTitle = 0;
    UINT nSubtitle = 0;
    UINT nBitmap = 0;
    // An m_bAC other than 0 or 1 draws no header.
    if (m_bAC == 1) {
        nTitle = IDS_MAINS;
        nSubtitle = IDS_MAINS_SUBTITLE;
        nBitmap = IDB_MAINS_HEADER;
    } else if (m_bAC == 0) {
        nTitle = IDS_BATTERY;
        nSubtitle = IDS_BATTERY_SUBTITLE;
        nBitmap = IDB_BATTERY_HEADER;
    } else {
        return;
    }
    DrawWizardHeaderBand(dc, nBitmap, LoadResString(nTitle), LoadResString(nSubtitle));
}

void CSchemePage::OnChangeIcon() {
    CChangeIconDlg dlg;
    dlg.SetOwner(this);
    dlg.m_nIconNum = m_nIconNum;
    // The modal dialog starts from the page's current icon and is given the page itself.
    dlg.m_pPage = this;
    dlg.DoModal();
}
