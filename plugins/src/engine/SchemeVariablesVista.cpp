// CSchemeEx: the scheme variables on Windows Vista, where Windows keeps the time-outs, the
// processor limits and the backlight in its GUID settings and the store keeps the rest.

#include <initializer_list>
#include <utility>

#include "EngineSupport.h"
#include "SchemeEx.h"
#include "platform/power.h"

namespace {

// The store's first values of the processor policy (3 for both power sources) and of the
// processor speed (100 for both).
const int STORE_DEFAULT_CPUADAPTIVE = 0x30003;
const int STORE_DEFAULT_CPUSPEED = 0x640064;

// The processor-policy values: 2 with adaptive throttling on, 4 with it off; one more on battery.
const platform::DWORD PROCESSOR_POLICY_ADAPTIVE = 2;
const platform::DWORD PROCESSOR_POLICY_FIXED = 4;
const platform::DWORD FULL_SPEED = 100;

// Reads or writes one value index of the power source bAC.
platform::DWORD ReadValueIndex(const VISTA_POWER_FUNCTIONS& table, int bAC,
                               const platform::GUID& scheme, const platform::GUID& subgroup,
                               const platform::GUID& setting, platform::DWORD* pdwValue) {
    PFN_PowerReadValueIndex pfnRead =
        bAC ? table.pfnPowerReadACValueIndex : table.pfnPowerReadDCValueIndex;
    return pfnRead(nullptr, &scheme, &subgroup, &setting, pdwValue);
}

platform::DWORD WriteValueIndex(const VISTA_POWER_FUNCTIONS& table, int bAC,
                                const platform::GUID& scheme, const platform::GUID& subgroup,
                                const platform::GUID& setting, platform::DWORD dwValue) {
    PFN_PowerWriteValueIndex pfnWrite =
        bAC ? table.pfnPowerWriteACValueIndex : table.pfnPowerWriteDCValueIndex;
    return pfnWrite(nullptr, &scheme, &subgroup, &setting, dwValue);
}

// Writes the processor settings in order; false at the first that fails, the earlier ones kept.
bool WriteProcessorSettings(
    const VISTA_POWER_FUNCTIONS& table, int bAC, const platform::GUID& scheme,
    std::initializer_list<std::pair<const platform::GUID*, platform::DWORD>> settings) {
    for (const auto& setting : settings) {
        if (WriteValueIndex(table, bAC, scheme, platform::GUID_PROCESSOR_SETTINGS_SUBGROUP,
                            *setting.first, setting.second) != platform::ERROR_SUCCESS)
            return false;
    }
    return true;
}

// The number of backlight levels, 0 when not configured.
int MaxBrightLevel() {
    return ReadMainConfigInt(L"PavlibCfg", L"MaxBrightLevel", 0);
}

}  // namespace

int CSchemeEx::GetVistaVariable(int nIndex, int bAC, const wchar_t* szName) {
    VISTA_POWER_FUNCTIONS table = GetVistaPowerFunctions();
    platform::GUID scheme = {};
    // Settings whose text does not parse stay null and name nothing in Windows.
    platform::GUID subgroup = {};
    platform::GUID setting = {};
    if (table.pfnPowerReadACValueIndex == nullptr || table.pfnPowerReadDCValueIndex == nullptr ||
        !SchemeIndexToGuid(nIndex, &scheme))
        return -1;
    int nVar = ParseVarName(szName, &subgroup, &setting);
    if (nVar < 0)
        return -1;

    platform::DWORD dwValue = 0;
    if (nVar <= VAR_HIBERNATETIMEOUT) {
        if (ReadValueIndex(table, bAC, scheme, subgroup, setting, &dwValue) !=
            platform::ERROR_SUCCESS)
            return -1;
        return static_cast<int>(dwValue);
    }

    switch (nVar) {
        case VAR_CPUSPEEDMIN:
        case VAR_CPUSPEEDMAX: {
            platform::DWORD dwDC = 0;
            platform::DWORD dwAC = 0;
            if (ReadValueIndex(table, 0, scheme, subgroup, setting, &dwDC) !=
                    platform::ERROR_SUCCESS ||
                ReadValueIndex(table, 1, scheme, subgroup, setting, &dwAC) !=
                    platform::ERROR_SUCCESS)
                return -1;
            int nPacked = static_cast<int>((dwDC << 16) | dwAC);
            // The store gets its first copy of the Windows values; Windows' own stay the answer.
            CPavlibProfile store;
            if (OpenSchemeStore(store)) {
                wchar_t szSection[platform::MAX_PATH];
                FormatSchemeSection(szSection, nIndex);
                CEngineLock lock;
                if (store.GetInt(szSection, SchemeVariableName(nVar), -1) == -1)
                    store.PutInt(szSection, SchemeVariableName(nVar), nPacked);
            }
            unsigned int uPacked = static_cast<unsigned int>(nPacked);
            return static_cast<int>(bAC ? (uPacked & 0xFFFF) : (uPacked >> 16));
        }
        case VAR_CPUADAPTIVE:
            return ReadStoreVariable(nIndex, bAC, nVar, STORE_DEFAULT_CPUADAPTIVE);
        case VAR_CPUSPEED:
            return ReadStoreVariable(nIndex, bAC, nVar, STORE_DEFAULT_CPUSPEED);
        case VAR_BACKLIGHTLEVEL: {
            int nLevels = MaxBrightLevel();
            if (nLevels <= 0)
                return -1;
            if (ReadValueIndex(table, bAC, scheme, subgroup, setting, &dwValue) !=
                platform::ERROR_SUCCESS)
                return -1;
            // Windows keeps a percentage; the level is counted back from it.
            return static_cast<int>((dwValue + 1) * static_cast<unsigned int>(nLevels - 1) / 100);
        }
        default:
            return ReadStoreVariable(nIndex, bAC, nVar);
    }
}

