/*
 * Writes the Explorer values of a freshly made hive under HKEY_USERS\mountName, then its power
 * defaults. Each write runs only while every earlier one succeeded, and the first failing status
 * is returned.
 */
#include "new_profile.h"

#include "platform/registry.h"
#include "registry_values.h"

namespace platform::detail {

DWORD PopulateNewProfile(const std::wstring& mountName, const ProfileFolders& folders,
                         const std::wstring& logonName) {
    const std::wstring explorer =
        mountName + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
    DWORD status = CreateRegistryKey(HKEY_USERS, explorer);
    // With an empty logonName the Explorer key is still created; only the Logon User Name value is
    // skipped.
    if (status == ERROR_SUCCESS && !logonName.empty()) {
        status = WriteRegistryString(HKEY_USERS, explorer, L"Logon User Name", logonName);
    }
    const std::wstring shellFolders = explorer + L"\\Shell Folders";
    const std::pair<const wchar_t*, const std::wstring*> values[] = {
        {L"AppData", &folders.appData},
        {L"Desktop", &folders.desktop},
        {L"Local AppData", &folders.localAppData},
        {L"Personal", &folders.personal},
    };
    for (const auto& [name, path] : values) {
        if (status != ERROR_SUCCESS)
            break;
        status = WriteRegistryString(HKEY_USERS, shellFolders, name, *path);
    }
    if (status == ERROR_SUCCESS)
        status = PopulateNewProfilePower(mountName);
    return status;
}

}  // namespace platform::detail
