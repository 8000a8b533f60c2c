// The tray application's registry flags under "Software\Tavrin\Pavra", and the automatic start.

#include "PavraScheme.h"
#include "PavraUtils.h"
#include "platform/modules.h"
#include "platform/registry.h"

int g_bAppStarted = 0;

namespace {

const wchar_t s_szPavraKey[] = L"Software\\Tavrin\\Pavra";
// The key is opened or created for each access with the rights to read, set and create.
const platform::REGSAM FLAG_KEY_ACCESS =
    platform::KEY_QUERY_VALUE | platform::KEY_SET_VALUE | platform::KEY_CREATE_SUB_KEY;

const platform::DWORD FLAG_DEFAULT = 1;

// Opens the flag key of hRoot; logs the failure for szCaller.
platform::HKEY OpenFlagKey(platform::HKEY hRoot, const wchar_t* szCaller) {
    platform::HKEY hKey = nullptr;
    platform::LSTATUS lResult = platform::RegCreateKeyExW(hRoot, s_szPavraKey, 0, nullptr,
                                                          platform::REG_OPTION_NON_VOLATILE,
                                                          FLAG_KEY_ACCESS, nullptr, &hKey, nullptr);
    if (lResult != platform::ERROR_SUCCESS) {
        WriteDebugLog(L"Create Path %s failed in %s! Lasterror=%d\n", s_szPavraKey, szCaller,
                      lResult);
        return nullptr;
    }
    return hKey;
}

platform::LSTATUS SetFlagValue(platform::HKEY hKey, const wchar_t* szName,
                               platform::DWORD dwValue) {
    return platform::RegSetValueExW(hKey, szName, 0, platform::REG_DWORD,
                                    reinterpret_cast<const platform::BYTE*>(&dwValue),
                                    sizeof(dwValue));
}

// The flag szName of hKey. A value that is missing, or not a REG_DWORD, is written as the
// REG_DWORD 1 and read as 1.
int QueryFlagValue(platform::HKEY hKey, const wchar_t* szName, const wchar_t* szCaller) {
    platform::DWORD dwValue = 0;
    platform::DWORD dwType = 0;
    platform::DWORD cbValue = 0;
    // The type first: text is copied as wide characters, which a DWORD cannot hold.
    platform::LSTATUS lResult =
        platform::RegQueryValueExW(hKey, szName, nullptr, &dwType, nullptr, &cbValue);
    if (lResult == platform::ERROR_SUCCESS && dwType == platform::REG_DWORD &&
        cbValue == sizeof(dwValue)) {
        lResult = platform::RegQueryValueExW(
            hKey, szName, nullptr, &dwType, reinterpret_cast<platform::LPBYTE>(&dwValue), &cbValue);
    }
    if (lResult == platform::ERROR_SUCCESS && dwType == platform::REG_DWORD &&
        cbValue == sizeof(dwValue))
        return static_cast<int>(dwValue);
    platform::LSTATUS lWrite = SetFlagValue(hKey, szName, FLAG_DEFAULT);
    if (lWrite != platform::ERROR_SUCCESS)
        WriteDebugLog(L"Set %s failed in %s! Lasterror=%d\n", szName, szCaller, lWrite);
    WriteDebugLog(L"Query value %s failed in %s! Lasterror=%d\n", szName, szCaller,
                  lResult != platform::ERROR_SUCCESS ? lResult : platform::ERROR_INVALID_DATA);
    return static_cast<int>(FLAG_DEFAULT);
}

// Reads a flag; nNoKey when the key cannot be opened.
int ReadFlag(platform::HKEY hRoot, const wchar_t* szName, const wchar_t* szCaller, int nNoKey) {
    platform::HKEY hKey = OpenFlagKey(hRoot, szCaller);
    if (hKey == nullptr)
        return nNoKey;
    int nValue = QueryFlagValue(hKey, szName, szCaller);
    platform::RegCloseKey(hKey);
    return nValue;
}

// Writes a flag: 1 written, 0 the write failed, -1 the key cannot be opened.
int WriteFlag(platform::HKEY hRoot, const wchar_t* szName, platform::DWORD dwValue,
              const wchar_t* szCaller) {
    platform::HKEY hKey = OpenFlagKey(hRoot, szCaller);
    if (hKey == nullptr)
        return -1;
    platform::LSTATUS lResult = SetFlagValue(hKey, szName, dwValue);
    platform::RegCloseKey(hKey);
    if (lResult != platform::ERROR_SUCCESS) {
        WriteDebugLog(L"Set %s failed in %s! Lasterror=%d\n", szName, szCaller, lResult);
        return 0;
    }
    return 1;
}

}  // namespace

void SetStartFlag() {
    // The program counts as started unless the key itself is out of reach.
    g_bAppStarted =
        WriteFlag(platform::HKEY_CURRENT_USER, L"PavraStartFlag", 1, L"SetStartFlag") != -1 ? 1 : 0;
}

