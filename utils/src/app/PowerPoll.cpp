// The power-status poll: the thread, the refresh of the power-status globals with the power-source
// change, and the icon that follows them.

#include "Balloon2Dlg.h"
#include "DeviceShowDlg.h"
#include "DummyDlg.h"
#include "PavraGlobals.h"
#include "PavraScheme.h"
#include "PavraUi.h"
#include "PavraUtils.h"
#include "mirel/pm.h"
#include "platform/handles.h"
#include "platform/sync.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_functions.h"

namespace {

constexpr int kPowerMains = 1;
constexpr int kPowerBattery = 2;
constexpr int kPowerCharging = 4;

// The pause between two polls.
constexpr platform::DWORD kPollPauseMs = 10000;

// The first showing of the device dialog keeps its mutex open until the program ends, so that
// every later showing first closes a device dialog that is still open.
platform::HANDLE g_hDeviceDlgMutex = nullptr;

platform::HICON LoadTrayIcon(int nId) {
    if (nId == 0)
        return nullptr;
    return platform::LoadIconW(nullptr,
                               platform::MAKEINTRESOURCEW(static_cast<platform::UINT>(nId)));
}

}  // namespace

int TrayIconIdFor(int nPowerStatus, int nBatteryPercent) {
    switch (nPowerStatus) {
        case kPowerMains:
            return TRAY_ICON_MAINS;
        case kPowerCharging:
            return TRAY_ICON_CHARGING;
        case kPowerBattery:
            if (nBatteryPercent < 30)
                return TRAY_ICON_LOW;
            return nBatteryPercent < 60 ? TRAY_ICON_MIDDLE : TRAY_ICON_HIGH;
        default:
            return TRAY_ICON_UNKNOWN;
    }
}

bool IsPowerSourceChange(int nOld, int nNew) {
    if (nOld == kPowerBattery)
        return nNew != kPowerBattery;
    return nNew == kPowerBattery || nOld == 0;
}

int RefreshPowerStatus() {
    const int nOld = g_nPowerStatus.load();
    int nCount = 0;
    int nStatus = 0;
    int nPercent = -1;
    int nSeconds = -1;
    if (g_bMirelInit)
        Mirel_GetBatteryCount(&nCount);
    if (g_bMirelInit) {
        PM_Power_Info_Data info = {0, -1, -1};
        Mirel_GetPowerStatus(&info);
        nStatus = info.state;
        nPercent = info.percent;
        nSeconds = info.seconds;
    }
    // Published together, so that a scheme switch or the menu never sees a half-done poll.
    g_nBatteryCount = nCount;
    g_nBatteryPercent = nPercent;
    g_nBatteryTime = nSeconds;
    g_nPowerStatus = nStatus;

    if (nStatus == kPowerBattery)
        RemoveSystemBatteryIcon();
    if (!IsPowerSourceChange(nOld, nStatus) || GetDevShowFlag() != 1)
        return 1;

    int nActive = 0;
    if (g_bMirelInit)
        Mirel_GetActivePwrScheme(&nActive);
    int bAC = 0;
    if (nStatus == kPowerBattery) {
        bAC = 0;
    } else if (nStatus == kPowerMains || nStatus == kPowerCharging) {
        bAC = 1;
    } else {
        WriteDebugLog(L"Wrong Power Status during Scheme Switch\n");
        return 0;
    }
    if (RefreshDeviceStates(nActive, bAC) == 0)
        return 1;

    platform::HANDLE hMutex = platform::CreateMutexW(nullptr, platform::FALSE, L"PavraDeviceDlg");
    if (hMutex != nullptr && platform::GetLastError() == platform::ERROR_ALREADY_EXISTS) {
        WriteDebugLog(L"Already exit Pavra device dialog.\n");
        const std::wstring sTitle = LoadResString(483);
        platform::HWND hOpen = platform::FindWindowW(nullptr, sTitle.c_str());
        if (hOpen != nullptr)
            platform::SendMessageW(hOpen, platform::WM_CLOSE, 0, 0);
        platform::CloseHandle(hMutex);
    } else if (hMutex != nullptr) {
        g_hDeviceDlgMutex = hMutex;
    }
    platform::HANDLE hShowing = platform::CreateMutexW(nullptr, platform::FALSE, L"PavraDeviceDlg");
    if (hShowing != nullptr) {
        CDeviceShowDlg dlg;
        dlg.ShowDeviceDialog(nActive, bAC);
        platform::CloseHandle(hShowing);
        if (g_bMirelInit)
            Mirel_SetActivePwrScheme(nActive);
    }
    return 1;
}

