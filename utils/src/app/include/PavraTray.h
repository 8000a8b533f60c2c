// The notification-area icon, its cursor watcher and the power-status poll that picks the icon.
//
// The poll runs on a thread of its own every 10 seconds: it reads the battery count and the power
// status from the service into the power-status globals, changes the icon when the power source
// or the battery level calls for another, and on a change of power source offers the device
// dialog and applies the active scheme again. The watcher thread turns the icon's mouse-move
// notifications into one hover and, once the cursor has left, one leave.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/sync.h"
#include "platform/ui/menus.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"

class CDummyDlg;

// The icon's callback message: wParam the icon id TRAY_ICON_ID, lParam the mouse message, or the
// watcher's WM_MOUSEHOVER / WM_MOUSELEAVE.
constexpr platform::UINT WM_TRAY_NOTIFY = platform::WM_USER;
constexpr platform::UINT TRAY_ICON_ID = 1;

// The icon ids: unknown state, mains power, charging, and on battery by level.
constexpr int TRAY_ICON_UNKNOWN = 130;
constexpr int TRAY_ICON_MAINS = 2182;
constexpr int TRAY_ICON_CHARGING = 2184;
constexpr int TRAY_ICON_HIGH = 2185;
constexpr int TRAY_ICON_MIDDLE = 2127;
constexpr int TRAY_ICON_LOW = 2186;

// The notification-area icon of the hidden window; it makes no window of its own.
class CTray : public platform::ui::Window {
  public:
    CTray();
    // Removes the icon.
    ~CTray() override;

    // Adds the icon (no icon shown yet), changes it, or with null removes it. The shell's answer,
    // TRUE when nothing had to be done; a failed call forgets the icon, so that the next one adds
    // it again.
    platform::BOOL SetIcon(platform::HICON hIcon);

    platform::NOTIFYICONDATAW m_nid;
};

// Watches the cursor after a mouse-move notification of the icon: one OnHover at the first
// notification, one OnLeave within 800 ms of the cursor's leaving the place the shell reported.
class CTrayPos {
  public:
    CTrayPos();
    // Stops and joins the watcher thread.
    virtual ~CTrayPos();
    CTrayPos(const CTrayPos&) = delete;
    CTrayPos& operator=(const CTrayPos&) = delete;

    virtual void OnHover() = 0;
    virtual void OnLeave() = 0;

    // User-interface thread: the shell reported the cursor over the icon.
    void OnMouseMove();
    static unsigned TrackThread(void* pParam);

  protected:
    // Stops and joins the thread; a derived class calls it first in its destructor, so that the
    // thread never calls into an object that is going. Idempotent.
    void StopTracking();

    platform::POINT m_pt;
    std::thread m_thread;
    platform::HANDLE m_hStopEvent = nullptr;
    int m_bTracking = 0;
    std::mutex m_cs;
};

// Posts the hover and the leave to a window as (m_uMsg, m_uID, WM_MOUSEHOVER / WM_MOUSELEAVE).
class CMsgTrayPos : public CTrayPos {
  public:
    CMsgTrayPos() = default;
    ~CMsgTrayPos() override;

    void OnHover() override;
    void OnLeave() override;

    // Set once by the hidden window at start-up while the watcher may already run.
    std::atomic<platform::HWND> m_hWnd{nullptr};
    std::atomic<platform::UINT> m_uID{0};
    std::atomic<platform::UINT> m_uMsg{0};

  private:
    void Post(platform::LPARAM lMouse);
};

// The icon for a power status and battery percent.
int TrayIconIdFor(int nPowerStatus, int nBatteryPercent);
// Whether going from power status nOld to nNew changes the power source (a first reading, old 0,
// always does; mains power and charging are one source).
bool IsPowerSourceChange(int nOld, int nNew);

// Reads the battery count and the power status into the power-status globals (all four published
// together at the end, so that no reader sees the reset values) and, on a change of power source,
// offers the device dialog and applies the active scheme again. 1, or 0 when a change found no
// usable power status.
int RefreshPowerStatus();
// Shows the icon for the present power status on the window's tray and copies the status into the
// notice balloon; 1.
int UpdateTrayIcon(CDummyDlg* pDlg);
