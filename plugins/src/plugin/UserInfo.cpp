// The caller's identity: the user table and the resolution of an account name into its SID string
// and its user configuration folder.

#include <cwchar>

#include "PluginHelper.h"
#include "PluginTrace.h"
#include "platform/accounts.h"
#include "platform/format.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/text.h"

namespace {

// When every entry is taken, a new caller always takes this one.
const int USER_INFO_REPLACED = 2;

// Opened below HKEY_USERS\<SID>, so it is found only while the account's hive is loaded; its
// "Local AppData" value is the base of the configuration folder.
const wchar_t s_szShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const wchar_t s_szCfgSubFolder[] = L"Tavrin\\Pavlib\\Cfg";

// Copies szSource into a buffer of MAX_PATH characters, cut and terminated within it.
void CopyPath(wchar_t* szTarget, const wchar_t* szSource) {
    // wcsncpy leaves a source of 259 or more characters unterminated, hence the explicit NUL;
    // longer names are cut.
    wcsncpy(szTarget, szSource, platform::MAX_PATH - 1);
    szTarget[platform::MAX_PATH - 1] = L'\0';
}

}  // namespace

int CPluginHelper::GetUserInfoIndex(const wchar_t* szUserID, USER_INFO* pCopy) {
    // The search and any resolution both run under the lock, so two threads asking for the same
    // new name cannot fill two entries; account and registry lookups happen while it is held.
    platform::EnterCriticalSection(&m_csUserInfo);
    int nIndex = -1;
    for (int i = 0; i < USER_INFO_COUNT; i++) {
        if (m_UserInfo[i].nValid == 1 && platform::wcsicmp(m_UserInfo[i].szUserID, szUserID) == 0) {
            PluginTrace(L"find the subkey&path %d", i);
            nIndex = i;
            break;
        }
    }
    if (nIndex < 0) {
        int nSlot = -1;
        for (int i = 0; i < USER_INFO_COUNT; i++) {
            if (m_UserInfo[i].nValid == 0) {
                nSlot = i;
                break;
            }
        }
        if (nSlot >= 0) {
            PluginTrace(L"can't find subkey&path, find an empty one %d", nSlot);
        } else {
            PluginTrace(L"can't find empty one, replace 2");
            // With all 16 entries valid, every new name overwrites entry 2, so new callers take
            // turns evicting each other there while the other 15 entries stay.
            nSlot = USER_INFO_REPLACED;
        }
        USER_INFO& entry = m_UserInfo[nSlot];
        // The name is written before resolution; on failure it remains, but nValid 0 makes the
        // entry free and unmatched.
        CopyPath(entry.szUserID, szUserID);
        if (GetCurrentUserSubkeyProfilePath(entry.szCfgFolder, entry.szUserID, entry.szSid)) {
            entry.nValid = 1;
            PluginTrace(L"set subkey&path at pos%d succeed", nSlot);
            PluginTrace(L"Getuserinfo SubKey=%s", entry.szSid);
            PluginTrace(L"Getuserinfo path=%s", entry.szCfgFolder);
            nIndex = nSlot;
        } else {
            entry.nValid = 0;
            PluginTrace(L"set subkey&path at pos%d failed", nSlot);
        }
    }
    // pCopy is written only on success; with -1 it is left as it was.
    if (nIndex >= 0 && pCopy != nullptr)
        *pCopy = m_UserInfo[nIndex];
    platform::LeaveCriticalSection(&m_csUserInfo);
    return nIndex;
}

int GetCurrentUserSubkeyProfilePath(wchar_t* szCfgFolder, const wchar_t* szUserID, wchar_t* szSid) {
    PluginTrace(L"enter GetCurrentUserSubkeyProfilePath, %s=userID", szUserID);

    // A SID or domain longer than these 100-byte and 100-character buffers makes the lookup fail,
    // and the function returns 0.
    platform::BYTE sidBuffer[100] = {};
    platform::DWORD cbSid = sizeof(sidBuffer);
    wchar_t szDomain[100] = {};
    platform::DWORD cchDomain = 100;
    platform::SID_NAME_USE eUse = platform::SidTypeUnknown;
    if (!platform::LookupAccountNameW(nullptr, szUserID, sidBuffer, &cbSid, szDomain, &cchDomain,
                                      &eUse)) {
        PluginTrace(L"Get SID failed %d in LookupAcountName ", platform::GetLastError());
        return 0;
    }
    wchar_t* pszSid = nullptr;
    if (!platform::ConvertSidToStringSidW(sidBuffer, &pszSid)) {
        PluginTrace(L"Convert SID to str failed %d", platform::GetLastError());
        return 0;
    }
    // The SID string is copied out for the caller; pszSid still builds the key path and is
    // released by LocalFree only after that.
    CopyPath(szSid, pszSid);
    PluginTrace(L"Get subkey is %s", szSid);

    wchar_t szKey[platform::MAX_PATH * 2] = {};
    platform::swprintf(szKey, sizeof(szKey) / sizeof(szKey[0]), L"%s\\%s", pszSid,
                       s_szShellFolders);
    PluginTrace(L"Get shell folder subkey is %s", szKey);
    platform::LocalFree(pszSid);

    platform::HKEY hKey = nullptr;
    platform::LSTATUS lResult =
        platform::RegOpenKeyExW(platform::HKEY_USERS, szKey, 0, platform::KEY_READ, &hKey);
    if (lResult != platform::ERROR_SUCCESS) {
        PluginTrace(L"GetCurrentUserSubkeyProfilePath: open shell folder key %s failed %d", szKey,
                    lResult);
        return 0;
    }
    // Zero-filled and read with one character held back, so the last character stays a terminator
    // even when the stored value has none.
    wchar_t szLocalAppData[platform::MAX_PATH] = {};
    // Registry sizes count UTF-16 units of two bytes, whatever the size of wchar_t.
    platform::DWORD cbData = (platform::MAX_PATH - 1) * 2;
    platform::DWORD dwType = 0;
    lResult =
        platform::RegQueryValueExW(hKey, L"Local AppData", nullptr, &dwType,
                                   reinterpret_cast<platform::LPBYTE>(szLocalAppData), &cbData);
    platform::RegCloseKey(hKey);
    if (lResult != platform::ERROR_SUCCESS) {
        PluginTrace(L"GetCurrentUserSubkeyProfilePath: query local settings folder failed at %d.",
                    lResult);
        return 0;
    }

    size_t nLength = wcslen(szLocalAppData);
    // An empty "Local AppData" still counts as resolved, with an empty configuration folder.
    if (nLength == 0) {
        szCfgFolder[0] = L'\0';
        return 1;
    }
    // The subfolder has 17 characters, so without a trailing backslash a base of 241 gives
    // 241+1+17 = 259 and fits with its NUL, while 242 is refused; with one, no second separator is
    // added.
    bool bSeparator = szLocalAppData[nLength - 1] == L'\\';
    // A folder cut to fit would name some other folder: such a profile path is not resolved.
    if (nLength + (bSeparator ? 0 : 1) + wcslen(s_szCfgSubFolder) >= platform::MAX_PATH) {
        PluginTrace(L"GetCurrentUserSubkeyProfilePath: profile path %s too long", szLocalAppData);
        return 0;
    }
    platform::swprintf(szCfgFolder, platform::MAX_PATH, L"%s%s%s", szLocalAppData,
                       bSeparator ? L"" : L"\\", s_szCfgSubFolder);
    PluginTrace(L"get profile path %s", szCfgFolder);
    return 1;
}
