// The plugin singleton and the five entry points the service host calls.

#include "PluginHelper.h"

#include <cstring>

#include "PluginEntry.h"
#include "PluginTrace.h"
#include "platform/handles.h"

namespace {

const char s_szModuleId[] = "Tavrin Power Manager";
const char s_szDescription[] = "Tavrin Power Management Library";
const wchar_t s_szApplyEventName[] = L"ApplySchemeEvent";

}  // namespace

CPluginHelper::CPluginHelper()
    : m_pHost(nullptr),
      m_hNotifyThread(nullptr),
      m_hApplyEvent(nullptr),
      m_hStopEvent(nullptr),
      m_nStopNotify(0) {
    std::memset(m_UserInfo, 0, sizeof(m_UserInfo));
    platform::InitializeCriticalSection(&m_csUserInfo);
}

CPluginHelper* CPluginHelper::Instance() {
    static CPluginHelper s_Helper;
    return &s_Helper;
}

void CPluginHelper::CloseHandles() {
    if (m_hNotifyThread != nullptr) {
        platform::CloseHandle(m_hNotifyThread);
        m_hNotifyThread = nullptr;
    }
    if (m_hApplyEvent != nullptr) {
        platform::CloseHandle(m_hApplyEvent);
        m_hApplyEvent = nullptr;
    }
    if (m_hStopEvent != nullptr) {
        platform::CloseHandle(m_hStopEvent);
        m_hStopEvent = nullptr;
    }
}

void CPluginHelper::StopNotifyThread() {
    m_nStopNotify = 1;
    // The thread wakes on the stop event. It must have ended before the library can go, so there
    // is no time-out here.
    if (m_hStopEvent != nullptr)
        platform::SetEvent(m_hStopEvent);
    if (m_hNotifyThread != nullptr)
        platform::WaitForSingleObject(m_hNotifyThread, platform::INFINITE);
}

void CPluginHelper::SendEvent(const char* szEventName, int nValue) {
    if (m_pHost == nullptr || m_pHost->eventCallback == nullptr)
        return;
    m_pHost->eventCallback(s_szModuleId, szEventName, &nValue, sizeof(nValue));
}

extern "C" {

const char* MX_GetModuleId(void) {
    return s_szModuleId;
}

const char* MX_GetDescription(void) {
    return s_szDescription;
}

int MX_Initialize(MirelHost* pHost) {
    CPluginHelper* pHelper = CPluginHelper::Instance();
    pHelper->m_pHost = pHost;
    pHelper->m_nStopNotify = 0;

    // Manual reset, not signalled; an event the scheme service has made already is opened.
    pHelper->m_hApplyEvent =
        platform::CreateEventW(nullptr, platform::TRUE, platform::FALSE, s_szApplyEventName);
    if (pHelper->m_hApplyEvent == nullptr) {
        pHelper->CloseHandles();
        return MIREL_OPERATION_FAIL;
    }
    pHelper->m_hStopEvent =
        platform::CreateEventW(nullptr, platform::TRUE, platform::FALSE, nullptr);
    if (pHelper->m_hStopEvent == nullptr) {
        pHelper->CloseHandles();
        return MIREL_OPERATION_FAIL;
    }
    pHelper->m_hNotifyThread =
        platform::CreateThread(nullptr, 0, PMNotifyHandler, nullptr, 0, nullptr);
    if (pHelper->m_hNotifyThread == nullptr) {
        pHelper->CloseHandles();
        return MIREL_OPERATION_FAIL;
    }
    PluginTrace(L"Create Event APPLY_SCHEME_EVENT");
    return MIREL_OPERATION_SUCCESS;
}

int MX_Uninitialize(void) {
    CPluginHelper* pHelper = CPluginHelper::Instance();
    pHelper->StopNotifyThread();
    pHelper->CloseHandles();
    return MIREL_OPERATION_SUCCESS;
}

int MX_HandleRequest(MirelRequest* pRequest) {
    // Every handler writes through resultLen; a host that passes none gets a failure, not a crash.
    if (pRequest == nullptr || pRequest->resultLen == nullptr)
        return MIREL_OPERATION_FAIL;
    return DispatchRequest(CPluginHelper::Instance(), pRequest);
}

}  // extern "C"
