// CSchemeEx: the scheme variables by name, their checks, and the scheme store that keeps the
// values Windows has no place for.

#include <cwchar>

#include "EngineSupport.h"
#include "SchemeEx.h"
#include "platform/format.h"
#include "platform/power.h"
#include "platform/text.h"

namespace {

// A split store value keeps the AC value in its low and the DC value in its high 16 bits.
const unsigned int STORE_AC_MASK = 0x0000FFFF;
const unsigned int STORE_DC_MASK = 0xFFFF0000;
// A stored value of -1 as a whole means that the value is missing.
const int STORE_MISSING = -1;

// The time-outs that Vista keeps in seconds: any multiple of a minute is allowed.
const wchar_t* const s_szVistaTimeouts[] = {L"MonitorOffTimeOut", L"DiskOffTimeOut",
                                            L"StandbyTimeOut", L"HibernateTimeOut"};

int StoreHalf(int nPacked, int bAC) {
    unsigned int uPacked = static_cast<unsigned int>(nPacked);
    return static_cast<int>(bAC ? (uPacked & STORE_AC_MASK) : (uPacked >> 16));
}

}  // namespace

int CSchemeEx::ParseVarName(const wchar_t* szName) {
    if (szName == nullptr)
        return -1;
    for (int i = 0; i < SCHEME_VARIABLE_COUNT; i++) {
        if (platform::wcsicmp(szName, SchemeVariableName(i)) == 0)
            return i;
    }
    return -1;
}

int CSchemeEx::ParseVarName(const wchar_t* szName, platform::GUID* pSubGroup,
                            platform::GUID* pSetting) {
    if (!m_bVista || pSubGroup == nullptr || pSetting == nullptr || szName == nullptr)
        return -1;
    int nVar = ParseVarName(szName);
    // Only the variables that Windows keeps (and unknown names) need the power-setting file.
    if (nVar == VAR_CPUSPEED || nVar > VAR_BACKLIGHTLEVEL)
        return nVar;
    CPavlibCfg setting;
    if (!OpenPowerSetting(setting))
        return -1;
    wchar_t szSubGroup[ENGINE_NAME_CAPACITY + 1] = {};
    wchar_t szSetting[ENGINE_NAME_CAPACITY + 1] = {};
    if (setting.GetString(szName, L"SubGroupGuid", L"", szSubGroup, ENGINE_NAME_CAPACITY) == 0 ||
        setting.GetString(szName, L"Guid", L"", szSetting, ENGINE_NAME_CAPACITY) == 0)
        return -1;
    GuidFromString(szSubGroup, pSubGroup);
    GuidFromString(szSetting, pSetting);
    return nVar;
}

int CSchemeEx::ValidateData(const wchar_t* szName, int nValue) {
    if (szName == nullptr)
        return 0;
    if (m_bVista) {
        for (const wchar_t* szTimeout : s_szVistaTimeouts) {
            if (wcscmp(szName, szTimeout) == 0)
                return nValue >= 0 && nValue % 60 == 0 ? 1 : 0;
        }
    }
    if (wcscmp(szName, L"HibernateTimeOut") == 0 && nValue != 0 &&
        !platform::IsPwrHibernateAllowed())
        return 0;
    CPavlibCfg setting;
    if (!OpenPowerSetting(setting))
        return 0;
    int nOptions = setting.GetInt(szName, L"OptionNumber", 0);
    for (int i = 0; i < nOptions; i++) {
        wchar_t szKey[32];
        platform::FormatW(szKey, 32, L"ValueOption%d", i);
        if (setting.GetInt(szName, szKey, -1) == nValue)
            return 1;
    }
    return 0;
}

int CSchemeEx::GetHiberTimeFromStandbyTime(int nStandby) {
    if (!platform::IsPwrHibernateAllowed())
        return 0;
    CPavlibCfg setting;
    if (!OpenPowerSetting(setting))
        return 0;
    int nOptions = setting.GetInt(L"HibernateTimeOut", L"OptionNumber", 0);
    for (int i = 0; i < nOptions; i++) {
        wchar_t szKey[32];
        platform::FormatW(szKey, 32, L"ValueOption%d", i);
        int nOption = setting.GetInt(L"HibernateTimeOut", szKey, -1);
        if (nOption > nStandby)
            return nOption;
    }
    return 0;
}

