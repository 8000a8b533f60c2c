// The root class, the library log and the lookup of a logged-on user's profile.

#include "PavlibBase.h"

#include <cstdarg>
#include <cwchar>

#include "platform/files.h"
#include "platform/format.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

// 1022 characters, "\n" and the NUL.
const int DBGOUT_LINE_CHARS = 1024;

const wchar_t s_szExplorerKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
const wchar_t s_szShellFoldersKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\";
const wchar_t s_szPowerPoliciesKey[] = L"Control Panel\\PowerCfg\\PowerPolicies";

// Joins szHive, "\" and szRest into szOut (MAX_PATH characters); false when it does not fit.
bool JoinKey(wchar_t* szOut, const wchar_t* szHive, const wchar_t* szRest) {
    return platform::FormatW(szOut, platform::MAX_PATH, L"%s\\%s", szHive, szRest) >= 0;
}

// Whether hive szHive is the logon session of szUserName: its Explorer key names that user.
bool IsHiveOfUser(const wchar_t* szHive, const wchar_t* szUserName) {
    wchar_t szKey[platform::MAX_PATH];
    if (!JoinKey(szKey, szHive, s_szExplorerKey))
        return false;
    platform::HKEY hExplorer = nullptr;
    if (platform::RegOpenKeyExW(platform::HKEY_USERS, szKey, 0, platform::KEY_READ, &hExplorer) !=
        platform::ERROR_SUCCESS)
        return false;
    wchar_t szLogonName[platform::MAX_PATH] = {};
    // Only 259 characters' worth of bytes are offered, so szLogonName[259] keeps the zero it
    // started with. The name is therefore terminated even if the stored value has no NUL.
    platform::DWORD cbLogonName = (platform::MAX_PATH - 1) * 2;
    platform::DWORD dwType = 0;
    platform::LSTATUS lResult =
        platform::RegQueryValueExW(hExplorer, L"Logon User Name", nullptr, &dwType,
                                   reinterpret_cast<platform::LPBYTE>(szLogonName), &cbLogonName);
    platform::RegCloseKey(hExplorer);
    // The names are compared without regard to case.
    return lResult == platform::ERROR_SUCCESS && platform::wcsicmp(szLogonName, szUserName) == 0;
}

}  // namespace

CPavlibBase::CPavlibBase() {}

CPavlibBase::CPavlibBase(const CPavlibBase& /*other*/) {}

CPavlibBase& CPavlibBase::operator=(const CPavlibBase& /*other*/) {
    return *this;
}

CPavlibBase::~CPavlibBase() {}

// Each call opens the log in append mode, writes one line and closes it again, so a line is never
// held back in a buffer. If the file cannot be opened, the line is dropped silently.
void CPavlibBase::DBGOUT(const wchar_t* szFormat, ...) {
    wchar_t szLine[DBGOUT_LINE_CHARS] = {};
    va_list args;
    va_start(args, szFormat);
    // The formatted text is limited to 1023 characters, so wcscat's "\n" still fits before the
    // NUL.
    platform::VFormatW(szLine, DBGOUT_LINE_CHARS - 1, szFormat, args);
    va_end(args);
    wcscat(szLine, L"\n");

    std::FILE* pFile = platform::_wfopen(L"C:/temp1234567890/pavlib.log", L"a");
    if (pFile == nullptr)
        return;
    platform::fwprintf(pFile, L"%s", szLine);
    std::fclose(pFile);
}

// Scans the hives under HKEY_USERS for the one whose Explorer logon name matches szUserName. It
// writes that hive's power-policies key path to szSubKey (copied unbounded, so it needs MAX_PATH
// characters) and its "Local AppData" folder to szPath. It returns 1 at the first full match and 0
// otherwise. pSubKeyLength is not used.
int CPavlibBase::GetCurrentUserSubkeyProfilePath(const wchar_t* szUserName, wchar_t* szSubKey,
                                                 platform::DWORD* /*pSubKeyLength*/,
                                                 wchar_t* szPath, platform::DWORD* pPathBytes) {
    DBGOUT(L"enter GetCurrentUserSubkeyProfilePath");
    if (szUserName == nullptr || szSubKey == nullptr || szPath == nullptr || pPathBytes == nullptr)
        return 0;
    platform::HKEY hUsers = nullptr;
    if (platform::RegOpenKeyExW(platform::HKEY_USERS, nullptr, 0, platform::KEY_READ, &hUsers) !=
        platform::ERROR_SUCCESS) {
        DBGOUT(L"GetCurrentUserSubkeyProfilePath: Open key HKEY_USERS failed");
        return 0;
    }

    // Every query starts from the caller's capacity: a failed one overwrites *pPathBytes with the
    // size it would have needed.
    const platform::DWORD cbCapacity = *pPathBytes;
    int nResult = 0;
    // The loop stops at the first success or at any enumeration error, including the end-of-list
    // result. A hive name longer than MAX_PATH gives ERROR_MORE_DATA and is skipped by moving to
    // the next index.
    for (platform::DWORD dwIndex = 0; nResult == 0; dwIndex++) {
        wchar_t szHive[platform::MAX_PATH] = {};
        platform::DWORD cchHive = platform::MAX_PATH;
        platform::LSTATUS lResult = platform::RegEnumKeyExW(hUsers, dwIndex, szHive, &cchHive,
                                                            nullptr, nullptr, nullptr, nullptr);
        if (lResult == platform::ERROR_MORE_DATA)
            continue;
        if (lResult != platform::ERROR_SUCCESS)
            break;
        // The wcsstr test is case-sensitive and matches "Classes" anywhere in the hive name.
        if (platform::wcsicmp(szHive, L".default") == 0 || wcsstr(szHive, L"Classes") != nullptr)
            continue;
        if (!IsHiveOfUser(szHive, szUserName))
            continue;

        wchar_t szPolicies[platform::MAX_PATH];
        wchar_t szFolders[platform::MAX_PATH];
        if (!JoinKey(szPolicies, szHive, s_szPowerPoliciesKey) ||
            !JoinKey(szFolders, szHive, s_szShellFoldersKey))
            continue;
        // szSubKey is written before the Shell Folders key is opened. So when a later step fails,
        // it can hold a matched hive's path even though 0 is returned.
        wcscpy(szSubKey, szPolicies);
        platform::HKEY hFolders = nullptr;
        if (platform::RegOpenKeyExW(platform::HKEY_USERS, szFolders, 0, platform::KEY_READ,
                                    &hFolders) != platform::ERROR_SUCCESS)
            continue;
        platform::DWORD dwType = 0;
        *pPathBytes = cbCapacity;
        // The value is read straight into szPath with the caller's byte capacity, and its type is
        // not checked.
        if (platform::RegQueryValueExW(hFolders, L"Local AppData", nullptr, &dwType,
                                       reinterpret_cast<platform::LPBYTE>(szPath),
                                       pPathBytes) == platform::ERROR_SUCCESS)
            nResult = 1;
        platform::RegCloseKey(hFolders);
    }
    platform::RegCloseKey(hUsers);
    return nResult;
}