int GetAutoRunFlag() {
    platform::HKEY hKey = OpenFlagKey(platform::HKEY_LOCAL_MACHINE, L"GetAutoRunFlag");
    // Only administrators may write under the local machine; everyone else reads the
    // installation's default.
    if (hKey == nullptr)
        return GetCfgInt(CFG_KIND_INSTALL, g_szCfgFile, L"PavraCfg", L"AutoRun");
    int nValue = QueryFlagValue(hKey, L"AutoRunFlag", L"GetAutoRunFlag");
    platform::RegCloseKey(hKey);
    return nValue;
}

int GetPavraModulePath(wchar_t* szPath, int nSize) {
    if (szPath == nullptr || nSize <= 0)
        return 0;
    // The running program's own path, so that either edition registers itself.
    platform::DWORD cchPath =
        platform::GetModuleFileNameW(nullptr, szPath, static_cast<platform::DWORD>(nSize));
    // A path that filled the buffer was cut: it names no program.
    return cchPath > 0 && cchPath < static_cast<platform::DWORD>(nSize) ? 1 : 0;
}

int SetAutoRun(int bAutoRun) {
    if (bAutoRun != 0 && bAutoRun != 1)
        return 0;
    wchar_t szPath[platform::MAX_PATH] = {};
    if (!GetPavraModulePath(szPath, platform::MAX_PATH))
        return 0;
    CSchemeEx scheme;
    return scheme.SetAutoRunFlag(szPath, bAutoRun);
}

int GetDevShowFlag() {
    return ReadFlag(platform::HKEY_CURRENT_USER, L"DevShowFlag", L"GetDevShowFlag", 0);
}

int SetDevShowFlag(int nValue) {
    return WriteFlag(platform::HKEY_CURRENT_USER, L"DevShowFlag",
                     static_cast<platform::DWORD>(nValue), L"SetDevShowFlag") == 1
               ? 1
               : 0;
}

int GetShowUseTimeFlag() {
    return ReadFlag(platform::HKEY_CURRENT_USER, L"ShowUseTimeFlag", L"GetShowUseTimeFlag", 0);
}

int ClearShowUseTimeFlag() {
    return WriteFlag(platform::HKEY_CURRENT_USER, L"ShowUseTimeFlag", 0, L"ClearShowUseTimeFlag") ==
                   1
               ? 1
               : 0;
}

int GetFirstRunState() {
    platform::HKEY hKey = OpenFlagKey(platform::HKEY_CURRENT_USER, L"GetFirstRunState");
    if (hKey == nullptr)
        return FIRST_RUN_NONE;
    platform::DWORD dwValue = FIRST_RUN_NONE;
    platform::DWORD dwType = 0;
    platform::DWORD cbValue = 0;
    // A missing value is no first run under way; nothing is written back.
    platform::LSTATUS lResult =
        platform::RegQueryValueExW(hKey, L"FirstRunState", nullptr, &dwType, nullptr, &cbValue);
    if (lResult == platform::ERROR_SUCCESS && dwType == platform::REG_DWORD &&
        cbValue == sizeof(dwValue)) {
        lResult =
            platform::RegQueryValueExW(hKey, L"FirstRunState", nullptr, &dwType,
                                       reinterpret_cast<platform::LPBYTE>(&dwValue), &cbValue);
    }
    platform::RegCloseKey(hKey);
    if (lResult != platform::ERROR_SUCCESS || dwType != platform::REG_DWORD ||
        cbValue != sizeof(dwValue))
        return FIRST_RUN_NONE;
    return dwValue == FIRST_RUN_BEGUN || dwValue == FIRST_RUN_CLEARED ? static_cast<int>(dwValue)
                                                                      : FIRST_RUN_NONE;
}

int SetFirstRunState(int nState) {
    if (nState == FIRST_RUN_NONE) {
        platform::HKEY hKey = OpenFlagKey(platform::HKEY_CURRENT_USER, L"SetFirstRunState");
        if (hKey == nullptr)
            return 0;
        platform::LSTATUS lResult = platform::RegDeleteValueW(hKey, L"FirstRunState");
        platform::RegCloseKey(hKey);
        if (lResult != platform::ERROR_SUCCESS && lResult != platform::ERROR_FILE_NOT_FOUND) {
            WriteDebugLog(L"Delete %s failed in %s! Lasterror=%d\n", L"FirstRunState",
                          L"SetFirstRunState", lResult);
            return 0;
        }
        return 1;
    }
    return WriteFlag(platform::HKEY_CURRENT_USER, L"FirstRunState",
                     static_cast<platform::DWORD>(nState), L"SetFirstRunState") == 1
               ? 1
               : 0;
}
