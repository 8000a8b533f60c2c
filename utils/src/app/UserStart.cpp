// The per-user start of the hidden window: the user's scheme list (and, on a first run, the three
// built-in schemes), the radios that are there, and the list of devices a scheme can switch off.

#include <algorithm>

#include "DummyDlg.h"
#include "PavlibCfg.h"
#include "PavraDevices.h"
#include "PavraGlobals.h"
#include "PavraScheme.h"
#include "PavraUi.h"
#include "PavraUtils.h"
#include "mirel/pm.h"
#include "platform/format.h"
#include "platform/modules.h"

namespace {

constexpr char kUserSchemes[] = "UserSchemes.ini";
constexpr int kSectionBytes = 255;

struct BuiltInScheme {
    platform::UINT nNameId;
    const wchar_t* szAcKey;
    const wchar_t* szDcKey;
    int nIcon;
};
// clang-format off
constexpr BuiltInScheme kBuiltIn[] = {
    {413, L"ClassDefaultAC",   L"ClassDefaultDC",   1},
    {414, L"MaxDefaultAC",     L"MaxDefaultDC",     2},
    {415, L"EReaderDefaultAC", L"EReaderDefaultDC", 3},
};
// clang-format on

// The items in the order the defaults are read, with their slot in the record.
struct DefaultItem {
    const wchar_t* szName;
    int nSlot;
};
// clang-format off
constexpr DefaultItem kDefaultItems[] = {
    {L"CpuSpeed",          PM_ITEM_CPU_SPEED},
    {L"BacklightLevel",    PM_ITEM_BACKLIGHT_LEVEL},
    {L"LanSpeed",          PM_ITEM_LAN_SPEED},
    {L"GLIMR",             PM_ITEM_GLIMR},
    {L"Wifi",              PM_ITEM_WIFI},
    {L"LANStatus",         PM_ITEM_LAN_STATUS},
    {L"3G",                PM_ITEM_3G},
    {L"MonitorOffTimeOut", PM_ITEM_MONITOR_OFF_TIMEOUT},
    {L"StandbyTimeOut",    PM_ITEM_STANDBY_TIMEOUT},
};
// clang-format on

int DefaultValue(const std::wstring& sPowerSetting, const wchar_t* szItem, const wchar_t* szKey) {
    const int nIndex = GetCfgInt(0, sPowerSetting.c_str(), szItem, szKey);
    wchar_t szOption[32];
    platform::swprintf(szOption, 32, L"ValueOption%d", nIndex);
    return GetCfgInt(0, sPowerSetting.c_str(), szItem, szOption);
}

void LogValues(const int* values) {
    WriteDebugLog2(L"cpu=%d,standby=%d,monitor=%d", values[PM_ITEM_CPU_SPEED],
                   values[PM_ITEM_STANDBY_TIMEOUT], values[PM_ITEM_MONITOR_OFF_TIMEOUT]);
    WriteDebugLog2(L"brightness=%d,lan=%d,lanspeed=%d, wifi=%d, GLIMR=%d",
                   values[PM_ITEM_BACKLIGHT_LEVEL], values[PM_ITEM_LAN_STATUS],
                   values[PM_ITEM_LAN_SPEED], values[PM_ITEM_WIFI], values[PM_ITEM_GLIMR]);
}

// The scheme's IfShow in the profile: 1 or 0, or -1 when the profile holds no readable entry.
int ReadSchemeIfShow(const std::wstring& sProfile, int nId) {
    CPavlibProfile profile;
    if (!profile.Initialize(sProfile.c_str(), nullptr, 0))
        return -1;
    wchar_t szSection[32];
    platform::swprintf(szSection, 32, L"Scheme%d", nId);
    const int nMissing = -1;
    const int nShow = profile.GetInt(szSection, L"IfShow", nMissing);
    return nShow == 0 || nShow == 1 ? nShow : -1;
}

// Writes a listed scheme's profile entry again: shown, and for a built-in scheme (known by its
// name) its kind and icon.
void RepairSchemeEntry(const std::wstring& sProfile, const PWRDESP& entry) {
    wchar_t szSection[32];
    platform::swprintf(szSection, 32, L"Scheme%d", entry.nSchemeID);
    for (const BuiltInScheme& kind : kBuiltIn) {
        if (entry.sName == LoadResString(kind.nNameId)) {
            PutProfileInt(sProfile.c_str(), szSection, L"IfDefault", 1);
            PutProfileInt(sProfile.c_str(), szSection, L"IconNum", kind.nIcon);
        }
    }
    PutProfileInt(sProfile.c_str(), szSection, L"IfShow", 1);
}

}  // namespace

