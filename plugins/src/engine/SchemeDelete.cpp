// CSchemeEx: deleting a scheme from Windows and the store, and from the caller's scheme list.

#include "EngineSupport.h"
#include "SchemeEx.h"
#include "SchemeListSupport.h"
#include "platform/power.h"

namespace {

// XP's own policies 0 to 5 are never deleted.
const unsigned int XP_LAST_WINDOWS_POLICY = 5;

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
            IsVistaWindowsScheme(guid))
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
    // The list is rewritten under the lock, so that no concurrent add or delete of the same user
    // loses its entry.
    CEngineLock lock;
    CPavlibProfile list;
    int bListed = m_szUserSid[0] != L'\0' && OpenUserSchemeList(list);
    // A list that cannot be written would name the scheme after it is gone: such a delete is
    // refused before anything changes.
    if (bListed && !FileTakesWrites(list)) {
        DBGOUT(L"delete schemeID=%d: the user scheme list cannot be written (%d)", nIndex,
               platform::GetLastError());
        return 0;
    }
    // What an earlier change cut short is mended whether or not this delete succeeds.
    if (bListed)
        RepairUserList(list);
    if (!DeletePwrScheme(nIndex))
        return 0;
    // The scheme is gone now, so the repair drops its entry; one cut short here leaves an entry
    // that the next read of the list drops.
    if (bListed)
        RepairUserList(list);
    return 1;
}
