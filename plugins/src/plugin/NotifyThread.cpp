// The notify thread: the scheme service signals "ApplySchemeEvent" when it has applied a scheme,
// and the thread reports the scheme's id to the framework as "SCHEME_APPLIED".

#include "PluginEntry.h"
#include "PluginHelper.h"
#include "PluginTrace.h"
#include "platform/registry.h"

namespace {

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
    // MX_Uninitialize ends the thread through the stop event, without touching the named event,
    // which other processes share; the thread sleeps until one of the two is set.
    const platform::HANDLE hWaitFor[2] = {hEvent, pHelper->m_hStopEvent};
    for (;;) {
        platform::DWORD dwWait =
            platform::WaitForMultipleObjects(2, hWaitFor, platform::FALSE, platform::INFINITE);
        if (pHelper->m_nStopNotify != 0)
            break;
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
