// CSchemeEx: deleting a scheme from Windows and the store, and from the caller's scheme list.

#include "EngineSupport.h"
#include "SchemeEx.h"
#include "SchemeListSupport.h"
#include "platform/power.h"

namespace {

// XP's own policies 0 to 5 are never deleted.
const unsigned int XP_LAST_WINDOWS_POLICY = 5;

// Vista's own three schemes.
const platform::GUID* const s_WindowsSchemes[] = {
    &platform::GUID_MAX_POWER_SAVINGS,
    &platform::GUID_MIN_POWER_SAVINGS,
    &platform::GUID_TYPICAL_POWER_SAVINGS,
};

bool IsWindowsScheme(const platform::GUID& guid) {
    for (const platform::GUID* pScheme : s_WindowsSchemes) {
        if (guid == *pScheme)
            return true;
    }
    return false;
}

// Opens the store for a delete, with a log line for each file that cannot be opened when bLog is
// set: 1 or 0.
int OpenStoreForDelete(CPavlibProfile& store, int bLog) {
    CPavlibCfg cfg;
    if (!cfg.Initialize(L"PavlibCfg.ini")) {
        if (bLog)
            CPavlibBase::DBGOUT(L"pavlibCfg.Initialize finished");
        return 0;
    }
    wchar_t szName[ENGINE_NAME_CAPACITY + 1] = {};
    if (cfg.GetString(L"PavlibCfg", L"PowerScheme", L"", szName, ENGINE_NAME_CAPACITY) == 0 ||
        !store.Initialize(szName, nullptr, 0)) {
        if (bLog)
            CPavlibBase::DBGOUT(L"pavlibScheme.Initialize(buffer) failed");
        return 0;
    }
    return 1;
}

}  // namespace

int CSchemeEx::DeletePwrScheme(int nIndex) {
    // A delete must not remove the store section of a scheme that an add is making at the same
    // index (XP hands out the index after the highest existing policy again).
    CEngineLock lock;
    if (m_bVista) {
        VISTA_POWER_FUNCTIONS table = GetVistaPowerFunctions();
        platform::GUID guid = {};
        if (table.pfnPowerDeleteScheme == nullptr || !SchemeIndexToGuid(nIndex, &guid) ||
            IsWindowsScheme(guid))
            return 0;
        if (table.pfnPowerDeleteScheme(nullptr, &guid) != platform::ERROR_SUCCESS)
            return 0;
    } else {
        // The test is unsigned: a negative index goes on to Windows, which refuses it.
        if (static_cast<unsigned int>(nIndex) <= XP_LAST_WINDOWS_POLICY)
            return 0;
        if (!platform::DeletePwrScheme(static_cast<platform::UINT>(nIndex))) {
            DBGOUT(L"delete windows power scheme failed %d", platform::GetLastError());
            return 0;
        }
    }
    CPavlibProfile store;
    if (!OpenStoreForDelete(store, !m_bVista))
        return 0;
    wchar_t szSection[platform::MAX_PATH];
    FormatSchemeSection(szSection, nIndex);
    DeleteProfileSection(store, szSection);
    return 1;
}

int CSchemeEx::DeletePwrScheme(int nIndex, const wchar_t* /*szUser*/) {
    // The list is compacted under the lock, so that no concurrent add or delete of the same user
    // loses its entry.
    CEngineLock lock;
    if (!DeletePwrScheme(nIndex))
        return 0;
    CPavlibProfile list;
    if (m_szUserSid[0] == L'\0' || !OpenUserSchemeList(list))
        return 1;
    int nCount = list.GetInt(m_szUserSid, L"Number", 0);
    int nFound = -1;
    for (int i = 0; i < nCount && nFound < 0; i++) {
        wchar_t szKey[LIST_KEY_CHARS];
        FormatListKey(szKey, L"Scheme", i);
        if (list.GetInt(m_szUserSid, szKey, 0) == nIndex)
            nFound = i;
    }
    if (nFound < 0)
        return 1;
    for (int j = nFound; j < nCount - 1; j++) {
        wchar_t szFrom[LIST_KEY_CHARS];
        wchar_t szTo[LIST_KEY_CHARS];
        FormatListKey(szFrom, L"Scheme", j + 1);
        FormatListKey(szTo, L"Scheme", j);
        list.PutInt(m_szUserSid, szTo, list.GetInt(m_szUserSid, szFrom, 0));
        wchar_t szName[LIST_TEXT_CAPACITY + 1] = {};
        FormatListKey(szFrom, L"SchemeName", j + 1);
        FormatListKey(szTo, L"SchemeName", j);
        list.GetString(m_szUserSid, szFrom, L"", szName, LIST_TEXT_CAPACITY);
        list.PutString(m_szUserSid, szTo, szName);
    }
    list.PutInt(m_szUserSid, L"Number", nCount - 1);
    return 1;
}
