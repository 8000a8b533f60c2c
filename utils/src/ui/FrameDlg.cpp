// The scheme model of the framed dialogs: which items are shown, their captions and support,
// the effects and their weights, and the single values of a scheme record.

#include "FrameDlg.h"

#include <cwchar>
#include <functional>

#include "PavraDevices.h"
#include "PavraUi.h"
#include "PavraUtils.h"

using namespace platform;

namespace {

// The record's item names, in record order.
constexpr const wchar_t* RECORD_ITEM_NAMES[PM_ITEM_COUNT] = {
    L"CpuSpeed",       L"BacklightLevel", L"LanSpeed",  L"GLIMR", L"MonitorOffTimeOut",
    L"StandbyTimeOut", L"Wifi",           L"LANStatus", L"3G"};

// Position of the name in RECORD_ITEM_NAMES, which is also its slot in a scheme record's AC and DC
// arrays. For example, "Wifi" gives 6; any name outside the list gives -1.
int RecordSlot(const std::wstring& sName) {
    for (int i = 0; i < PM_ITEM_COUNT; ++i) {
        if (sName == RECORD_ITEM_NAMES[i])
            return i;
    }
    return -1;
}

// Key with a number appended; for example, ("Item", 3) gives "Item3".
std::wstring Numbered(const wchar_t* szKey, int n) {
    return szKey + std::to_wstring(n);
}

int ItemListCount() {
    return GetCfgInt(CFG_KIND_INSTALL, g_szCfgFile, L"SchemeItemList", L"ItemNum");
}

std::wstring ItemName(int i) {
    std::wstring sName;
    ReadCfgString(g_szCfgFile, L"SchemeItemList", Numbered(L"Item", i).c_str(), sName);
    return sName;
}

// Absent radios are never offered.
bool RadioAbsent(const std::wstring& sName) {
    return (sName == L"3G" && g_b3GPresent == 0) || (sName == L"Wifi" && g_bWifiPresent == 0);
}

// An item is shown only when it is not an absent radio and the OS check returns exactly 1.
bool IsItemShown(const std::wstring& sName) {
    return !RadioAbsent(sName) && IsOSVersionAllowed(sName.c_str()) == 1;
}

std::wstring EffectsFile() {
    std::wstring sFile;
    ReadCfgString(g_szCfgFile, L"PavraCfg", L"EffectSettings", sFile);
    return sFile;
}

LOGFONTW MakeLogFont(LONG nHeight, LONG nWidth, LONG nWeight, const wchar_t* szFace) {
    LOGFONTW lf;
    lf.lfHeight = nHeight;
    lf.lfWidth = nWidth;
    lf.lfWeight = nWeight;
    std::wcsncpy(lf.lfFaceName, szFace, LF_FACESIZE - 1);
    return lf;
}

}  // namespace

// Where nSum sits between nMin and nMax, as a truncated percent. For example, 5 between 0 and 10
// gives 50. Equal bounds give 0 instead of dividing by zero.
int MetricBarPercent(int nSum, int nMax, int nMin) {
    if (nMax == nMin)
        return 0;
    return static_cast<int>(static_cast<double>(nSum - nMin) / (nMax - nMin) * 100.0);
}

// The title font's width is 0 for PRC Chinese users and 5 for everyone else.
CFrameDlg::CFrameDlg(UINT nTemplateId)
    : Dialog(nTemplateId, nullptr),
      m_lfTitle(MakeLogFont(14, IsChinesePrcUser() ? 0 : 5, FW_SEMIBOLD, L"Verdana")),
      m_lfBody(MakeLogFont(13, 0, FW_NORMAL, L"Tahoma")) {}

CFrameDlg::~CFrameDlg() = default;

// Creates the scheme object on first use, so callers never get a null one.
CSchemeEx& CFrameDlg::Scheme() {
    if (!m_pScheme)
        m_pScheme = std::make_unique<CSchemeEx>();
    return *m_pScheme;
}

// Only validates the update region; the base dialog draws nothing itself.
void CFrameDlg::OnPaint() {
    PAINTSTRUCT ps;
    BeginPaint(GetSafeHwnd(), &ps);
    EndPaint(GetSafeHwnd(), &ps);
}

// The order matters: the support, effect and weight tables are sized by m_nItemCount and matched
// against m_pItemNames, which LoadSchemeItems fills first. The weights also need m_nEffectCount
// from LoadEffects.
void CFrameDlg::Init() {
    m_pScheme = std::make_unique<CSchemeEx>();
    if (!g_bMirelInit)
        CSchemeEx::Initialize();
    if (!g_bAppStarted)
        SetStartFlag();
    LoadSchemeItems();
    LoadSupportStatus();
    LoadEffects();
    LoadEffectWeights();
}