int CDummyDlg::InitCfgFile() {
    if (!g_bMirelInit)
        CSchemeEx::Initialize();
    WriteDebugLog(L"enter CDummyDlg::InitCfgFile");
    // Without the caller's SID there is no section of its own: nothing is read or written in
    // another one, and the list counts as not read.
    char szSection[kSectionBytes] = {};
    if (!GetUserSchemeSection(szSection, kSectionBytes)) {
        WriteDebugLog(L"Enumerate power scheme Failed with error code.\n");
        return 0;
    }
    int nNumber = 0;
    Mirel_GetIntFromCfg(1, kUserSchemes, szSection, "Number", 0, &nNumber);
    WriteDebugLog(L" CDummyDlg::InitCfgFile: Number = %d", nNumber);
    if (nNumber < 0) {
        Mirel_PutIntIntoCfg(1, kUserSchemes, szSection, "Number", 0);
        nNumber = 0;
    }
    // A first run that an earlier start began and did not finish is finished now, whatever the
    // list shows: its first built-in scheme alone would otherwise pass for the user's own.
    const int nFirstRun = GetFirstRunState();
    bool bFirstRun = true;
    std::vector<PWRDESP> list;
    if (nNumber != 0 || nFirstRun == FIRST_RUN_CLEARED) {
        if (!g_bMirelInit) {
            WriteDebugLog(L"Enumerate power scheme Failed with error code.\n");
            return 0;
        }
        CSchemeEx scheme;
        if (nNumber != 0)
            scheme.EnumPwrSchemes(list);
    }
    if (nFirstRun == FIRST_RUN_NONE && !list.empty() && CountShownSchemes(list) > 0) {
        bFirstRun = false;
        int nActive = 0;
        Mirel_GetIntFromCfg(1, kUserSchemes, szSection, "ActiveSchemeID", 0, &nActive);
        if (g_bMirelInit)
            Mirel_SetActivePwrScheme(nActive);
    }
    if (bFirstRun) {
        if (nFirstRun == FIRST_RUN_CLEARED) {
            WriteDebugLog(L"CDummyDlg::InitCfgFile: finishing the first run begun earlier");
        } else {
            // The list is cleared below: only the built-in schemes made after it count.
            list.clear();
        }
        RunFirstRun(list, nFirstRun != FIRST_RUN_CLEARED);
    }
    int nMaxNameLen = GetCfgInt(0, g_szCfgFile, L"PavraCfg", L"MaxNameLen");
    g_nMaxNameLen = nMaxNameLen == -1 ? 32 : nMaxNameLen;
    int nMaxSchemeNum = GetCfgInt(0, g_szCfgFile, L"PavraCfg", L"MaxSchemeNum");
    g_nMaxSchemeNum = nMaxSchemeNum == -1 ? 15 : nMaxSchemeNum;
    return 1;
}

void CDummyDlg::RunFirstRun(const std::vector<PWRDESP>& listed, bool bClear) {
    // Each step is recorded before the next begins, so that a start after a cut knows whether
    // the user's old schemes are gone and makes only the built-in schemes that are missing.
    if (bClear) {
        SetFirstRunState(FIRST_RUN_BEGUN);
        if (g_bMirelInit)
            Mirel_ClearPwrScheme(0);
    }
    SetFirstRunState(FIRST_RUN_CLEARED);
    SetStartFlag();
    SetDevShowFlag(1);
    ClearShowUseTimeFlag();
    if (GetAutoRunFlag() == 1) {
        wchar_t szPath[platform::MAX_PATH] = {};
        if (GetPavraModulePath(szPath, platform::MAX_PATH)) {
            CSchemeEx scheme;
            scheme.SetAutoRunFlag(szPath, 1);
        }
    } else if (GetAutoRunFlag() == 0) {
        SetAutoRun(0);
    }
    bool bComplete = true;
    for (int nType = 0; nType < 3; ++nType) {
        const std::wstring sName = LoadResString(kBuiltIn[nType].nNameId);
        auto made = std::find_if(listed.begin(), listed.end(),
                                 [&](const PWRDESP& entry) { return entry.sName == sName; });
        if (made == listed.end()) {
            // An add that the cut start had sent may have been finished by the service since the
            // list was read; the name is then taken, and the scheme is there.
            if (CreateDefaultScheme(nType) < 0 && !IsSchemeNameUsed(sName.c_str()))
                bComplete = false;
        } else if (nType == 0 && g_bMirelInit) {
            Mirel_SetActivePwrScheme(made->nSchemeID);
        }
    }
    // A built-in scheme that could not be made is tried again at the next start.
    if (bComplete)
        SetFirstRunState(FIRST_RUN_NONE);
}

