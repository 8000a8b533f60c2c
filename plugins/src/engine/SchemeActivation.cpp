// CSchemeEx: reading and setting the active scheme, and the apply command to the scheme service.

#include "EngineSupport.h"
#include "SchemeEx.h"
#include "WriteWatch.h"
#include "platform/power.h"
#include "platform/system.h"

namespace {

// The apply command waits this long for the scheme service unless configured otherwise.
const int APPLY_TIMEOUT_DEFAULT_MS = 1000;

// The power sources in the order the processor limits are refreshed.
const int s_nSources[] = {1, 0};

}  // namespace

int CSchemeEx::GetActivePwrScheme(int /*nUnused*/) {
    if (!m_bVista) {
        platform::UINT uActive = 0;
        if (!platform::GetActivePwrScheme(&uActive))
            return -1;
        return static_cast<int>(uActive);
    }

    PFN_PowerGetActiveScheme pfnGetActive = GetVistaPowerFunctions().pfnPowerGetActiveScheme;
    if (pfnGetActive == nullptr)
        return -1;
    platform::GUID* pActive = nullptr;
    if (pfnGetActive(nullptr, &pActive) != platform::ERROR_SUCCESS || pActive == nullptr) {
        if (pActive != nullptr)
            platform::LocalFree(pActive);
        return -1;
    }

    int nIndex = SlotForGuid(pActive);
    platform::LocalFree(pActive);
    return nIndex;
}

int CSchemeEx::ActivateVistaScheme(int nIndex, int* pnPrevious) {
    PFN_PowerSetActiveScheme pfnSetActive = GetVistaPowerFunctions().pfnPowerSetActiveScheme;
    platform::GUID guid = {};
    if (pfnSetActive == nullptr || !SchemeIndexToGuid(nIndex, &guid))
        return 0;
    *pnPrevious = GetActivePwrScheme(0);
    // Windows keeps the processor limits per scheme; the scheme's own copies are written back
    // before it becomes active, unless the scheme runs without adaptive throttling.
    for (int bAC : s_nSources) {
        int nAdaptive = GetPwrVariable(nIndex, bAC, L"CpuAdaptive");
        int nMax = GetPwrVariable(nIndex, bAC, L"CpuSpeedMax");
        int nMin = GetPwrVariable(nIndex, bAC, L"CpuSpeedMin");
        if (nAdaptive != 0) {
            SetPwrVariable(nIndex, bAC, L"CpuSpeedMax", nMax);
            SetPwrVariable(nIndex, bAC, L"CpuSpeedMin", nMin);
        }
    }
    return pfnSetActive(nullptr, &guid) == platform::ERROR_SUCCESS ? 1 : 0;
}

int CSchemeEx::SlotForGuid(const platform::GUID* pGuid) {
    int bSearched = 0;
    int nIndex = FindGuidSlot(pGuid, &bSearched);
    if (nIndex >= 0 || !bSearched)
        return nIndex;
    // Appending is a read-modify-write of SchemeMaxIndex. Under the lock the store is searched
    // again, so that two requests never give one Windows scheme two slots.
    CEngineLock lock;
    nIndex = FindGuidSlot(pGuid, &bSearched);
    if (nIndex >= 0 || !bSearched)
        return nIndex;
    CPavlibProfile store;
    platform::GUID guid = *pGuid;
    wchar_t szText[platform::MAX_PATH] = {};
    platform::DWORD dwCapacity = platform::MAX_PATH;
    if (!OpenSchemeStore(store, ENGINE_GUID_NAME_CAPACITY) ||
        !GuidIntoString(&guid, szText, &dwCapacity))
        return -1;
    int nNext = store.GetInt(L"Schemes", L"SchemeMaxIndex", -1);
    wchar_t szSection[platform::MAX_PATH];
    FormatSchemeSection(szSection, nNext);
    if (nNext < 0 || !store.PutString(szSection, L"GUID", szText))
        return -1;
    store.PutInt(L"Schemes", L"SchemeMaxIndex", nNext + 1);
    return nNext;
}

