// The hidden main window: its messages, timers, tray menu, single-instance dialogs and the scheme
// switch of the menu.

#include "DummyDlg.h"

#include "Balloon2Dlg.h"
#include "DeviceShowDlg.h"
#include "MessageDlgs.h"
#include "PavraGlobals.h"
#include "PavraScheme.h"
#include "PavraUi.h"
#include "PavraUtils.h"
#include "TrayDialogs.h"
#include "mirel/pm.h"
#include "platform/format.h"
#include "platform/handles.h"
#include "platform/sync.h"
#include "platform/ui/drawing.h"
#include "platform/ui/system.h"
#include "platform/ui/window_functions.h"

// The hidden window from its creation in InitInstance until ExitInstance deletes it; null before
// and after.
std::atomic<CDummyDlg*> g_pDummyDlg{nullptr};

namespace {

// These are the power states RefreshPowerStatus stores in g_nPowerStatus. A status of 0 (no
// reading yet), or any other value, matches none of them, so OnCommand then switches nothing.
constexpr int kPowerMains = 1;
constexpr int kPowerBattery = 2;
constexpr int kPowerCharging = 4;

}  // namespace

// Shown when the connection to the service cannot be made at start or is lost while running; both
// callers end the program after it.
void ShowServiceWarning() {
    ShowWarning(484, 300, 180);
}

CDummyDlg::CDummyDlg() : platform::ui::Dialog(129) {
    // The power globals hold their no-reading values (-1 for percent and time, 0 for status and
    // count) until the first poll in InitBatteryAgent fills them.
    g_nBatteryPercent = -1;
    g_nBatteryTime = -1;
    g_nPowerStatus = 0;
    g_nBatteryCount = 0;
    OnMessage(WM_TRAY_NOTIFY,
              [this](platform::WPARAM w, platform::LPARAM l) { return OnTrayNotify(w, l); });
    OnMessage(platform::WM_HOTKEY,
              [](platform::WPARAM, platform::LPARAM) -> platform::LRESULT { return 0; });
    OnMessage(WM_DUMMY_REQUEST,
              [this](platform::WPARAM w, platform::LPARAM l) { return OnDummyRequest(w, l); });
    OnCommandId(ID_TRAY_MAIN_DIALOG, [this] { OpenSchemeMainDialog(); });
    OnCommandId(ID_TRAY_BATTERY, [this] { OpenBatteryStatusDialog(); });
    OnCommandId(ID_TRAY_EXIT, [] { platform::PostQuitMessage(0); });
    OnCommandId(ID_TRAY_NOTHING, [] {});
}

CDummyDlg::~CDummyDlg() {
    WriteDebugLog(L"enter CDummyDlg::~CDummyDlg()");
    // The poll thread calls into this object, so it is stopped and joined before any member goes.
    // When ExitInstance has already stopped it, this call finds no thread and no event and does
    // nothing.
    StopPollThread();
    m_menu.DestroyMenu();
}

platform::BOOL CDummyDlg::DestroyWindow() {
    WriteDebugLog(L"enter CDummyDlg::DestroyWindow");
    return platform::ui::Dialog::DestroyWindow();
}

platform::LRESULT CDummyDlg::OnTrayNotify(platform::WPARAM wParam, platform::LPARAM lParam) {
    if (wParam != TRAY_ICON_ID)
        return 0;
    switch (static_cast<platform::UINT>(lParam)) {
        case platform::WM_MOUSEMOVE:
            m_trayPos.OnMouseMove();
            // The hover timer is armed once per stay of the cursor. The flag stays set after the
            // timer fires and is cleared only by WM_MOUSELEAVE, which the cursor watcher posts
            // when the cursor moves off, so the notice shows once per hover.
            if (m_bHoverTimer == 0) {
                SetTimer(TIMER_HOVER, 1000);
                m_bHoverTimer = 1;
            }
            break;
        case platform::WM_LBUTTONUP:
            KillTimer(TIMER_HOVER);
            // A single click waits 200 ms for a double click before the menu shows. A double click
            // arrives as up, double-click, up: the first up sets state 1 and arms the timer, the
            // double-click kills it and opens the main dialog, and the second up finds state 1 and
            // resets it to 0, so no menu follows.
            if (m_nClickState == 0) {
                m_nClickState = 1;
                SetTimer(TIMER_CLICK, 200);
            } else {
                m_nClickState = 0;
            }
            break;
        case platform::WM_LBUTTONDBLCLK:
            KillTimer(TIMER_HOVER);
            KillTimer(TIMER_CLICK);
            SendMessage(platform::WM_COMMAND, ID_TRAY_MAIN_DIALOG, 0);
            break;
        case platform::WM_RBUTTONUP:
            KillTimer(TIMER_HOVER);
            HideBalloon();
            ShowTrayMenu();
            break;
        case platform::WM_MOUSELEAVE:
            KillTimer(TIMER_HOVER);
            m_bHoverTimer = 0;
            break;
        default:
            break;
    }
    return 0;
}

void CDummyDlg::OnTimer(platform::UINT_PTR nIDEvent) {
    if (nIDEvent == TIMER_HOVER) {
        if (g_Balloon.GetSafeHwnd() != nullptr) {
            g_Balloon.SetBalloonContent(1);
            g_Balloon.m_nFadeAcc = 0;
            g_Balloon.SetTimer(3, 1);
            g_Balloon.ShowWindow(platform::SW_SHOW);
        }
        KillTimer(TIMER_HOVER);
    } else if (nIDEvent == TIMER_CLICK) {
        KillTimer(TIMER_CLICK);
        HideBalloon();
        m_nClickState = 0;
        ShowTrayMenu();
    }
    platform::ui::Dialog::OnTimer(nIDEvent);
}

