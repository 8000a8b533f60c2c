// CSchemeEx: the all-users clear of every profile the machine lists: each user's Pavra key, in
// hives that can be loaded (those of users who are logged off), and each user's own files.

#include <cwchar>

#include "EngineSupport.h"
#include "SchemeEx.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/handles.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/token.h"

namespace {

const wchar_t s_szProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// A user's configuration folder below his profile folder: Local AppData lies in "Local Settings"
// on XP and in "AppData" from Vista on.
const wchar_t s_szXpUserCfg[] = L"\\Local Settings\\Application Data\\Tavrin\\Pavlib\\Cfg";
const wchar_t s_szVistaUserCfg[] = L"\\AppData\\Local\\Tavrin\\Pavlib\\Cfg";

const wchar_t* const s_szUserFiles[] = {L"PowerSchemes.ini", L"PavrelProfile.ini"};

// Enables one privilege of the process token: true when it is enabled.
bool EnablePrivilege(platform::HANDLE hToken, const wchar_t* szPrivilege) {
    platform::TOKEN_PRIVILEGES privileges = {};
    if (!platform::LookupPrivilegeValueW(nullptr, szPrivilege, &privileges.Privileges[0].Luid))
        return false;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = platform::SE_PRIVILEGE_ENABLED;
    // The call succeeds also for an account that does not hold the privilege; only the last
    // error tells that nothing was enabled.
    if (!platform::AdjustTokenPrivileges(hToken, platform::FALSE, &privileges, 0, nullptr, nullptr))
        return false;
    return platform::GetLastError() == platform::ERROR_SUCCESS;
}

}  // namespace

int CSchemeEx::EnableRestoreBackupPrivilege() {
    platform::HANDLE hToken = nullptr;
    if (!platform::OpenProcessToken(platform::GetCurrentProcess(),
                                    platform::TOKEN_ADJUST_PRIVILEGES | platform::TOKEN_QUERY,
                                    &hToken))
        return 0;
    bool bRestore = EnablePrivilege(hToken, platform::SE_RESTORE_NAME);
    bool bBackup = EnablePrivilege(hToken, platform::SE_BACKUP_NAME);
    platform::CloseHandle(hToken);
    return bRestore && bBackup ? 1 : 0;
}

int CSchemeEx::ClearUserRegSettings(const wchar_t* szHiveFile, const wchar_t* szSid) {
    if (szHiveFile == nullptr || szSid == nullptr)
        return 0;
    platform::LSTATUS lResult = platform::RegLoadKeyW(platform::HKEY_USERS, szSid, szHiveFile);
    if (lResult != platform::ERROR_SUCCESS) {
        // So it goes for every user who is logged on: Windows holds his hive already.
        DBGOUT(L"RegLoadKey %s failed at %d", szHiveFile, lResult);
        return 0;
    }
    DBGOUT(L"RegLoadKey %s succeed at %d", szHiveFile, 0);

    wchar_t szKey[platform::MAX_PATH];
    if (platform::FormatW(szKey, platform::MAX_PATH, L"%s\\Software\\Tavrin", szSid) >= 0) {
        platform::HKEY hKey = nullptr;
        lResult = platform::RegOpenKeyExW(platform::HKEY_USERS, szKey, 0, platform::KEY_ALL_ACCESS,
                                          &hKey);
        if (lResult != platform::ERROR_SUCCESS) {
            DBGOUT(L"open key %s failed at %d", szKey, lResult);
        } else {
            lResult = platform::RegDeleteKeyW(hKey, L"Pavra");
            if (lResult != platform::ERROR_SUCCESS)
                DBGOUT(L"open key %s failed at %d", L"Pavra", lResult);
            platform::RegCloseKey(hKey);
        }
    }

    lResult = platform::RegUnLoadKeyW(platform::HKEY_USERS, szSid);
    if (lResult != platform::ERROR_SUCCESS) {
        DBGOUT(L"Unload key %s failed at %d", szSid, lResult);
        return 0;
    }
    DBGOUT(L"Unload key temp successfully");
    return 1;
}

int CSchemeEx::ClearCfgSettings() {
    EnableRestoreBackupPrivilege();
    // Loading a hive under HKEY_USERS and deleting files are one step of a clear.
    CEngineLock lock;
    platform::HKEY hList = nullptr;
    if (platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, s_szProfileList, 0,
                                platform::KEY_READ, &hList) != platform::ERROR_SUCCESS) {
        DBGOUT(L"ClearCfgSettings: open key %s failed", s_szProfileList);
        return 0;
    }
    const wchar_t* szUserCfg = m_bVista ? s_szVistaUserCfg : s_szXpUserCfg;
    platform::LSTATUS lResult = platform::ERROR_SUCCESS;
    for (platform::DWORD dwIndex = 0;; dwIndex++) {
        wchar_t szSid[platform::MAX_PATH + 1] = {};
        platform::DWORD cchSid = platform::MAX_PATH + 1;
        lResult = platform::RegEnumKeyExW(hList, dwIndex, szSid, &cchSid, nullptr, nullptr, nullptr,
                                          nullptr);
        if (lResult != platform::ERROR_SUCCESS)
            break;
        DBGOUT(L"ClearCfgSettings: enumerate SID = %s", szSid);

        platform::HKEY hProfile = nullptr;
        if (platform::RegOpenKeyExW(hList, szSid, 0, platform::KEY_READ, &hProfile) !=
            platform::ERROR_SUCCESS) {
            DBGOUT(L"ClearCfgSettings: open subkey %s failed", szSid);
            continue;
        }
        // The buffer's capacity is counted in Windows bytes, with room for the terminator.
        wchar_t szImagePath[platform::MAX_PATH + 1] = {};
        platform::DWORD cbImagePath = platform::WideBytes(platform::MAX_PATH);
        platform::LSTATUS lQuery = platform::RegQueryValueExW(
            hProfile, L"ProfileImagePath", nullptr, nullptr,
            reinterpret_cast<platform::LPBYTE>(szImagePath), &cbImagePath);
        platform::RegCloseKey(hProfile);
        if (lQuery != platform::ERROR_SUCCESS) {
            DBGOUT(L"ClearCfgSettings: query user Path at %s failed at %d", szSid, lQuery);
            continue;
        }
        DBGOUT(L"ClearCfgSettings: get user's path = %s", szImagePath);

        // A path that does not expand would put the files below the drive's root.
        wchar_t szProfile[platform::MAX_PATH] = {};
        platform::DWORD cchNeeded =
            platform::ExpandEnvironmentStringsW(szImagePath, szProfile, platform::MAX_PATH);
        if (cchNeeded == 0 || cchNeeded > platform::MAX_PATH || szProfile[0] == L'\0')
            continue;

        wchar_t szPath[platform::MAX_PATH];
        if (platform::FormatW(szPath, platform::MAX_PATH, L"%s\\NTUSER.DAT", szProfile) >= 0)
            ClearUserRegSettings(szPath, szSid);
        for (const wchar_t* szFile : s_szUserFiles) {
            if (platform::FormatW(szPath, platform::MAX_PATH, L"%s%s\\%s", szProfile, szUserCfg,
                                  szFile) < 0)
                continue;
            platform::DeleteFileW(szPath);
            DBGOUT(L"ClearCfgSettings: delete file = %s", szPath);
        }
    }
    DBGOUT(L"ClearCfgSettings: enumerate key failed at %d", lResult);
    platform::RegCloseKey(hList);
    return 0;
}
