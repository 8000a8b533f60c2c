// CDummyDlg: the tray application's hidden main window, titled "Pavrel Dummy" so that a second
// instance and the framework's loss report find it. It owns the notification-area icon with its
// cursor watcher and the tray menu, runs the hover and click timers, opens the single-instance
// dialogs, switches the scheme chosen in the menu, does the per-user start, and runs the
// power-status poll thread until the program ends.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "PavraScheme.h"
#include "PavraTray.h"
#include "TrayMenu.h"
#include "platform/ui/dialog.h"

// A menu command that does nothing (the other tray menu commands are the menu's own).
constexpr platform::UINT ID_TRAY_NOTHING = 0x8006;

// The timers of the window: the hover notice after a second, the menu after a single click.
constexpr platform::UINT_PTR TIMER_HOVER = 1;
constexpr platform::UINT_PTR TIMER_CLICK = 4;

class CDummyDlg : public platform::ui::Dialog {
  public:
    // Resets the power-status globals and starts the cursor watcher.
    CDummyDlg();
    // Stops the poll thread (if StopPollThread has not), then removes the menu, the watcher and
    // the icon, in this order.
    ~CDummyDlg() override;

    // The per-user start: 1 on completion, 0 when the scheme list was not read.
    int InitCfgFile();
    // One built-in scheme (type 0 class, 1 maximum, 2 e-reader): the new scheme's id, or -1
    // when it could not be made.
    int CreateDefaultScheme(int nType);
    // The first run: the user's own schemes cleared (with bClear), the flags and the automatic
    // start set, and each built-in scheme that listed does not hold already made.
    void RunFirstRun(const std::vector<PWRDESP>& listed, bool bClear);
    // How many of the listed schemes the profile shows; entries it cannot read are repaired and
    // counted as shown.
    int CountShownSchemes(const std::vector<PWRDESP>& list);
    // Whether the scheme is shown in the user's scheme profile.
    int GetSchemeIfShow(int nId);
    int DetectWirelessDevices();
    int LoadDeviceItemList();
    // The icon, the first refresh and the poll thread.
    void InitBatteryAgent();
    // Tells the poll thread to stop (also in the middle of its pause), answers what it waits for
    // on this thread, and joins it.
    void StopPollThread();

    // 1 when the whole menu was built, 0 when it stopped after the battery item.
    int BuildTrayMenu();
    void OpenSchemeMainDialog();
    void OpenBatteryStatusDialog();

    platform::BOOL DestroyWindow() override;
    platform::BOOL OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

    // Whether a stop was asked of the poll thread; it then touches the window no more.
    bool PollStopping() const { return m_bStopPoll.load(); }

    CTray m_tray;
    std::atomic<int> m_nTrayIconId{TRAY_ICON_MIDDLE};
    int m_nClickState = 0;
    CMsgTrayPos m_trayPos;
    CCustomMenu m_menu;
    int m_bHoverTimer = 0;

  protected:
    void OnTimer(platform::UINT_PTR nIDEvent) override;
    void OnEndSession(platform::BOOL bEnding) override;
    platform::BOOL OnQueryEndSession() override;

  private:
    platform::LRESULT OnTrayNotify(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnDummyRequest(platform::WPARAM wParam, platform::LPARAM lParam);
    // The menu at the cursor, as a right click shows it.
    void ShowTrayMenu();
    void PollLoop(platform::DWORD dwFirstPauseMs);

    std::thread m_pollThread;
    std::atomic<bool> m_bStopPoll{false};
    // Manual-reset, set by StopPollThread: the poll thread waits its pause on it, so that an idle
    // tray wakes once a pause and a stop ends the pause at once.
    platform::HANDLE m_hStopPollEvent = nullptr;
    // The menu is open: a second build would destroy the menu that is being shown.
    bool m_bMenuOpen = false;
};

// The one hidden window, made at start-up and deleted at exit; the poll thread reaches it here.
extern std::atomic<CDummyDlg*> g_pDummyDlg;

// The warning of a lost or unreachable service (title 112, text 484), modally.
void ShowServiceWarning();