void CDummyDlg::ShowTrayMenu() {
    // A menu that is open stays the one shown: building again would destroy it under the user.
    if (m_bMenuOpen)
        return;
    platform::POINT pt;
    platform::GetCursorPos(&pt);
    BuildTrayMenu();
    // The window is made foreground so the menu closes on a click elsewhere; the WM_NULL posted
    // once TrackPopupMenu returns completes that usual tray-menu pair.
    SetForegroundWindow();
    m_bMenuOpen = true;
    m_menu.TrackPopupMenu(0, pt.x, pt.y, this);
    m_bMenuOpen = false;
    PostMessage(platform::WM_NULL);
}

int CDummyDlg::BuildTrayMenu() {
    return ::BuildTrayMenu(m_menu);
}

platform::LRESULT CDummyDlg::OnDummyRequest(platform::WPARAM wParam, platform::LPARAM) {
    if (wParam == DUMMY_REQUEST_MAIN_DIALOG) {
        OpenSchemeMainDialog();
    } else if (wParam == DUMMY_REQUEST_MIREL_LOST) {
        // The flag is cleared first so nothing calls the service again; the warning runs modally
        // before the quit is posted.
        g_bMirelInit = 0;
        ShowServiceWarning();
        platform::PostQuitMessage(0);
    }
    return 0;
}

void CDummyDlg::OpenSchemeMainDialog() {
    // The named mutex keeps one main dialog. The dialog runs modally inside this call while the
    // hidden window still gets its messages, so a second request can arrive here while the first
    // dialog is open. The mutex is held until the dialog closes.
    platform::HANDLE hMutex = platform::CreateMutexW(nullptr, platform::FALSE, L"SchemeMainDlg");
    if (platform::GetLastError() == platform::ERROR_ALREADY_EXISTS) {
        WriteDebugLog(L"Already exit main scheme dialog.\n");
        platform::CloseHandle(hMutex);
        // The second request closes its own handle and only brings the open dialog forward with
        // WM_SHOWMAINDLG, once that handle is checked to be a live window.
        platform::HWND hOpen = GetOpenSchemeMainDialog();
        if (hOpen != nullptr && platform::IsWindow(hOpen))
            platform::SendMessageW(hOpen, WM_SHOWMAINDLG, 0, 0);
        return;
    }
    RunSchemeMainDialog(nullptr);
    if (hMutex != nullptr)
        platform::CloseHandle(hMutex);
}

void CDummyDlg::OpenBatteryStatusDialog() {
    platform::HANDLE hMutex = platform::CreateMutexW(nullptr, platform::FALSE, L"BatteryStatusDlg");
    if (platform::GetLastError() == platform::ERROR_ALREADY_EXISTS) {
        WriteDebugLog(L"Already exit Battery Status Dialog.\n");
        platform::CloseHandle(hMutex);
        return;
    }
    RunBatteryStatusDialog(nullptr);
    if (hMutex != nullptr)
        platform::CloseHandle(hMutex);
}

platform::BOOL CDummyDlg::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const auto nCommand = static_cast<platform::UINT>(wParam);
    // Every command ID from ID_TRAY_SCHEME_FIRST up is a scheme switch, its offset taken as the
    // scheme ID: ID_TRAY_SCHEME_FIRST + 3 switches to scheme 3. The first test keeps a WPARAM
    // wider than 32 bits from passing by truncation.
    if (wParam <= 0xFFFFFFFFu && nCommand >= ID_TRAY_SCHEME_FIRST) {
        const int n = static_cast<int>(nCommand - ID_TRAY_SCHEME_FIRST);
        const int nStatus = g_nPowerStatus.load();
        int bAC = -1;
        if (nStatus == kPowerBattery)
            bAC = 0;
        else if (nStatus == kPowerMains || nStatus == kPowerCharging)
            bAC = 1;
        else
            WriteDebugLog(L"Wrong Power Status during Scheme Switch\n");
        if (bAC != -1) {
            // With the device flag at 1, the modal device dialog shows the devices before the
            // switch; otherwise their states are only refreshed.
            if (GetDevShowFlag() == 1) {
                CDeviceShowDlg dlg;
                dlg.ShowDeviceDialog(n, bAC);
            } else {
                RefreshDeviceStates(n, bAC);
            }
            // A lost connection is tried once more here. If it still fails, the switch is skipped
            // and nResult stays -1, but the error read below is the 0 set just before, so no
            // warning shows.
            if (!g_bMirelInit)
                CSchemeEx::Initialize();
            int nResult = -1;
            // A stale error of an earlier call must not read as a refusal of this one.
            platform::SetLastError(0);
            if (g_bMirelInit)
                nResult = Mirel_SetActivePwrScheme(n);
            if (nResult == -1 && platform::GetLastError() == platform::ERROR_ACCESS_DENIED)
                ShowWarning(416, 320, 130);
        }
    }
    return platform::ui::Dialog::OnCommand(wParam, lParam);
}

void CDummyDlg::OnEndSession(platform::BOOL bEnding) {
    WriteDebugLog(L"enter CDummyDlg::OnEndSession = %d", bEnding);
    // Only a session that really ends stops the program, by ending the message loop in
    // InitInstance.
    if (bEnding == platform::TRUE)
        platform::PostQuitMessage(0);
    platform::ui::Dialog::OnEndSession(bEnding);
}

platform::BOOL CDummyDlg::OnQueryEndSession() {
    WriteDebugLog(L"enter CDummyDlg::OnQueryEndSession");
    platform::ui::Dialog::OnQueryEndSession();
    return platform::TRUE;
}