int CSchemeEx::GetPwrVariable(int nIndex, int bAC, const wchar_t* szName) {
    if (!FindPwrScheme(nIndex)) {
        DBGOUT(L"FindPwrScheme failed %d\n", platform::GetLastError());
        return -1;
    }
    if (m_bVista)
        return GetVistaVariable(nIndex, bAC, szName);
    int nVar = ParseVarName(szName);
    if (nVar < 0) {
        DBGOUT(L"ParseVarName(%s) error\n", szName != nullptr ? szName : L"");
        return -1;
    }
    if (nVar >= VAR_BACKLIGHTLEVEL)
        return ReadStoreVariable(nIndex, bAC, nVar);
    return GetXpPolicyVariable(nIndex, bAC, nVar);
}

int CSchemeEx::SetPwrVariable(int nIndex, int bAC, const wchar_t* szName, int nValue) {
    if (!FindPwrScheme(nIndex)) {
        DBGOUT(L"FindPwrScheme error");
        return -1;
    }
    if (m_bVista)
        return SetVistaVariable(nIndex, bAC, szName, nValue);
    int nVar = ParseVarName(szName);
    if (nVar < 0) {
        DBGOUT(L"ParseVarName error");
        return -1;
    }
    if (nVar >= VAR_BACKLIGHTLEVEL)
        return WriteStoreVariable(nIndex, bAC, nVar, szName, nValue) ? nValue : -1;
    return SetXpPolicyVariable(nIndex, bAC, nVar, szName, nValue);
}

int CSchemeEx::GetPwrVariable(int /*nIndex*/, int /*bAC*/, const wchar_t* /*szName*/,
                              wchar_t* /*szBuffer*/, int /*nSize*/) {
    return 0;
}

int CSchemeEx::SetPwrVariable(int /*nIndex*/, int /*bAC*/, const wchar_t* /*szName*/,
                              const wchar_t* /*szValue*/) {
    return 0;
}

int CSchemeEx::ReadStoreVariable(int nIndex, int bAC, int nVar, int nPackedDefault) {
    CPavlibProfile store;
    if (!OpenSchemeStore(store))
        return -1;
    wchar_t szSection[platform::MAX_PATH];
    FormatSchemeSection(szSection, nIndex);
    const wchar_t* szKey = SchemeVariableName(nVar);
    // A missing value is written back (as missing, or as its default), so the read and that
    // write must not straddle another request's write of the same key.
    CEngineLock lock;
    int nPacked = store.GetInt(szSection, szKey, STORE_MISSING);
    if (nPacked == STORE_MISSING) {
        store.PutInt(szSection, szKey, nPackedDefault);
        if (nPackedDefault == STORE_MISSING)
            return -1;
        nPacked = nPackedDefault;
    }
    return nVar == VAR_GLIMR ? nPacked : StoreHalf(nPacked, bAC);
}

int CSchemeEx::WriteStoreVariable(int nIndex, int bAC, int nVar, const wchar_t* szName,
                                  int nValue) {
    CPavlibProfile store;
    if (!OpenSchemeStore(store))
        return 0;
    if (!ValidateData(szName, nValue))
        return 0;
    wchar_t szSection[platform::MAX_PATH];
    FormatSchemeSection(szSection, nIndex);
    const wchar_t* szKey = SchemeVariableName(nVar);
    if (nVar == VAR_GLIMR)
        return store.PutInt(szSection, szKey, nValue) ? 1 : 0;

    // The other power source's half is kept: a read-modify-write under the engine lock.
    CEngineLock lock;
    int nOld = store.GetInt(szSection, szKey, 0);
    // A value marked missing has no halves to keep; the other half then reads 0, as it does
    // after a first write to a scheme that never had the value.
    unsigned int uOld = nOld == STORE_MISSING ? 0 : static_cast<unsigned int>(nOld);
    unsigned int uValue = static_cast<unsigned int>(nValue);
    unsigned int uPacked = bAC ? (uOld & STORE_DC_MASK) | (uValue & STORE_AC_MASK)
                               : (uOld & STORE_AC_MASK) | (uValue << 16);
    return store.PutInt(szSection, szKey, static_cast<int>(uPacked)) ? 1 : 0;
}
