// The notify thread: the scheme service signals "ApplySchemeEvent" when it has applied a scheme,
// and the thread reports the scheme's id to the framework as "SCHEME_APPLIED".

#include "PluginEntry.h"
#include "PluginHelper.h"
#include "PluginTrace.h"
#include "platform/registry.h"

namespace {

// The event is waited for in slices of this length, so that MX_Uninitialize can end the thread
// without touching the named event, which other processes share.
const platform::DWORD NOTIFY_WAIT_SLICE_MS = 100;

int ReadCurrentSchemeId() {
    int nValue = 0;
    platform::HKEY hKey = nullptr;
    platform::LSTATUS lResult = platform::RegOpenKeyExW(
        platform::HKEY_LOCAL_MACHINE, L"Software\\Tavrin\\Pavra", 0, platform::KEY_READ, &hKey);
    if (lResult != platform::ERROR_SUCCESS) {
        PluginTrace(L"PMNotifyHandler: open key failed %d ", lResult);
        return 0;
    }
    platform::DWORD dwType = 0;
    platform::DWORD cbData = sizeof(nValue);
    lResult = platform::RegQueryValueExW(hKey, L"CurrentPwrSchemeID", nullptr, &dwType,
                                         reinterpret_cast<platform::LPBYTE>(&nValue), &cbData);
    if (lResult != platform::ERROR_SUCCESS) {
        PluginTrace(L"PMNotifyHandler: Query CurrentSchemeID at %d failed", lResult);
        nValue = 0;
    }
    platform::RegCloseKey(hKey);
    return nValue;
}

}  // namespace

platform::DWORD PMNotifyHandler(platform::LPVOID /*pParam*/) {
    PluginTrace(L"enter PMNotifyHandler");
    CPluginHelper* pHelper = CPluginHelper::Instance();
    platform::HANDLE hEvent = pHelper->m_hApplyEvent;
    for (;;) {
        platform::DWORD dwWait = platform::WaitForSingleObject(hEvent, NOTIFY_WAIT_SLICE_MS);
        if (pHelper->m_nStopNotify != 0)
            break;
        if (dwWait == platform::WAIT_TIMEOUT)
            continue;
        if (dwWait != platform::WAIT_OBJECT_0)
            break;
        PluginTrace(L"Wait PM_APPLY_SCHEME and send back event");
        platform::ResetEvent(hEvent);
        int nValue = ReadCurrentSchemeId();
        PluginTrace(L"send event PM_SCHEME_APPLIED back with %d", nValue);
        pHelper->SendEvent(PM_EVENT_SCHEME_APPLIED, nValue);
    }
    PluginTrace(L"return PMNotifyHandler");
    return 0;
}
