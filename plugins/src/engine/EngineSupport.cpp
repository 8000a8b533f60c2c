// The configuration files, the lock, the Vista function table and the variable table of the
// scheme engine.

#include "EngineSupport.h"

#include <mutex>

#include "PavlibBase.h"
#include "platform/format.h"
#include "platform/modules.h"
#include "platform/profile.h"

namespace {

const wchar_t s_szMainConfig[] = L"PavlibCfg.ini";

// Reads the name of a configured file from "PavlibCfg.ini" into szName (nCapacity characters):
// 1, or 0 when the main file or the name is missing.
int ReadConfiguredName(const wchar_t* szSection, const wchar_t* szKey, wchar_t* szName,
                       int nCapacity) {
    // A fresh configuration object is built on each call, so nothing read here is kept between
    // calls.
    CPavlibCfg cfg;
    if (!cfg.Initialize(s_szMainConfig))
        return 0;
    // The buffer is cleared first, so a missing key leaves an empty string behind. The empty
    // default then gives a length of 0 and a result of 0.
    szName[0] = L'\0';
    return cfg.GetString(szSection, szKey, L"", szName, nCapacity) > 0 ? 1 : 0;
}

// The mutex is a function-local static, so it is built on first use no matter how other statics
// are ordered. It is recursive so that a CEngineLock can be taken while another is already held on
// the same thread.
std::recursive_mutex& EngineMutex() {
    static std::recursive_mutex s_mutex;
    return s_mutex;
}

// This mutex guards only s_VistaPower. It is separate from the engine lock, so the table can be
// read inside an engine operation without touching that lock.
std::mutex s_tableMutex;
// Zero-initialised, so every entry reads as null until ResolveVistaPowerFunctions has run.
VISTA_POWER_FUNCTIONS s_VistaPower = {};

// GetProcAddress gives null for a name the module lacks, so that entry of the table stays null.
template <class Function>
Function Resolve(platform::HMODULE hModule, const char* szName) {
    return reinterpret_cast<Function>(platform::GetProcAddress(hModule, szName));
}

// Indexed by variable number, so the order must match the VAR_ defines. For example, VAR_GLIMR 10
// names "GLIMR" and VAR_USBPORT_FIRST 30 names "USBPort 0"; the 42 entries end at "USBPort 11" as
// number 41.
const wchar_t* const s_szVariableNames[SCHEME_VARIABLE_COUNT] = {
    L"MonitorOffTimeOut",
    L"DiskOffTimeOut",
    L"StandbyTimeOut",
    L"HibernateTimeOut",
    L"CpuSpeedMin",
    L"CpuSpeedMax",
    L"CpuAdaptive",
    L"CpuSpeed",
    L"BacklightLevel",
    L"BTStatus",
    L"GLIMR",
    L"LanSpeed",
    L"LANStatus",
    L"Display",
    L"LinkStepOption",
    L"Wifi",
    L"3G",
    L"HD Audio",
    L"Modem",
    L"DVD Drive",
    L"Serial ATA1",
    L"Serial ATA2",
    L"SM Bus",
    L"PCIE1",
    L"PCIE2",
    L"PCIE3",
    L"PCIE4",
    L"PCIE5",
    L"PCIE6",
    L"Thermal Throttle",
    L"USBPort 0",
    L"USBPort 1",
    L"USBPort 2",
    L"USBPort 3",
    L"USBPort 4",
    L"USBPort 5",
    L"USBPort 6",
    L"USBPort 7",
    L"USBPort 8",
    L"USBPort 9",
    L"USBPort 10",
    L"USBPort 11",
};

}  // namespace

int OpenSchemeStore(CPavlibProfile& store, int nCapacity) {
    // MAX_PATH + 1 characters, so both the 255 and the 260 capacities fit along with the
    // terminator.
    wchar_t szName[platform::MAX_PATH + 1];
    if (!ReadConfiguredName(L"PavlibCfg", L"PowerScheme", szName, nCapacity))
        return 0;
    // Returns Initialize's own result.
    return store.Initialize(szName, nullptr, 0);
}

int OpenUserSchemeList(CPavlibProfile& list) {
    wchar_t szName[platform::MAX_PATH + 1];
    if (!ReadConfiguredName(L"PavlibCfg", L"UserScheme", szName, ENGINE_NAME_CAPACITY))
        return 0;
    return list.Initialize(szName, nullptr, 0);
}

int OpenPowerSetting(CPavlibCfg& setting) {
    wchar_t szName[platform::MAX_PATH + 1];
    if (!ReadConfiguredName(L"PavlibCfg", L"PowerSetting", szName, ENGINE_NAME_CAPACITY))
        return 0;
    return setting.Initialize(szName);
}

int OpenSchemeProfile(CPavlibProfile& profile, const wchar_t* szUserCfgFolder) {
    // Without the caller's folder the profile would land in the drive's root.
    if (szUserCfgFolder == nullptr || szUserCfgFolder[0] == L'\0')
        return 0;
    wchar_t szName[platform::MAX_PATH + 1];
    if (!ReadConfiguredName(L"PavraCfg", L"SchemeSettings", szName, ENGINE_NAME_CAPACITY))
        return 0;
    return profile.Initialize(szName, szUserCfgFolder, 0);
}

int ReadMainConfigInt(const wchar_t* szSection, const wchar_t* szKey, int nDefault) {
    CPavlibCfg cfg;
    if (!cfg.Initialize(s_szMainConfig))
        return nDefault;
    // The section and key are read from the main file itself, not from a file it names. For
    // example, a missing TimeoutMS gives back the caller's nDefault, such as 1000.
    return cfg.GetInt(szSection, szKey, nDefault);
}