int CSchemeEx::SetVistaVariable(int nIndex, int bAC, const wchar_t* szName, int nValue) {
    VISTA_POWER_FUNCTIONS table = GetVistaPowerFunctions();
    platform::GUID scheme = {};
    platform::GUID subgroup = {};
    platform::GUID setting = {};
    if (table.pfnPowerWriteACValueIndex == nullptr || table.pfnPowerWriteDCValueIndex == nullptr ||
        !SchemeIndexToGuid(nIndex, &scheme))
        return -1;
    int nVar = ParseVarName(szName, &subgroup, &setting);
    if (nVar < 0)
        return -1;

    if (nVar <= VAR_HIBERNATETIMEOUT) {
        if (!ValidateData(szName, nValue))
            return -1;
        return WriteValueIndex(table, bAC, scheme, subgroup, setting,
                               static_cast<platform::DWORD>(nValue)) == platform::ERROR_SUCCESS
                   ? 1
                   : -1;
    }

    if (!WriteStoreVariable(nIndex, bAC, nVar, szName, nValue))
        return -1;
    platform::DWORD dwValue = static_cast<platform::DWORD>(nValue);
    switch (nVar) {
        case VAR_CPUSPEEDMIN:
            if (!WriteProcessorSettings(table, bAC, scheme,
                                        {{&platform::GUID_PROCESSOR_THROTTLE_MINIMUM, dwValue}}))
                return -1;
            break;
        case VAR_CPUSPEEDMAX:
            if (!WriteProcessorSettings(table, bAC, scheme,
                                        {{&platform::GUID_PROCESSOR_THROTTLE_MAXIMUM, dwValue}}))
                return -1;
            break;
        case VAR_CPUADAPTIVE: {
            platform::DWORD dwPolicy =
                nValue != 0 ? PROCESSOR_POLICY_ADAPTIVE : PROCESSOR_POLICY_FIXED;
            if (!bAC)
                dwPolicy += 1;
            if (!WriteProcessorSettings(table, bAC, scheme,
                                        {{&platform::GUID_PROCESSOR_IDLESTATE_POLICY, dwPolicy},
                                         {&platform::GUID_PROCESSOR_PERFSTATE_POLICY, dwPolicy}}))
                return -1;
            // Without throttling the processor runs at full speed.
            if (nValue == 0 &&
                !WriteProcessorSettings(table, bAC, scheme,
                                        {{&platform::GUID_PROCESSOR_THROTTLE_MINIMUM, FULL_SPEED},
                                         {&platform::GUID_PROCESSOR_THROTTLE_MAXIMUM, FULL_SPEED}}))
                return -1;
            break;
        }
        case VAR_CPUSPEED:
            // Speed 0 is adaptive throttling.
            if (nValue == 0)
                SetPwrVariable(nIndex, bAC, L"CpuAdaptive", platform::PO_THROTTLE_ADAPTIVE);
            break;
        case VAR_BACKLIGHTLEVEL: {
            int nLevels = MaxBrightLevel();
            if (nLevels < 2 || nValue > nLevels)
                return -1;
            int nPercent = nValue * 100 / (nLevels - 1);
            if (WriteValueIndex(table, bAC, scheme, subgroup, setting,
                                static_cast<platform::DWORD>(nPercent)) != platform::ERROR_SUCCESS)
                return -1;
            return nPercent;
        }
        default:
            break;
    }
    return nValue;
}
