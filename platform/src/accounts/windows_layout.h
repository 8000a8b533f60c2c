// Where a Windows installation keeps its folders, by version: XP's "C:\WINDOWS" and
// "Documents and Settings" against Vista's and 7's "C:\Windows" and "Users".
#pragma once

#include <string>

#include "platform/machine.h"

namespace platform::detail {

// The version the current machine runs ("os" setting); XP when there is no machine.
WindowsVersion MachineVersion();
WindowsVersion VersionFromSetting(const std::wstring& setting);
const wchar_t* VersionSetting(WindowsVersion os);

// What a version reports about itself (the service pack each machine has installed).
struct VersionFacts {
    unsigned major;
    unsigned minor;
    unsigned build;
    const wchar_t* servicePack;  // "Service Pack 3"
    unsigned servicePackMajor;
    const wchar_t* productName;  // HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion" ProductName
};
VersionFacts VersionFactsOf(WindowsVersion os);

struct SystemFolders {
    std::wstring windows;        // C:\WINDOWS
    std::wstring system;         // C:\WINDOWS\system32
    std::wstring programFiles;   // C:\Program Files
    std::wstring profiles;       // C:\Documents and Settings
    std::wstring allUsers;       // C:\Documents and Settings\All Users
    std::wstring systemProfile;  // C:\WINDOWS\system32\config\systemprofile
    std::wstring defaultHive;    // the hive file of HKEY_USERS\.DEFAULT
    std::wstring temp;           // the system's own temporary folder
};
SystemFolders SystemFoldersOf(WindowsVersion os);

// The folders inside one profile, as Windows lays them out.
struct ProfileFolders {
    std::wstring profile;
    std::wstring localAppData;
    std::wstring appData;
    std::wstring desktop;
    std::wstring personal;
    std::wstring temp;
    std::wstring userHive;     // NTUSER.DAT
    std::wstring classesHive;  // UsrClass.dat
};
ProfileFolders ProfileFoldersOf(WindowsVersion os, const std::wstring& profile);

// The profile folder Windows gives a new local account.
std::wstring NewProfileFolder(WindowsVersion os, const std::wstring& name);

// Creates a Windows folder and every missing parent on the machine's drive.
bool CreateWindowsFolder(const std::wstring& path);

}  // namespace platform::detail