int UpdateTrayIcon(CDummyDlg* pDlg) {
    const int nId = TrayIconIdFor(g_nPowerStatus.load(), g_nBatteryPercent.load());
    if (nId != pDlg->m_nTrayIconId.load()) {
        pDlg->m_nTrayIconId = nId;
        pDlg->m_tray.SetIcon(LoadTrayIcon(nId));
    }
    g_Balloon.m_nPowerStatus = g_nPowerStatus.load();
    g_Balloon.m_nPercent = g_nBatteryPercent.load();
    g_Balloon.m_nSeconds = g_nBatteryTime.load();
    g_Balloon.m_nBatteryCount = g_nBatteryCount.load();
    return 1;
}

void CDummyDlg::InitBatteryAgent() {
    m_tray.m_nid.uID = TRAY_ICON_ID;
    m_tray.m_nid.hWnd = GetSafeHwnd();
    m_tray.m_nid.uCallbackMessage = WM_TRAY_NOTIFY;
    RefreshPowerStatus();
    UpdateTrayIcon(this);
    m_bStopPoll = false;
    // Without its stop event the thread could not be stopped at exit: no polling then, as when
    // the thread does not start.
    m_hStopPollEvent = platform::CreateEventW(nullptr, platform::TRUE, platform::FALSE, nullptr);
    if (m_hStopPollEvent != nullptr) {
        // The first pause is scaled here, where the machine is open already: the poll thread then
        // opens its own connection to the machine only at its first poll, after the icon shows.
        const platform::DWORD dwFirstPauseMs = platform::ScaleSystemWait(kPollPauseMs);
        try {
            m_pollThread = std::thread([this, dwFirstPauseMs] { PollLoop(dwFirstPauseMs); });
        } catch (const std::system_error&) {
        }
    }
    if (!m_pollThread.joinable()) {
        WriteDebugLog(
            L"CDummyDlg::InitBatteryAgent failed to start the thread "
            L"RefreshPowerStatusParameter");
    }
    m_tray.SetIcon(LoadTrayIcon(m_nTrayIconId.load()));
    m_trayPos.m_hWnd = GetSafeHwnd();
    m_trayPos.m_uID = TRAY_ICON_ID;
    m_trayPos.m_uMsg = WM_TRAY_NOTIFY;
}

// The poll thread: every 10 seconds a refresh and the icon, until it is told to stop. It waits
// the pause on the stop event, so it wakes only for a poll or a stop. It reaches the window only
// while no stop was asked, and the window is deleted only after the thread has been joined.
void CDummyDlg::PollLoop(platform::DWORD dwFirstPauseMs) {
    // The pause follows the machine's scale of system waits, as a sleep would.
    platform::DWORD dwPauseMs = dwFirstPauseMs;
    while (platform::WaitForSingleObject(m_hStopPollEvent, dwPauseMs) == platform::WAIT_TIMEOUT) {
        if (m_bStopPoll.load())
            return;
        RefreshPowerStatus();
        if (m_bStopPoll.load())
            return;
        UpdateTrayIcon(this);
        dwPauseMs = platform::ScaleSystemWait(kPollPauseMs);
    }
}

void CDummyDlg::StopPollThread() {
    m_bStopPoll = true;
    if (m_hStopPollEvent != nullptr)
        platform::SetEvent(m_hStopPollEvent);
    if (m_pollThread.joinable()) {
        // The thread may be waiting for this thread (the icon, the device dialog): it is answered
        // at once, and every later call of it fails, so the join cannot wait for ever.
        const std::thread::id id = m_pollThread.get_id();
        platform::ui::RefuseRequestsFrom(id);
        m_pollThread.join();
        platform::ui::AcceptRequestsFrom(id);
    }
    if (m_hStopPollEvent != nullptr) {
        platform::CloseHandle(m_hStopPollEvent);
        m_hStopPollEvent = nullptr;
    }
}
