/*
 * Maps the machine's "os" setting to one of three Windows versions and derives from it the version
 * numbers and folder paths an installation of that version uses. The system folders are fixed per
 * version on drive C:, and the profile folders are built under a given profile path.
 * CreateWindowsFolder turns such a Windows path into a directory on the host.
 */
#include "windows_layout.h"

#include <system_error>

#include "platform/paths.h"

namespace platform::detail {

// Only the exact texts "vista" and "7" pick those versions; anything else, including an empty
// setting, is XP. VersionSetting gives back the same texts, so the two round-trip.
WindowsVersion VersionFromSetting(const std::wstring& setting) {
    if (setting == L"vista")
        return WindowsVersion::Vista;
    if (setting == L"7")
        return WindowsVersion::Seven;
    return WindowsVersion::Xp;
}

const wchar_t* VersionSetting(WindowsVersion os) {
    switch (os) {
        case WindowsVersion::Vista:
            return L"vista";
        case WindowsVersion::Seven:
            return L"7";
        case WindowsVersion::Xp:
        default:
            return L"xp";
    }
}

WindowsVersion MachineVersion() {
    Machine* machine = Machine::Current();
    return machine ? VersionFromSetting(machine->Setting("os")) : WindowsVersion::Xp;
}

// The fields are major, minor, build, service pack text, service pack number and product name. Any
// value other than Vista or 7 gets XP's.
VersionFacts VersionFactsOf(WindowsVersion os) {
    switch (os) {
        case WindowsVersion::Vista:
            return {6, 0, 6002, L"Service Pack 2", 2, L"Windows Vista (TM) Home Basic"};
        case WindowsVersion::Seven:
            return {6, 1, 7601, L"Service Pack 1", 1, L"Windows 7 Starter"};
        case WindowsVersion::Xp:
        default:
            return {5, 1, 2600, L"Service Pack 3", 3, L"Microsoft Windows XP"};
    }
}

SystemFolders SystemFoldersOf(WindowsVersion os) {
    SystemFolders f;
    f.programFiles = L"C:\\Program Files";
    if (os == WindowsVersion::Xp) {
        f.windows = L"C:\\WINDOWS";
        f.system = L"C:\\WINDOWS\\system32";
        f.profiles = L"C:\\Documents and Settings";
        f.allUsers = L"C:\\Documents and Settings\\All Users";
        f.systemProfile = L"C:\\WINDOWS\\system32\\config\\systemprofile";
        f.defaultHive = L"C:\\WINDOWS\\system32\\config\\DEFAULT";
        f.temp = L"C:\\WINDOWS\\TEMP";
    } else {
        f.windows = L"C:\\Windows";
        f.system = L"C:\\Windows\\system32";
        f.profiles = L"C:\\Users";
        f.allUsers = L"C:\\ProgramData";
        f.systemProfile = L"C:\\Windows\\System32\\config\\systemprofile";
        f.defaultHive = L"C:\\Windows\\System32\\config\\DEFAULT";
        f.temp = L"C:\\Windows\\TEMP";
    }
    return f;
}

ProfileFolders ProfileFoldersOf(WindowsVersion os, const std::wstring& profile) {
    ProfileFolders f;
    f.profile = profile;
    f.userHive = profile + L"\\NTUSER.DAT";
    f.desktop = profile + L"\\Desktop";
    if (os == WindowsVersion::Xp) {
        f.localAppData = profile + L"\\Local Settings\\Application Data";
        f.appData = profile + L"\\Application Data";
        f.personal = profile + L"\\My Documents";
        f.temp = profile + L"\\Local Settings\\Temp";
    } else {
        f.localAppData = profile + L"\\AppData\\Local";
        f.appData = profile + L"\\AppData\\Roaming";
        f.personal = profile + L"\\Documents";
        f.temp = profile + L"\\AppData\\Local\\Temp";
    }
    // The classes hive sits under the local application data folder. On 7, a profile of
    // C:\Users\ann gives C:\Users\ann\AppData\Local\Microsoft\Windows\UsrClass.dat.
    f.classesHive = f.localAppData + L"\\Microsoft\\Windows\\UsrClass.dat";
    return f;
}

std::wstring NewProfileFolder(WindowsVersion os, const std::wstring& name) {
    return SystemFoldersOf(os).profiles + L"\\" + name;
}

bool CreateWindowsFolder(const std::wstring& path) {
    auto host = ToHostPath(path);
    if (!host)
        return false;
    std::error_code ec;
    // A folder that already exists is not an error for create_directories, so the call succeeds
    // for it as long as the path maps to the host and is a directory afterwards.
    std::filesystem::create_directories(*host, ec);
    return !ec && std::filesystem::is_directory(*host, ec);
}

}  // namespace platform::detail