int CSchemeEx::FinishActivation(int nIndex, int nPrevious, int bLogCurrent) {
    CPavlibProfile store;
    if (OpenSchemeStore(store)) {
        // The lock keeps the line that is read back the one this request wrote.
        CEngineLock lock;
        store.PutInt(L"PavlibCfg", L"CurrentScheme", nIndex);
        if (bLogCurrent)
            DBGOUT(L"get current scheme in set avtive is %d",
                   store.GetInt(L"PavlibCfg", L"CurrentScheme", -1));
    }

    int nTimeout = ReadMainConfigInt(L"PavlibDevMgr", L"TimeoutMS", APPLY_TIMEOUT_DEFAULT_MS);
    // The host configuration folder; GetHomePath logs a failed folder lookup, and the service
    // then gets an empty path.
    wchar_t szFolder[platform::MAX_PATH] = {};
    CPavlibProfile home;
    if (home.GetHomePath(szFolder, platform::MAX_PATH) == nullptr)
        szFolder[0] = L'\0';
    if (ServiceCall(IPB_COMMAND_APPLY_SCHEME, szFolder, static_cast<platform::DWORD>(nIndex),
                    nullptr, static_cast<platform::DWORD>(nTimeout)) != 0)
        return -1;
    return nPrevious;
}

int CSchemeEx::SetActivePwrScheme(int nIndex) {
    int nPrevious = -1;
    if (m_bVista) {
        if (!ActivateVistaScheme(nIndex, &nPrevious))
            return -1;
        return FinishActivation(nIndex, nPrevious, 1);
    }
    if (nIndex < 0) {
        DBGOUT(L"SetActivePwrScheme %d failed at nIndex<0", nIndex);
        return -1;
    }
    if (!FindPwrScheme(nIndex)) {
        DBGOUT(L"SetActivePwrScheme %d failed at can't find scheme", nIndex);
        return -1;
    }
    nPrevious = GetActivePwrScheme(0);
    if (!platform::SetActivePwrScheme(static_cast<platform::UINT>(nIndex), nullptr, nullptr)) {
        DBGOUT(L"SetActivePwrScheme %d failed at %d", nIndex, platform::GetLastError());
        return -1;
    }
    return FinishActivation(nIndex, nPrevious, 1);
}

int CSchemeEx::SetActivePwrScheme(int nIndex, const wchar_t* /*szUser*/) {
    // An apply that could not record itself for the user is refused before anything changes.
    CPavlibProfile record;
    if (m_szUserSid[0] != L'\0' && OpenUserSchemeList(record) && !FileTakesWrites(record)) {
        DBGOUT(L"SetActivePwrScheme %d: the user scheme list cannot be written (%d)", nIndex,
               platform::GetLastError());
        return -1;
    }
    SetGolbalPwrPolicyFromCurrentUser(nIndex);

    int nPrevious = -1;
    if (m_bVista) {
        // A user switches schemes on Vista the same way as the one-argument form does.
        if (!ActivateVistaScheme(nIndex, &nPrevious))
            return -1;
    } else {
        if (nIndex < 0) {
            DBGOUT(L"SetActivePwrScheme %d failed at nIndex<0 ", nIndex);
            return -1;
        }
        if (!FindPwrScheme(nIndex))
            return -1;
        nPrevious = GetActivePwrScheme(0);
        if (!platform::SetActivePwrScheme(static_cast<platform::UINT>(nIndex), nullptr, nullptr)) {
            DBGOUT(L"SetActivePwrScheme %d failed at %d ", nIndex, platform::GetLastError());
            return -1;
        }
    }

    // Without the caller's SID there is no section of his to record the scheme in. A record that
    // could not be written fails the apply, which the service still carries out, as it does
    // when the files cannot be opened at all.
    CWriteWatch watch;
    CPavlibProfile list;
    if (m_szUserSid[0] != L'\0' && OpenUserSchemeList(list))
        list.PutInt(m_szUserSid, L"ActiveSchemeID", nIndex);
    int nResult = FinishActivation(nIndex, nPrevious, 0);
    if (watch.Failed()) {
        DBGOUT(L"SetActivePwrScheme %d: recording the scheme failed with %d", nIndex,
               platform::GetLastError());
        return -1;
    }
    return nResult;
}