int FileTakesWrites(CPavlibCfg& file) {
    const wchar_t szSection[] = L"WriteCheck";
    // Each of the two writes is checked, and a failure of either gives 0.
    if (!file.PutInt(szSection, L"Probe", 1))
        return 0;
    return file.PutString(szSection, nullptr, nullptr) != 0 ? 1 : 0;
}

int DeleteProfileSection(CPavlibCfg& file, const wchar_t* szSection) {
    // The full path is passed because, given a bare file name, the Windows profile functions look
    // in the Windows folder instead. A null key and null value remove the whole section.
    return platform::WritePrivateProfileStringW(szSection, nullptr, nullptr, file.GetFullPath());
}

bool IsVistaWindowsScheme(const platform::GUID& guid) {
    static const platform::GUID* const s_WindowsSchemes[] = {
        &platform::GUID_MAX_POWER_SAVINGS,
        &platform::GUID_MIN_POWER_SAVINGS,
        &platform::GUID_TYPICAL_POWER_SAVINGS,
    };
    // GUIDs are compared by value, so a copy returned by Windows matches as well as the constants
    // themselves.
    for (const platform::GUID* pScheme : s_WindowsSchemes) {
        if (guid == *pScheme)
            return true;
    }
    return false;
}

void FormatSchemeSection(wchar_t* szSection, int nIndex) {
    // The index is printed as unsigned: 3 gives "Scheme 3", while -1 would give "Scheme
    // 4294967295".
    platform::FormatW(szSection, platform::MAX_PATH, L"Scheme %u", static_cast<unsigned>(nIndex));
}

CEngineLock::CEngineLock() {
    // The lock is taken before the write group is created, so the group belongs to the thread that
    // holds the lock.
    EngineMutex().lock();
    m_pWrites = std::make_unique<platform::ProfileWriteGroup>();
}

CEngineLock::~CEngineLock() {
    // The operation's writes reach each file as one replace before the next operation reads it.
    if (platform::DWORD dwError = m_pWrites->Commit())
        CPavlibBase::DBGOUT(L"CEngineLock: the operation's profile writes failed: %lu", dwError);
    // The group is committed and destroyed before the unlock, so the next holder reads the files
    // only after these writes have landed.
    m_pWrites.reset();
    EngineMutex().unlock();
}

void ResolveVistaPowerFunctions(platform::HMODULE hModule) {
    // The table is filled in a local with no lock held and then copied in whole, so a reader never
    // sees a half-resolved table.
    VISTA_POWER_FUNCTIONS table;
    table.pfnPowerEnumerate = Resolve<PFN_PowerEnumerate>(hModule, "PowerEnumerate");
    table.pfnPowerDeleteScheme = Resolve<PFN_PowerDeleteScheme>(hModule, "PowerDeleteScheme");
    table.pfnPowerDuplicateScheme =
        Resolve<PFN_PowerDuplicateScheme>(hModule, "PowerDuplicateScheme");
    table.pfnPowerWriteFriendlyName =
        Resolve<PFN_PowerWriteText>(hModule, "PowerWriteFriendlyName");
    table.pfnPowerWriteDescription = Resolve<PFN_PowerWriteText>(hModule, "PowerWriteDescription");
    table.pfnPowerWriteACValueIndex =
        Resolve<PFN_PowerWriteValueIndex>(hModule, "PowerWriteACValueIndex");
    table.pfnPowerReadACValueIndex =
        Resolve<PFN_PowerReadValueIndex>(hModule, "PowerReadACValueIndex");
    table.pfnPowerWriteDCValueIndex =
        Resolve<PFN_PowerWriteValueIndex>(hModule, "PowerWriteDCValueIndex");
    table.pfnPowerReadDCValueIndex =
        Resolve<PFN_PowerReadValueIndex>(hModule, "PowerReadDCValueIndex");
    table.pfnPowerReadDescription = Resolve<PFN_PowerReadText>(hModule, "PowerReadDescription");
    table.pfnPowerReadFriendlyName = Resolve<PFN_PowerReadText>(hModule, "PowerReadFriendlyName");
    table.pfnPowerSetActiveScheme =
        Resolve<PFN_PowerSetActiveScheme>(hModule, "PowerSetActiveScheme");
    table.pfnPowerGetActiveScheme =
        Resolve<PFN_PowerGetActiveScheme>(hModule, "PowerGetActiveScheme");
    table.pfnPowerReadValueMin = Resolve<PFN_PowerReadValueLimit>(hModule, "PowerReadValueMin");
    table.pfnPowerReadValueMax = Resolve<PFN_PowerReadValueLimit>(hModule, "PowerReadValueMax");
    std::lock_guard<std::mutex> guard(s_tableMutex);
    s_VistaPower = table;
}

VISTA_POWER_FUNCTIONS GetVistaPowerFunctions() {
    std::lock_guard<std::mutex> guard(s_tableMutex);
    // Returned by value, so callers keep a copy and test each entry for null before calling it.
    return s_VistaPower;
}

const wchar_t* SchemeVariableName(int nVar) {
    // Out-of-range numbers, such as -1 or 42, give nullptr instead of reading past the table.
    if (nVar < 0 || nVar >= SCHEME_VARIABLE_COUNT)
        return nullptr;
    return s_szVariableNames[nVar];
}