// Counts the configured items that pass IsItemShown.
int CFrameDlg::CountShownItems() {
    const int nItemNum = ItemListCount();
    int nCount = 0;
    for (int i = 0; i < nItemNum; ++i) {
        if (IsItemShown(ItemName(i)))
            ++nCount;
    }
    return nCount;
}

// Two passes: the first counts the shown items to size the arrays, the second fills them. The nPos
// bound keeps the fill inside the counted size.
void CFrameDlg::LoadSchemeItems() {
    m_nItemCount = CountShownItems();
    m_pItemNames.assign(static_cast<std::size_t>(m_nItemCount), std::wstring());
    const int nItemNum = ItemListCount();
    int nPos = 0;
    for (int i = 0; i < nItemNum && nPos < m_nItemCount; ++i) {
        std::wstring sName = ItemName(i);
        if (!IsItemShown(sName))
            continue;
        WriteDebugLog(L"scheme Section Name list %d: %s\n", nPos, sName.c_str());
        m_pItemNames[static_cast<std::size_t>(nPos++)] = std::move(sName);
    }
    const std::wstring sPowerSetting = PowerSettingFile();
    m_pItemCaptions.assign(static_cast<std::size_t>(m_nItemCount), std::wstring());
    for (int i = 0; i < m_nItemCount; ++i) {
        const int nResId =
            GetCfgInt(CFG_KIND_INSTALL, sPowerSetting.c_str(), m_pItemNames[i].c_str(), L"ResID");
        // A ResID of 0 or less gives an empty caption.
        m_pItemCaptions[i] = nResId > 0 ? LoadResString(static_cast<UINT>(nResId)) : L"";
    }
}

// AC and DC support both come from the item's SupportStatus, except that GLIMR is turned off for
// AC.
void CFrameDlg::LoadSupportStatus() {
    const std::wstring sPowerSetting = PowerSettingFile();
    m_pSupportAC.assign(static_cast<std::size_t>(m_nItemCount), 0);
    m_pSupportDC.assign(static_cast<std::size_t>(m_nItemCount), 0);
    for (int i = 0; i < m_nItemCount; ++i) {
        const int nSupport = GetCfgInt(CFG_KIND_INSTALL, sPowerSetting.c_str(),
                                       m_pItemNames[i].c_str(), L"SupportStatus");
        m_pSupportAC[i] = nSupport;
        m_pSupportDC[i] = nSupport;
        // The display power saving is never offered on mains power.
        if (m_pItemNames[i] == L"GLIMR")
            m_pSupportAC[i] = 0;
    }
}

// A negative effect count is taken as 0, so the tables below end up empty.
void CFrameDlg::LoadEffects() {
    const std::wstring sEffects = EffectsFile();
    m_nEffectCount = GetCfgInt(CFG_KIND_INSTALL, sEffects.c_str(), L"NormalSettings", L"Number");
    if (m_nEffectCount < 0)
        m_nEffectCount = 0;
    m_pEffectNames.assign(static_cast<std::size_t>(m_nEffectCount), std::wstring());
    for (int e = 0; e < m_nEffectCount; ++e) {
        const int nResId =
            GetCfgInt(CFG_KIND_INSTALL, sEffects.c_str(), Numbered(L"Effect", e).c_str(), L"ResID");
        m_pEffectNames[e] = nResId > 0 ? LoadResString(static_cast<UINT>(nResId)) : L"";
    }
}

// Builds a matrix of weights, one row per effect and one column per shown item, starting at 0. An
// option fills the column whose item name matches its description; when two options name the same
// item, the later one wins.
void CFrameDlg::LoadEffectWeights() {
    const std::wstring sEffects = EffectsFile();
    m_ppEffectWeight.assign(static_cast<std::size_t>(m_nEffectCount),
                            std::vector<int>(static_cast<std::size_t>(m_nItemCount), 0));
    for (int e = 0; e < m_nEffectCount; ++e) {
        const std::wstring sSection = Numbered(L"Effect", e);
        const int nOptions =
            GetCfgInt(CFG_KIND_INSTALL, sEffects.c_str(), sSection.c_str(), L"Number");
        for (int j = 0; j < nOptions; ++j) {
            std::wstring sName;
            ReadCfgString(sEffects.c_str(), sSection.c_str(), Numbered(L"OptionDesc", j).c_str(),
                          sName);
            const int nWeight = GetCfgInt(CFG_KIND_INSTALL, sEffects.c_str(), sSection.c_str(),
                                          Numbered(L"OptionVal", j).c_str());
            for (int i = 0; i < m_nItemCount; ++i) {
                if (m_pItemNames[i] == sName)
                    m_ppEffectWeight[e][i] = nWeight;
            }
        }
    }
}

