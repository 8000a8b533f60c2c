/*
 * Builds the registry a new machine starts with: the two system hives under HKEY_USERS, and the
 * HKEY_LOCAL_MACHINE keys that describe the installed version, its folders, the computer name and
 * the profile list. Each registry call's status is handed to a SetupSteps object with a label
 * saying what was being made. CreateSystemRegistry runs the hive step before the machine keys.
 * WriteProfileListEntry is exposed for writing one profile list entry per SID.
 */
#include <string>
#include <utility>
#include <vector>

#include "hives.h"
#include "machine_setup.h"
#include "new_profile.h"
#include "platform/identity.h"
#include "platform/registry.h"
#include "platform/sid.h"
#include "registry_values.h"
#include "windows_layout.h"

namespace platform::detail {

namespace {

const wchar_t kCurrentVersion[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const wchar_t kWindowsCurrentVersion[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char kSkeleton[] = "the registry skeleton";

// The system's two hives under HKEY_USERS: .DEFAULT and the service account's, both showing the
// system profile's folders.
void CreateSystemHives(WindowsVersion os, SetupSteps& step) {
    // Both hives take their values from the system profile's folders, and the service account's
    // hive file is the system profile's NTUSER.DAT.
    auto system = SystemFoldersOf(os);
    auto profile = ProfileFoldersOf(os, system.systemProfile);
    const std::pair<const wchar_t*, std::wstring> hives[] = {
        {L".DEFAULT", system.defaultHive},
        {kServiceSid, profile.userHive},
    };
    // Each hive is created, mounted, then populated. Ok is checked after the first two steps, so a
    // hive is never mounted after a failed create or populated after a failed mount, and the loop
    // ends at the first such failure.
    for (const auto& [mount, file] : hives) {
        step(CreateHive(file), "a system hive");
        if (!step.Ok())
            return;
        step(MountHive(mount, file), "a system hive's mount");
        if (!step.Ok())
            return;
        step(PopulateNewProfile(mount, profile, L""), "the system profile's values");
    }
}

void CreateMachineKeys(WindowsVersion os, const std::wstring& computer, SetupSteps& step) {
    auto facts = VersionFactsOf(os);
    auto system = SystemFoldersOf(os);
    // Writes one HKEY_LOCAL_MACHINE string, REG_SZ unless a type is given, and reports each status
    // under the skeleton label.
    auto sz = [&](const std::wstring& key, const wchar_t* name, const std::wstring& value,
                  DWORD type = REG_SZ) {
        step(WriteRegistryString(HKEY_LOCAL_MACHINE, key, name, value, type), kSkeleton);
    };

    sz(kCurrentVersion, L"ProductName", facts.productName);
    // Major and minor as text, such as 5.1 on XP or 6.1 on 7.
    sz(kCurrentVersion, L"CurrentVersion",
       std::to_wstring(facts.major) + L"." + std::to_wstring(facts.minor));
    sz(kCurrentVersion, L"CurrentBuildNumber", std::to_wstring(facts.build));
    sz(kCurrentVersion, L"CSDVersion", facts.servicePack);
    sz(kCurrentVersion, L"SystemRoot", system.windows);

    sz(kWindowsCurrentVersion, L"ProgramFilesDir", system.programFiles);
    sz(kWindowsCurrentVersion, L"CommonFilesDir", system.programFiles + L"\\Common Files");
    // The Run key is only created and gets no values here.
    step(CreateRegistryKey(HKEY_LOCAL_MACHINE, std::wstring(kWindowsCurrentVersion) + L"\\Run"),
         kSkeleton);
    sz(L"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", L"ComputerName",
       computer);

    const std::wstring profileList = kProfileList;
    const bool xp = os == WindowsVersion::Xp;
    // Profile list values that hold %SystemDrive% or %systemroot% are REG_EXPAND_SZ, so a reader
    // expands them for this machine. XP's All Users and Default User entries are plain folder
    // names.
    if (xp) {
        sz(profileList, L"ProfilesDirectory", L"%SystemDrive%\\Documents and Settings",
           REG_EXPAND_SZ);
        sz(profileList, L"AllUsersProfile", L"All Users");
        sz(profileList, L"DefaultUserProfile", L"Default User");
    } else {
        sz(profileList, L"ProfilesDirectory", L"%SystemDrive%\\Users", REG_EXPAND_SZ);
        sz(profileList, L"Default", L"%SystemDrive%\\Users\\Default", REG_EXPAND_SZ);
        sz(profileList, L"ProgramData", L"%SystemDrive%\\ProgramData", REG_EXPAND_SZ);
        sz(profileList, L"Public", L"%SystemDrive%\\Users\\Public", REG_EXPAND_SZ);
    }
    // The service accounts' profiles, with the paths Windows writes for them.
    const std::pair<const wchar_t*, std::wstring> services[] = {
        {L"S-1-5-18", L"%systemroot%\\system32\\config\\systemprofile"},
        {L"S-1-5-19", xp ? L"%SystemDrive%\\Documents and Settings\\LocalService"
                         : L"%systemroot%\\ServiceProfiles\\LocalService"},
        {L"S-1-5-20", xp ? L"%SystemDrive%\\Documents and Settings\\NetworkService"
                         : L"%systemroot%\\ServiceProfiles\\NetworkService"},
    };
    for (const auto& [sid, path] : services) {
        step(WriteProfileListEntry(sid, path), kSkeleton);
    }
}

}  // namespace

// Writes ProfileImagePath, Sid, Flags and State in that order, stopping at the first failure and
// returning its status. A SID string that does not parse is stored as an empty Sid value.
DWORD WriteProfileListEntry(const std::wstring& sid, const std::wstring& imagePath) {
    const std::wstring key = std::wstring(kProfileList) + L"\\" + sid;
    DWORD status =
        WriteRegistryString(HKEY_LOCAL_MACHINE, key, L"ProfileImagePath", imagePath, REG_EXPAND_SZ);
    if (status == ERROR_SUCCESS) {
        status = WriteRegistryBinary(HKEY_LOCAL_MACHINE, key, L"Sid",
                                     SidFromString(sid).value_or(std::vector<BYTE>{}));
    }
    if (status == ERROR_SUCCESS)
        status = WriteRegistryDword(HKEY_LOCAL_MACHINE, key, L"Flags", 0);
    if (status == ERROR_SUCCESS)
        status = WriteRegistryDword(HKEY_LOCAL_MACHINE, key, L"State", 0);
    return status;
}

void CreateSystemRegistry(WindowsVersion os, const std::wstring& computer, SetupSteps& step) {
    CreateSystemHives(os, step);
    CreateMachineKeys(os, computer, step);
}

}  // namespace platform::detail
