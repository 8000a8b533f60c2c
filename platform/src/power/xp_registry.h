// Where Windows XP keeps its power policies in the registry, and the value reads and writes the
// policy functions make there: one key path and one value per call, keys created as needed.
#pragma once

#include <string>

#include "platform/base.h"
#include "platform/registry.h"
#include "platform/security.h"

namespace platform::detail {

// Below a user's hive root.
inline constexpr wchar_t kUserPowerCfg[] = L"Control Panel\\PowerCfg";
inline constexpr wchar_t kUserPowerPolicies[] = L"Control Panel\\PowerCfg\\PowerPolicies";
inline constexpr wchar_t kUserGlobalPolicy[] = L"Control Panel\\PowerCfg\\GlobalPowerPolicy";
// Below HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kMachinePowerCfg[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\PowerCfg";
inline constexpr wchar_t kMachinePowerPolicies[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\PowerCfg\\PowerPolicies";
inline constexpr wchar_t kMachineProcessorPolicies[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\PowerCfg\\ProcessorPolicies";
inline constexpr wchar_t kMachineGlobalPolicy[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\PowerCfg\\GlobalPowerPolicy";

inline constexpr wchar_t kPoliciesValue[] = L"Policies";

// "key\<n>".
std::wstring PolicyKey(const wchar_t* key, UINT id);

// A REG_BINARY value of exactly size bytes into data; data is untouched on failure.
// ERROR_FILE_NOT_FOUND when the key or value is missing, ERROR_INVALID_DATA for another type or
// size.
DWORD ReadPolicyBinary(HKEY root, const std::wstring& key, const wchar_t* name, void* data,
                       DWORD size);
DWORD WritePolicyBinary(HKEY root, const std::wstring& key, const wchar_t* name, const void* data,
                        DWORD size);

// A REG_SZ value; ERROR_FILE_NOT_FOUND when missing, ERROR_INVALID_DATA for another type.
DWORD ReadPolicyString(HKEY root, const std::wstring& key, const wchar_t* name, std::wstring* text);
DWORD WritePolicyString(HKEY root, const std::wstring& key, const wchar_t* name,
                        const std::wstring& text);

bool PolicyKeyExists(HKEY root, const std::wstring& key);
bool PolicyValueExists(HKEY root, const std::wstring& key, const wchar_t* name);

// Deletes root\key with its values; ERROR_FILE_NOT_FOUND when it is not there.
DWORD DeletePolicyKey(HKEY root, const std::wstring& key);
// Why the caller may not delete root\key (ERROR_ACCESS_DENIED), or 0; 0 when it is not there.
DWORD MayDeletePolicyKey(HKEY root, const std::wstring& key);

// A policy number written as registry text: decimal digits only, within UINT.
bool ParsePolicyNumber(const std::wstring& text, UINT* id);

}  // namespace platform::detail
