// CSchemeEx: switching the tray application's start at logon on and off. The Run value decides;
// AutoRunFlag and [PavraCfg] AutoRun record the last flag set, and follow only a Run change that
// succeeded.

#include <cwchar>

#include "PavlibCfg.h"
#include "SchemeEx.h"
#include "platform/registry.h"

namespace {

const wchar_t s_szRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t s_szPavraKey[] = L"SOFTWARE\\Tavrin\\Pavra";

}  // namespace

int CSchemeEx::WriteAutoRunSettings(int nFlag, const wchar_t* szPath, platform::DWORD dwPathBytes) {
    platform::HKEY hKey = nullptr;
    platform::LSTATUS lResult = platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, s_szRunKey, 0,
                                                        platform::KEY_ALL_ACCESS, &hKey);
    if (lResult != platform::ERROR_SUCCESS) {
        DBGOUT(
            L"WriteAutoRunSettings: Open Key Software\\Microsoft\\Windows\\CurrentVersion\\Run "
            L"failed at %d!",
            lResult);
        return 0;
    }
    if (nFlag == 0) {
        // The value name of older versions goes too; it may well be missing.
        platform::RegDeleteValueW(hKey, L"Pavra.exe");
        lResult = platform::RegDeleteValueW(hKey, L"Pavra");
        if (lResult != platform::ERROR_SUCCESS) {
            DBGOUT(L"WriteAutoRunSettings: flag = %d delete Key failed at %d", 0, lResult);
            platform::RegCloseKey(hKey);
            return 0;
        }
    } else if (nFlag == 1) {
        // The value is the path with its terminator; a size beyond it would have the registry read
        // past the caller's text.
        lResult = platform::ERROR_INVALID_PARAMETER;
        if (szPath != nullptr) {
            platform::DWORD dwTextBytes = platform::WideBytes(wcslen(szPath) + 1);
            lResult =
                platform::RegSetValueExW(hKey, L"Pavra", 0, platform::REG_SZ,
                                         reinterpret_cast<const platform::BYTE*>(szPath),
                                         dwPathBytes < dwTextBytes ? dwPathBytes : dwTextBytes);
        }
        if (lResult != platform::ERROR_SUCCESS) {
            DBGOUT(L"WriteAutoRunSettings: Write Pavra path into Run failed at %d", lResult);
            platform::RegCloseKey(hKey);
            return 0;
        }
    }
    platform::RegCloseKey(hKey);
    return 1;
}

int CSchemeEx::SetAutoRunPavra(int nFlag, const wchar_t* szPath, platform::DWORD dwPathBytes) {
    if (WriteAutoRunSettings(nFlag, szPath, dwPathBytes) != 1)
        return 0;
    platform::HKEY hKey = nullptr;
    platform::LSTATUS lResult = platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, s_szPavraKey,
                                                        0, platform::KEY_ALL_ACCESS, &hKey);
    if (lResult != platform::ERROR_SUCCESS) {
        DBGOUT(L"SetAutoRunPavra: Open Key SOFTWARE\\Tavrin\\Pavra failed at %d!", lResult);
        return 0;
    }
    platform::DWORD dwFlag = static_cast<platform::DWORD>(nFlag);
    lResult =
        platform::RegSetValueExW(hKey, L"AutoRunFlag", 0, platform::REG_DWORD,
                                 reinterpret_cast<const platform::BYTE*>(&dwFlag), sizeof(dwFlag));
    if (lResult != platform::ERROR_SUCCESS)
        DBGOUT(L"SetAutoRunPavra: Write value AutoRunFlag failed at %d", lResult);
    platform::RegCloseKey(hKey);

    CPavlibCfg cfg;
    if (cfg.Initialize(L"PavlibCfg.ini"))
        cfg.PutInt(L"PavraCfg", L"AutoRun", nFlag);
    return 1;
}