// Sums each supported, non-zero-weight item. For example, weight 2 with 3 options adds 6 to max.
// Weight -1 with 3 options adds -1 to max and -4 to min. An out-of-range effect leaves both
// outputs untouched.
void CFrameDlg::GetEffectRange(int bAC, int nEffect, int* pMax, int* pMin) {
    if (nEffect < 0 || nEffect >= m_nEffectCount) {
        WriteDebugLog(L"Wrong effect index.\n");
        return;
    }
    const std::vector<int>& support = bAC == 1 ? m_pSupportAC : m_pSupportDC;
    *pMax = 0;
    *pMin = 0;
    for (int i = 0; i < m_nItemCount; ++i) {
        const int nWeight = m_ppEffectWeight[nEffect][i];
        if (nWeight == 0 || support[i] <= 0)
            continue;
        // With no service connection an item counts as having no options.
        int nOptions = g_bMirelInit ? Scheme().GetPwrVariableOptCount(m_pItemNames[i].c_str()) : 0;
        // A count the service could not give (-1) is no options, as without a connection.
        if (nOptions < 0)
            nOptions = 0;
        if (nWeight >= 0) {
            *pMax += nWeight * nOptions;
        } else {
            *pMax += nWeight;
            *pMin += nWeight * (nOptions + 1);
        }
    }
}

int CFrameDlg::GetIconCount() {
    return GetCfgInt(CFG_KIND_INSTALL, g_szCfgFile, L"PavraCfg", L"IconNumber");
}

int CFrameDlg::GetSchemeIconNum(int nScheme) {
    return ::GetSchemeIconNum(nScheme);
}

int CFrameDlg::GetSchemeIfDefault(int nScheme) {
    return ::GetSchemeIfDefault(nScheme);
}

// Counts items flagged IfDevice = 1 whose value in the scheme is 0. With no service connection
// none count.
int CFrameDlg::CountDevicesOff(int nScheme, int bAC) {
    const int nItemNum = ItemListCount();
    int nCount = 0;
    for (int i = 0; i < nItemNum; ++i) {
        if (GetCfgInt(CFG_KIND_INSTALL, g_szCfgFile, L"SchemeItemList",
                      Numbered(L"IfDevice", i).c_str()) != 1)
            continue;
        const std::wstring sName = ItemName(i);
        if (g_bMirelInit && Scheme().GetPwrVariable(sName.c_str(), nScheme, bAC) == 0)
            ++nCount;
    }
    return nCount;
}

// Counts items flagged IfDevice = 1, leaving out absent radios.
int CFrameDlg::CountDeviceItems() {
    const int nItemNum = ItemListCount();
    int nCount = 0;
    for (int i = 0; i < nItemNum; ++i) {
        if (RadioAbsent(ItemName(i)))
            continue;
        if (GetCfgInt(CFG_KIND_INSTALL, g_szCfgFile, L"SchemeItemList",
                      Numbered(L"IfDevice", i).c_str()) == 1)
            ++nCount;
    }
    return nCount;
}

// 0 for an index out of range or for an item that has no record slot; otherwise the slot's AC or
// DC value.
int CFrameDlg::GetItemValue(int nItem, int bAC, const PWRSCHEMEREC& rec) {
    if (nItem < 0 || nItem >= m_nItemCount)
        return 0;
    const int nSlot = RecordSlot(m_pItemNames[nItem]);
    if (nSlot < 0)
        return 0;
    return bAC == 1 ? rec.AC[nSlot] : rec.DC[nSlot];
}

// Always returns 0. Writes nothing for an index out of range or an item with no record slot.
int CFrameDlg::SetItemValue(int nItem, int bAC, int nValue, PWRSCHEMEREC& rec) {
    if (nItem < 0 || nItem >= m_nItemCount)
        return 0;
    const int nSlot = RecordSlot(m_pItemNames[nItem]);
    if (nSlot >= 0)
        (bAC == 1 ? rec.AC : rec.DC)[nSlot] = nValue;
    return 0;
}

// a divided by b, rounded up, times c. For example, (7, 3, 10) gives 3 * 10 = 30. A b of 0 or less
// gives 0.
int CFrameDlg::RoundUpToMultiple(int a, int b, int c) {
    if (b <= 0)
        return 0;
    return c * (a / b + (a % b != 0 ? 1 : 0));
}

// For example, a width of 350 falls in the middle band and gives 50. Always returns 1.
int CFrameDlg::SetCaptionHeight(int nWidth) {
    if (nWidth > 420)
        m_nCaptionHeight = 60;
    else if (nWidth <= 200)
        m_nCaptionHeight = 30;
    else
        m_nCaptionHeight = 50;
    return 1;
}

// The base dialog has no layout, no extra data to load and does nothing with an icon number;
// derived dialogs override these.
void CFrameDlg::LayoutDialog() {}

int CFrameDlg::InitDialogData() {
    return 1;
}

void CFrameDlg::SetHostIconNum(int) {}
