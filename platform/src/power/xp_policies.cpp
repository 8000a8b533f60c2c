// Windows XP's legacy power policies over the registry keys where Windows keeps them.

#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/power.h"
#include "xp_registry.h"

namespace platform {

namespace {

using namespace detail;

BOOLEAN Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

BOOLEAN Result(DWORD status) {
    return status == ERROR_SUCCESS ? TRUE : Fail(status);
}

std::wstring UserPolicyKey(UINT id) {
    return PolicyKey(kUserPowerPolicies, id);
}

DWORD ReadPolicy(UINT id, POWER_POLICY* policy) {
    POWER_POLICY read;
    DWORD status = ReadPolicyBinary(HKEY_CURRENT_USER, UserPolicyKey(id), kPoliciesValue,
                                    &read.user, sizeof read.user);
    if (status == ERROR_SUCCESS) {
        status = ReadPolicyBinary(HKEY_LOCAL_MACHINE, PolicyKey(kMachinePowerPolicies, id),
                                  kPoliciesValue, &read.mach, sizeof read.mach);
    }
    if (status == ERROR_SUCCESS)
        *policy = read;
    return status;
}

DWORD ReadActivePolicy(UINT* id) {
    std::wstring text;
    DWORD status = ReadPolicyString(HKEY_CURRENT_USER, kUserPowerCfg, L"CurrentPowerPolicy", &text);
    if (status != ERROR_SUCCESS)
        return status;
    return ParsePolicyNumber(text, id) ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

// A text value of a policy key, empty when it is missing.
std::wstring PolicyText(UINT id, const wchar_t* name) {
    std::wstring text;
    if (ReadPolicyString(HKEY_CURRENT_USER, UserPolicyKey(id), name, &text) != ERROR_SUCCESS) {
        text.clear();
    }
    return text;
}

DWORD WriteText(const std::wstring& key, const wchar_t* name, LPCWSTR text) {
    if (text)
        return WritePolicyString(HKEY_CURRENT_USER, key, name, text);
    if (PolicyValueExists(HKEY_CURRENT_USER, key, name))
        return ERROR_SUCCESS;
    return WritePolicyString(HKEY_CURRENT_USER, key, name, L"");
}

// The machine part goes first: it is the part a caller may be refused, and then nothing is
// written.
DWORD WritePolicy(UINT id, LPCWSTR name, LPCWSTR description, const POWER_POLICY& policy) {
    DWORD status = WritePolicyBinary(HKEY_LOCAL_MACHINE, PolicyKey(kMachinePowerPolicies, id),
                                     kPoliciesValue, &policy.mach, sizeof policy.mach);
    std::wstring key = UserPolicyKey(id);
    if (status == ERROR_SUCCESS)
        status = WriteText(key, L"Name", name);
    if (status == ERROR_SUCCESS)
        status = WriteText(key, L"Description", description);
    if (status == ERROR_SUCCESS) {
        status = WritePolicyBinary(HKEY_CURRENT_USER, key, kPoliciesValue, &policy.user,
                                   sizeof policy.user);
    }
    return status;
}

DWORD WriteGlobalPolicy(const GLOBAL_POWER_POLICY& policy) {
    DWORD status = WritePolicyBinary(HKEY_LOCAL_MACHINE, kMachineGlobalPolicy, kPoliciesValue,
                                     &policy.mach, sizeof policy.mach);
    if (status != ERROR_SUCCESS)
        return status;
    return WritePolicyBinary(HKEY_CURRENT_USER, kUserGlobalPolicy, kPoliciesValue, &policy.user,
                             sizeof policy.user);
}

// A key that is already gone counts as deleted.
DWORD DeleteIfThere(HKEY root, const std::wstring& key) {
    DWORD status = DeletePolicyKey(root, key);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

// The names of the caller's policy keys, in the registry's order.
DWORD ListPolicyKeys(std::vector<std::wstring>* names) {
    HKEY key = nullptr;
    DWORD status =
        static_cast<DWORD>(RegOpenKeyExW(HKEY_CURRENT_USER, kUserPowerPolicies, 0, KEY_READ, &key));
    if (status != ERROR_SUCCESS)
        return status;
    for (DWORD index = 0;; ++index) {
        wchar_t name[MAX_PATH];
        DWORD length = MAX_PATH;
        status = static_cast<DWORD>(
            RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr));
        if (status == ERROR_NO_MORE_ITEMS) {
            status = ERROR_SUCCESS;
            break;
        }
        // A name too long for a policy number is no policy.
        if (status == ERROR_MORE_DATA)
            continue;
        if (status != ERROR_SUCCESS)
            break;
        names->emplace_back(name, length);
    }
    RegCloseKey(key);
    return status;
}

}  // namespace

BOOLEAN GetActivePwrScheme(PUINT id) {
    if (!id)
        return Fail(ERROR_INVALID_PARAMETER);
    return Result(ReadActivePolicy(id));
}

BOOLEAN SetActivePwrScheme(UINT id, PGLOBAL_POWER_POLICY globalPolicy, PPOWER_POLICY policy) {
    POWER_POLICY existing;
    DWORD status = ReadPolicy(id, &existing);
    if (status == ERROR_SUCCESS && globalPolicy)
        status = WriteGlobalPolicy(*globalPolicy);
    if (status == ERROR_SUCCESS && policy)
        status = WritePolicy(id, nullptr, nullptr, *policy);
    if (status == ERROR_SUCCESS) {
        status = WritePolicyString(HKEY_CURRENT_USER, kUserPowerCfg, L"CurrentPowerPolicy",
                                   std::to_wstring(id));
    }
    return Result(status);
}

BOOLEAN ReadPwrScheme(UINT id, PPOWER_POLICY policy) {
    if (!policy)
        return Fail(ERROR_INVALID_PARAMETER);
    return Result(ReadPolicy(id, policy));
}

BOOLEAN WritePwrScheme(PUINT id, LPCWSTR name, LPCWSTR description, PPOWER_POLICY policy) {
    if (!id || !policy)
        return Fail(ERROR_INVALID_PARAMETER);
    return Result(WritePolicy(*id, name, description, *policy));
}

BOOLEAN ReadProcessorPwrScheme(UINT id, PMACHINE_PROCESSOR_POWER_POLICY policy) {
    if (!policy)
        return Fail(ERROR_INVALID_PARAMETER);
    return Result(ReadPolicyBinary(HKEY_LOCAL_MACHINE, PolicyKey(kMachineProcessorPolicies, id),
                                   kPoliciesValue, policy, sizeof *policy));
}

BOOLEAN WriteProcessorPwrScheme(UINT id, PMACHINE_PROCESSOR_POWER_POLICY policy) {
    if (!policy)
        return Fail(ERROR_INVALID_PARAMETER);
    return Result(WritePolicyBinary(HKEY_LOCAL_MACHINE, PolicyKey(kMachineProcessorPolicies, id),
                                    kPoliciesValue, policy, sizeof *policy));
}

BOOLEAN DeletePwrScheme(UINT id) {
    std::wstring userKey = UserPolicyKey(id);
    std::wstring machineKey = PolicyKey(kMachinePowerPolicies, id);
    if (!PolicyKeyExists(HKEY_CURRENT_USER, userKey) &&
        !PolicyKeyExists(HKEY_LOCAL_MACHINE, machineKey)) {
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    UINT active = 0;
    if (ReadActivePolicy(&active) == ERROR_SUCCESS && active == id) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    // A caller who may not change the machine changes nothing.
    std::wstring processorKey = PolicyKey(kMachineProcessorPolicies, id);
    for (const std::wstring* key : {&machineKey, &processorKey}) {
        if (DWORD refused = MayDeletePolicyKey(HKEY_LOCAL_MACHINE, *key))
            return Fail(refused);
    }
    // The user's key goes first and the machine's keys last, the reverse of a write: a policy
    // whose user key is there always has its machine key, also after a delete that was cut
    // short or failed half way. Programs take the next free number from the machine's keys and
    // tell an existing policy by the user's key, so a number is never handed out again while a
    // user's key still names it.
    DWORD status = DeleteIfThere(HKEY_CURRENT_USER, userKey);
    if (status == ERROR_SUCCESS)
        status = DeleteIfThere(HKEY_LOCAL_MACHINE, processorKey);
    if (status == ERROR_SUCCESS)
        status = DeleteIfThere(HKEY_LOCAL_MACHINE, machineKey);
    return Result(status);
}

BOOLEAN EnumPwrSchemes(PWRSCHEMESENUMPROC callback, LPARAM lParam) {
    if (!callback)
        return Fail(ERROR_INVALID_PARAMETER);
    // The names are taken first, so that a callback that writes or deletes policies does not move
    // the enumeration.
    std::vector<std::wstring> names;
    DWORD status = ListPolicyKeys(&names);
    if (status != ERROR_SUCCESS)
        return Fail(status);
    for (const auto& keyName : names) {
        UINT id = 0;
        POWER_POLICY policy;
        if (!ParsePolicyNumber(keyName, &id) || ReadPolicy(id, &policy) != ERROR_SUCCESS)
            continue;
        std::wstring name = PolicyText(id, L"Name");
        std::wstring description = PolicyText(id, L"Description");
        auto nameBytes = static_cast<DWORD>((name.size() + 1) * 2);
        auto descBytes = static_cast<DWORD>((description.size() + 1) * 2);
        if (!callback(id, nameBytes, name.data(), descBytes, description.data(), &policy, lParam)) {
            break;
        }
    }
    return TRUE;
}

BOOLEAN IsPwrHibernateAllowed() {
    Machine* machine = Machine::Current();
    return machine && machine->SettingInt("hibernate", 1) != 0 ? TRUE : FALSE;
}

BOOLEAN ReadGlobalPwrPolicy(PGLOBAL_POWER_POLICY policy) {
    if (!policy)
        return Fail(ERROR_INVALID_PARAMETER);
    GLOBAL_POWER_POLICY read;
    DWORD status = ReadPolicyBinary(HKEY_CURRENT_USER, kUserGlobalPolicy, kPoliciesValue,
                                    &read.user, sizeof read.user);
    if (status == ERROR_SUCCESS) {
        status = ReadPolicyBinary(HKEY_LOCAL_MACHINE, kMachineGlobalPolicy, kPoliciesValue,
                                  &read.mach, sizeof read.mach);
    }
    if (status == ERROR_SUCCESS)
        *policy = read;
    return Result(status);
}

BOOLEAN WriteGlobalPwrPolicy(PGLOBAL_POWER_POLICY policy) {
    if (!policy)
        return Fail(ERROR_INVALID_PARAMETER);
    return Result(WriteGlobalPolicy(*policy));
}

}  // namespace platform
