// CSchemeEx: the copy of the caller's own Windows power policy into a scheme before a per-user
// apply, and the registry reads behind it.

#include <cwchar>

#include "EngineSupport.h"
#include "SchemeEx.h"
#include "platform/format.h"
#include "platform/modules.h"
#include "platform/power.h"
#include "platform/registry.h"

namespace {

// Relative to a user's hive under HKEY_USERS: SetGolbalPwrPolicyFromCurrentUser puts m_szUserSid
// in front of it and reads CurrentPowerPolicy below it.
const wchar_t s_szPowerCfg[] = L"Control Panel\\PowerCfg";
// Below this key each policy number has its own subkey ("...\PowerPolicies\3" for policy 3), whose
// Policies value holds the user part of that policy.
const wchar_t s_szUserPolicies[] = L"Control Panel\\PowerCfg\\PowerPolicies";
const wchar_t s_szUserGlobalPolicy[] = L"Control Panel\\PowerCfg\\GlobalPowerPolicy";
// The machine parts of the same numbered policies, under HKEY_LOCAL_MACHINE;
// ReadMachinePowerPolicy appends the number just as the user read does.
const wchar_t s_szMachinePolicies[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\PowerCfg\\PowerPolicies";

// The registry sizes of the policy records.
const platform::DWORD USER_POLICY_BYTES = sizeof(platform::USER_POWER_POLICY);
// Each size is the capacity handed to RegQueryValueExW, so a read fills at most the matching part
// of the record and never runs past it.
const platform::DWORD MACHINE_POLICY_BYTES = sizeof(platform::MACHINE_POWER_POLICY);
const platform::DWORD GLOBAL_USER_POLICY_BYTES = sizeof(platform::GLOBAL_USER_POWER_POLICY);

// CurrentPowerPolicy is read into 260 bytes: 130 UTF-16 units.
const platform::DWORD CURRENT_POLICY_BYTES = 260;

// The shape of ReadGlobalPwrPolicy and WriteGlobalPwrPolicy, which are looked up by name in
// powrprof.dll at run time.
typedef platform::BOOLEAN (*PFN_GlobalPwrPolicy)(platform::PGLOBAL_POWER_POLICY);

// Reads the Policies value of root\szKey into pData. 0, or the registry's error with
// *pbOpenFailed telling which step failed.
platform::LSTATUS ReadPoliciesValue(platform::HKEY hRoot, const wchar_t* szKey,
                                    unsigned char* pData, platform::DWORD* pdwSize,
                                    int* pbOpenFailed) {
    *pbOpenFailed = 0;
    platform::HKEY hKey = nullptr;
    platform::LSTATUS lResult = platform::RegOpenKeyExW(hRoot, szKey, 0, platform::KEY_READ, &hKey);
    if (lResult != platform::ERROR_SUCCESS) {
        *pbOpenFailed = 1;
        return lResult;
    }
    platform::DWORD dwType = 0;
    // *pdwSize goes in as the capacity of pData and comes back as the bytes the registry reported;
    // the value's type is not checked.
    lResult = platform::RegQueryValueExW(hKey, L"Policies", nullptr, &dwType, pData, pdwSize);
    platform::RegCloseKey(hKey);
    return lResult;
}

}  // namespace

// Parses CurrentPowerPolicy below HKEY_USERS\szSubKey as a decimal policy number. A failure also
// returns 0, so a caller then goes on with policy 0.
int CSchemeEx::ReadUserActivePowerScheme(const wchar_t* szSubKey) {
    platform::HKEY hKey = nullptr;
    platform::LSTATUS lResult =
        platform::RegOpenKeyExW(platform::HKEY_USERS, szSubKey, 0, platform::KEY_READ, &hKey);
    if (lResult != platform::ERROR_SUCCESS) {
        DBGOUT(L"ReadUserActivePowerScheme: Open key %s failed, error=%d", szSubKey, lResult);
        return 0;
    }
    // One unit more than the value may fill, so that the text always ends in its NUL.
    wchar_t szValue[CURRENT_POLICY_BYTES / 2 + 1] = {};
    platform::DWORD dwSize = CURRENT_POLICY_BYTES;
    platform::DWORD dwType = 0;
    lResult = platform::RegQueryValueExW(hKey, L"CurrentPowerPolicy", nullptr, &dwType,
                                         reinterpret_cast<platform::LPBYTE>(szValue), &dwSize);
    platform::RegCloseKey(hKey);
    if (lResult != platform::ERROR_SUCCESS) {
        DBGOUT(L"ReadUserActivePowerScheme: Query CurrentPowerPolicy at Key %s failed", szSubKey);
        return 0;
    }
    // Base 10: the text "3" gives 3, and text that starts with no digit gives 0.
    int nPolicy = static_cast<int>(wcstol(szValue, nullptr, 10));
    DBGOUT(L"ReadUserActivePowerScheme: Query current ID is %d", nPolicy);
    return nPolicy;
}

// Reads the Policies value of HKEY_USERS\szSubKey\n into pData; returns 1 on success, or 0 after
// logging whether the open or the query failed.
int CSchemeEx::ReadUserPowerPolicy(int n, const wchar_t* szSubKey, unsigned char* pData,
                                   platform::DWORD* pdwSize) {
    wchar_t szKey[platform::MAX_PATH];
    if (platform::FormatW(szKey, platform::MAX_PATH, L"%s\\%d", szSubKey, n) < 0)
        return 0;
    int bOpenFailed = 0;
    platform::LSTATUS lResult =
        ReadPoliciesValue(platform::HKEY_USERS, szKey, pData, pdwSize, &bOpenFailed);
    if (lResult == platform::ERROR_SUCCESS)
        return 1;
    if (bOpenFailed)
        DBGOUT(L"ReadUserPowerPolicy: Open key %s failed, error=%d", szKey, lResult);
    else
        DBGOUT(L"ReadUserPowerPolicy: Query value Policies at Key %s failed, error=%d", szKey,
               lResult);
    return 0;
}

// Like ReadUserPowerPolicy, but the key is the machine policy list under HKEY_LOCAL_MACHINE with n
// appended.
int CSchemeEx::ReadMachinePowerPolicy(int n, unsigned char* pData, platform::DWORD* pdwSize) {
    wchar_t szKey[platform::MAX_PATH];
    if (platform::FormatW(szKey, platform::MAX_PATH, L"%s\\%d", s_szMachinePolicies, n) < 0)
        return 0;
    int bOpenFailed = 0;
    platform::LSTATUS lResult =
        ReadPoliciesValue(platform::HKEY_LOCAL_MACHINE, szKey, pData, pdwSize, &bOpenFailed);
    if (lResult == platform::ERROR_SUCCESS)
        return 1;
    if (bOpenFailed)
        DBGOUT(L"ReadMachinePowerPolicy: Open key %s failed, error=%d", szKey, lResult);
    else
        DBGOUT(L"ReadMachinePowerPolicy: Query value Policies at Key %s failed, error=%d", szKey,
               lResult);
    return 0;
}

// With a hibernate idle action, the idle timeout itself is the hibernation time. With sleep,
// hibernation comes DozeS4 after the idle timeout, e.g. idle 600 plus doze 1200 gives 1800. A doze
// of 0 and any other action give 0.
int CSchemeEx::GetHibernateTimeOutFromUserPowerPolicy(bool bAC, platform::POWER_POLICY& policy) {
    const platform::POWER_ACTION_POLICY& idle = bAC ? policy.user.IdleAc : policy.user.IdleDc;
    platform::ULONG ulIdle = bAC ? policy.user.IdleTimeoutAc : policy.user.IdleTimeoutDc;
    platform::ULONG ulDozeS4 = bAC ? policy.mach.DozeS4TimeoutAc : policy.mach.DozeS4TimeoutDc;
    if (idle.Action == platform::PowerActionHibernate)
        return static_cast<int>(ulIdle);
    if (idle.Action == platform::PowerActionSleep)
        return ulDozeS4 != 0 ? static_cast<int>(ulDozeS4 + ulIdle) : 0;
    return 0;
}

// Copies the user's active XP policy into scheme nIndex: the disk spin-down times, then
// hibernation times derived from both policy parts, then writes the user's global policy merged
// with the machine's current part. m_szUserSid must name a key under HKEY_USERS, or every open
// here fails.
void CSchemeEx::SetGolbalPwrPolicyFromCurrentUser(int nIndex) {
    DBGOUT(L"enter SetGolbalPwrPolicyFromCurrentUser");

    wchar_t szKey[platform::MAX_PATH];
    platform::FormatW(szKey, platform::MAX_PATH, L"%s\\%s", m_szUserSid, s_szPowerCfg);
    int nPolicy = ReadUserActivePowerScheme(szKey);

    // Missing or short registry values leave zeros, never stray memory, in the records.
    platform::POWER_POLICY policy = {};
    platform::DWORD dwSize = USER_POLICY_BYTES;
    platform::FormatW(szKey, platform::MAX_PATH, L"%s\\%s", m_szUserSid, s_szUserPolicies);
    // Only the user half of policy is filled here; the machine half stays zero until the second
    // read.
    if (!ReadUserPowerPolicy(nPolicy, szKey, reinterpret_cast<unsigned char*>(&policy.user),
                             &dwSize)) {
        DBGOUT(L"SetGolbalPwrPolicyFromCurrentUser: Can't read user power policy: %ld", nIndex);
    } else {
        // The flag 1 is AC and 0 is DC, the same values GetIfAC returns.
        SetPwrVariable(nIndex, 1, L"DiskOffTimeOut",
                       static_cast<int>(policy.user.SpindownTimeoutAc));
        SetPwrVariable(nIndex, 0, L"DiskOffTimeOut",
                       static_cast<int>(policy.user.SpindownTimeoutDc));
        // Reset because the previous query overwrote dwSize with the bytes it read.
        dwSize = MACHINE_POLICY_BYTES;
        if (!ReadMachinePowerPolicy(nPolicy, reinterpret_cast<unsigned char*>(&policy.mach),
                                    &dwSize)) {
            DBGOUT(L"SetGolbalPwrPolicyFromCurrentUser: Can't read machine power policy: %ld",
                   nIndex);
        } else {
            // Slot 0 holds AC and slot 1 holds DC in both arrays; the loop maps slot 0 back to the
            // AC flag 1.
            int nHibernate[2] = {GetHibernateTimeOutFromUserPowerPolicy(true, policy),
                                 GetHibernateTimeOutFromUserPowerPolicy(false, policy)};
            int nStandby[2] = {GetPwrVariable(nIndex, 1, L"StandbyTimeOut"),
                               GetPwrVariable(nIndex, 0, L"StandbyTimeOut")};
            for (int i = 0; i < 2; i++) {
                // A standby time at or beyond the user's hibernation moves hibernation to the
                // next option after it.
                int nValue = nHibernate[i];
                // E.g. hibernation 1800 with standby 1800 or more becomes
                // GetHiberTimeFromStandbyTime(standby); a hibernation of 0 is written as 0
                // whatever the standby time.
                if (nHibernate[i] != 0 && nStandby[i] >= nHibernate[i])
                    nValue = GetHiberTimeFromStandbyTime(nStandby[i]);
                SetPwrVariable(nIndex, i == 0 ? 1 : 0, L"HibernateTimeOut", nValue);
            }
        }
    }

    platform::FormatW(szKey, platform::MAX_PATH, L"%s\\%s", m_szUserSid, s_szUserGlobalPolicy);
    DBGOUT(L"query global power policy at %s", szKey);
    platform::HKEY hKey = nullptr;
    platform::LSTATUS lResult =
        platform::RegOpenKeyExW(platform::HKEY_USERS, szKey, 0, platform::KEY_READ, &hKey);
    if (lResult != platform::ERROR_SUCCESS) {
        DBGOUT(L"ReadUserPowerPolicy: Open key %s failed, error=%d", szKey, lResult);
        return;
    }
    // Only the user part comes from the registry; the machine part is filled from the system's
    // current policy before the write.
    platform::GLOBAL_POWER_POLICY global = {};
    // Reset again, since dwSize still holds the byte count of the machine policy read.
    dwSize = GLOBAL_USER_POLICY_BYTES;
    platform::DWORD dwType = 0;
    lResult = platform::RegQueryValueExW(hKey, L"Policies", nullptr, &dwType,
                                         reinterpret_cast<platform::LPBYTE>(&global.user), &dwSize);
    if (lResult != platform::ERROR_SUCCESS) {
        DBGOUT(L"ReadUserPowerPolicy: Query value Policies at Key %s failed, nsize=%d,error=%d",
               szKey, dwSize, platform::GetLastError());
        platform::RegCloseKey(hKey);
        return;
    }

    // A separate load from the one in Initialize, released at the end; the two function pointers
    // are used only before FreeLibrary.
    platform::HMODULE hPowrProf = platform::LoadLibraryW(L"powrprof.dll");
    DBGOUT(L"iHandlePowrProfDll: 0x%x\n",
           static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(hPowrProf)));
    PFN_GlobalPwrPolicy pfnRead = nullptr;
    PFN_GlobalPwrPolicy pfnWrite = nullptr;
    if (hPowrProf != nullptr) {
        pfnRead = reinterpret_cast<PFN_GlobalPwrPolicy>(
            platform::GetProcAddress(hPowrProf, "ReadGlobalPwrPolicy"));
        pfnWrite = reinterpret_cast<PFN_GlobalPwrPolicy>(
            platform::GetProcAddress(hPowrProf, "WriteGlobalPwrPolicy"));
    }
    if (pfnRead == nullptr)
        DBGOUT(L"Error! Can't get ReadGlobalPwrPolicy");
    if (pfnWrite == nullptr)
        DBGOUT(L"Error! Can't get WriteGlobalPwrPolicy");
    platform::GLOBAL_POWER_POLICY current = {};
    // Nothing is written unless both functions resolved and the current global policy could be
    // read, so the machine part is never left zeroed.
    if (pfnRead != nullptr && pfnWrite != nullptr && pfnRead(&current)) {
        // The user's own part with the machine part as the system has it now.
        global.mach = current.mach;
        // Success is logged only when the system took the policy.
        if (pfnWrite(&global)) {
            DBGOUT(L"********************************************");
            DBGOUT(L"Success! fn_PWRDL_WriteGlobalPwrPolicy");
        }
    }
    if (hPowrProf != nullptr)
        platform::FreeLibrary(hPowrProf);

    DBGOUT(L"Start recording log information:");
    // The key stays open until here on this path; the earlier returns close it themselves or never
    // opened it.
    platform::RegCloseKey(hKey);
}