int CDummyDlg::CountShownSchemes(const std::vector<PWRDESP>& list) {
    std::wstring sProfile;
    ReadCfgString(g_szCfgFile, L"PavraCfg", L"SchemeSettings", sProfile);
    int nShown = 0;
    int nRepaired = 0;
    for (const PWRDESP& entry : list) {
        switch (ReadSchemeIfShow(sProfile, entry.nSchemeID)) {
            case 1:
                ++nShown;
                break;
            case 0:
                break;
            default:
                // The list names the scheme but the profile has no readable entry for it: the
                // profile is damaged (cut short, overwritten), not empty. The scheme is kept and
                // its entry written again, as a listed scheme is one the user sees.
                RepairSchemeEntry(sProfile, entry);
                ++nRepaired;
                ++nShown;
                break;
        }
    }
    if (nRepaired > 0) {
        WriteDebugLog(
            L"The scheme profile %s cannot be read for %d of %d schemes; they are kept "
            L"and their entries written again",
            sProfile.c_str(), nRepaired, static_cast<int>(list.size()));
    }
    return nShown;
}

int CDummyDlg::CreateDefaultScheme(int nType) {
    if (nType < 0 || nType > 2)
        return -1;
    const BuiltInScheme& kind = kBuiltIn[nType];
    std::wstring sPowerSetting;
    ReadCfgString(g_szCfgFile, L"PavlibCfg", L"PowerSetting", sPowerSetting);
    if (!g_bMirelInit)
        CSchemeEx::Initialize();
    PWRSCHEMEREC rec;
    rec.id = 0;
    rec.name = LoadResString(kind.nNameId);
    rec.desc = rec.name;
    rec.IfDefault = 1;
    rec.IconNum = kind.nIcon;
    rec.IfShow = 1;
    for (const DefaultItem& item : kDefaultItems) {
        rec.AC[item.nSlot] = DefaultValue(sPowerSetting, item.szName, kind.szAcKey);
        rec.DC[item.nSlot] = DefaultValue(sPowerSetting, item.szName, kind.szDcKey);
    }
    WriteDebugLog2(L"ID=%d,name=%s,desc=%s", rec.id, rec.name.c_str(), rec.desc.c_str());
    WriteDebugLog2(L"default=%d,show=%d,icon=%d", 1, 1, rec.IconNum);
    WriteDebugLog2(L"set AC value");
    LogValues(rec.AC);
    WriteDebugLog2(L"set DC value");
    LogValues(rec.DC);
    CSchemeEx scheme;
    const int nNewId = scheme.AddPwrSchemeAll(rec);
    if (nType == 0 && g_bMirelInit)
        Mirel_SetActivePwrScheme(nNewId);
    return nNewId;
}

int CDummyDlg::GetSchemeIfShow(int nId) {
    std::wstring sProfile;
    ReadCfgString(g_szCfgFile, L"PavraCfg", L"SchemeSettings", sProfile);
    wchar_t szSection[32];
    platform::swprintf(szSection, 32, L"Scheme%d", nId);
    return GetCfgInt(1, sProfile.c_str(), szSection, L"IfShow") == 1 ? 1 : 0;
}

int CDummyDlg::DetectWirelessDevices() {
    if (!g_bMirelInit)
        CSchemeEx::Initialize();
    if (!g_bMirelInit)
        return 1;
    int n3G = 0;
    if (Mirel_Get3GPowerStatus(&n3G) == 0)
        g_b3GPresent = n3G != 2 ? 1 : 0;
    int nWifi = 0;
    if (g_bMirelInit && Mirel_GetWiFiPowerStatus(&nWifi) == 0)
        g_bWifiPresent = nWifi != 2 ? 1 : 0;
    return 1;
}

int CDummyDlg::LoadDeviceItemList() {
    g_DeviceList.clear();
    const int nCount = GetCfgInt(0, g_szCfgFile, L"SchemeItemList", L"ItemNum");
    for (int i = 0; i < nCount; ++i) {
        wchar_t szKey[32];
        platform::swprintf(szKey, 32, L"IfDevice%d", i);
        if (GetCfgInt(0, g_szCfgFile, L"SchemeItemList", szKey) != 1)
            continue;
        platform::swprintf(szKey, 32, L"Item%d", i);
        std::wstring sItem;
        ReadCfgString(g_szCfgFile, L"SchemeItemList", szKey, sItem);
        if ((sItem == L"3G" && !g_b3GPresent) || (sItem == L"Wifi" && !g_bWifiPresent))
            continue;
        if (IsOSVersionAllowed(sItem.c_str()) != 1 || IsDeviceSupported(sItem.c_str()) != 1)
            continue;
        platform::swprintf(szKey, 32, L"DeviceName%d", i);
        const int nNameId = GetCfgInt(0, g_szCfgFile, L"SchemeItemList", szKey);
        DeviceDesp device;
        device.nItem = i;
        device.nValue = -1;
        device.sSecName = sItem;
        device.sDescName = nNameId > 0 ? LoadResString(static_cast<platform::UINT>(nNameId)) : L"";
        g_DeviceList.push_back(device);
    }
    return 1;
}
