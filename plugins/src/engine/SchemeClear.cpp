// CSchemeEx: clearing the schemes and files of the calling user or of every user, when the tray
// application runs for the first time for a user or is uninstalled.

#include <cwchar>

#include "EngineSupport.h"
#include "SchemeEx.h"
#include "SchemeListSupport.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace {

// Both clears make this scheme active first; on XP it is one of Windows' own, never deleted.
const int CLEAR_ACTIVE_SCHEME = 1;

const wchar_t s_szTavrinKey[] = L"Software\\Tavrin";

// Deletes szFolder\szFile and logs szLogFormat with the path.
void DeleteFileIn(const wchar_t* szFolder, const wchar_t* szFile, const wchar_t* szLogFormat) {
    wchar_t szPath[platform::MAX_PATH];
    if (platform::FormatW(szPath, platform::MAX_PATH, L"%s\\%s", szFolder, szFile) < 0)
        return;
    platform::DeleteFileW(szPath);
    CPavlibBase::DBGOUT(szLogFormat, szPath);
}

// Opens the shared list for a clear, with its log lines: 1 or 0.
int OpenListForClear(CPavlibProfile& list) {
    int bOpened = OpenUserSchemeList(list);
    CPavlibBase::DBGOUT(L"ClearPwrSchemes: the user scheme cfg file name is %s",
                        list.GetFullPath());
    if (!bOpened)
        CPavlibBase::DBGOUT(L"ClearPwrSchemes: initialize the user scheme cfg file failed");
    return bOpened;
}

}  // namespace

void CSchemeEx::DeleteListedSchemes(const wchar_t* szListPath, const wchar_t* szSection,
                                    const wchar_t* szLogPrefix) {
    int nCount =
        static_cast<int>(platform::GetPrivateProfileIntW(szSection, L"Number", 0, szListPath));
    DBGOUT(L"%sGet username=%s, Number=%d", szLogPrefix, szSection, nCount);
    for (int i = nCount - 1; i >= 0; i--) {
        wchar_t szKey[LIST_KEY_CHARS];
        FormatListKey(szKey, L"Scheme", i);
        int nIndex =
            static_cast<int>(platform::GetPrivateProfileIntW(szSection, szKey, -1, szListPath));
        DeletePwrScheme(nIndex);
        DBGOUT(L"%sDeletePwrScheme(%d)", szLogPrefix, nIndex);
    }
    // A scheme that an add of this user made but never listed goes too.
    DeletePendingScheme(szListPath, szSection);
    platform::WritePrivateProfileStringW(szSection, nullptr, nullptr, szListPath);
}

int CSchemeEx::ClearActiveScheme() {
    if (!m_bVista)
        return CLEAR_ACTIVE_SCHEME;
    // On Vista slot 1 is whichever scheme came second into the store, often one of a user's.
    // Windows refuses to delete the active scheme, so a clear that made it active would leave it
    // behind, unlisted; Windows' Balanced scheme takes its place then.
    platform::GUID guid = {};
    if (SchemeIndexToGuid(CLEAR_ACTIVE_SCHEME, &guid) && IsVistaWindowsScheme(guid))
        return CLEAR_ACTIVE_SCHEME;
    int nBalanced = SlotForGuid(&platform::GUID_TYPICAL_POWER_SAVINGS);
    return nBalanced >= 0 ? nBalanced : CLEAR_ACTIVE_SCHEME;
}

int CSchemeEx::ClearPavrel(int nWhich) {
    if (nWhich == 1) {
        DBGOUT(L"enter ClearPavrel: ClearCurrentUserSettings");
        ClearCurrentUserSettings();
    } else if (nWhich == 0) {
        DBGOUT(L"enter ClearPavrel: ClearAllUserSettings");
        ClearPwrSchemes();
        ClearCfgSettings();
    }
    return 1;
}

int CSchemeEx::ClearCurrentUserSettings() {
    // The activation waits for the scheme service, so it runs before the lock is taken.
    SetActivePwrScheme(ClearActiveScheme());

    CEngineLock lock;
    CPavlibProfile list;
    if (!OpenListForClear(list))
        return -1;
    // Without the caller's identity there is no section of his, and no folder of his files.
    if (m_szUserSid[0] != L'\0')
        DeleteListedSchemes(list.GetFullPath(), m_szUserSid, L"ClearCurrentUserSettings: ");
    if (m_szUserCfgFolder[0] != L'\0') {
        DeleteFileIn(m_szUserCfgFolder, L"PavrelProfile.ini",
                     L"ClearCurrentUserSettings: delete file = %s");
        DeleteFileIn(m_szUserCfgFolder, L"PowerSchemes.ini",
                     L"ClearCurrentUserSettings: DeleteFile %s");
    }
    // The user stays in [UserList]: the list of users only ever grows.
    return 1;
}

int CSchemeEx::ClearPwrSchemes() {
    DBGOUT(L"enter ClearPwrSchemes");
    SetActivePwrScheme(ClearActiveScheme());

    CEngineLock lock;
    CPavlibProfile list;
    if (!OpenListForClear(list))
        return -1;
    int nUsers = list.GetInt(L"UserList", L"Number", 0);
    for (int i = 0; i < nUsers; i++) {
        wchar_t szKey[LIST_KEY_CHARS];
        FormatListKey(szKey, L"User", i);
        wchar_t szSid[LIST_TEXT_CAPACITY + 1] = {};
        list.GetString(L"UserList", szKey, L"", szSid, LIST_TEXT_CAPACITY);
        if (szSid[0] != L'\0')
            DeleteListedSchemes(list.GetFullPath(), szSid, L"ClearPwrSchemes: ");
    }

    // GetHomePath logs a failed folder lookup.
    wchar_t szFolder[platform::MAX_PATH] = {};
    CPavlibProfile home;
    if (home.GetHomePath(szFolder, platform::MAX_PATH) == nullptr)
        return 0;
    DeleteFileIn(szFolder, L"UserSchemes.ini", L"ClearPwrSchemes: DeleteFile %s");
    DeleteFileIn(szFolder, L"PowerSchemes.ini", L"ClearPwrSchemes: DeleteFile %s");

    platform::HKEY hKey = nullptr;
    platform::LSTATUS lResult = platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, s_szTavrinKey,
                                                        0, platform::KEY_ALL_ACCESS, &hKey);
    if (lResult != platform::ERROR_SUCCESS) {
        DBGOUT(L"open key %s failed at %d", s_szTavrinKey, lResult);
        return 0;
    }
    lResult = platform::RegDeleteKeyW(hKey, L"Pavra");
    platform::RegCloseKey(hKey);
    if (lResult != platform::ERROR_SUCCESS) {
        DBGOUT(L"open key %s failed at %d", L"Pavra", lResult);
        return 0;
    }
    return 1;
}
