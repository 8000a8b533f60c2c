// The shell: the notification area (Shell_NotifyIconW) and opening documents (ShellExecuteW).
//
// The notification area keeps every icon the account's programs add, by window and id. On an X11
// desktop with a system tray each icon shows there; the tray's mouse events come back to the
// icon's window as its callback message (wParam the icon id, lParam WM_MOUSEMOVE, WM_LBUTTONDOWN,
// WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP, ...), as Windows' shell sends it.
// Without a tray (or on the offscreen platform) the icons are kept all the same and
// DeliverNotifyIconMouse acts as the shell would.
//
// NIM_DELETE also reaches an icon of another process of the account, by that process's window
// (FindWindowW) and the icon's id.
#pragma once

#include <string>
#include <vector>

#include "platform/guid.h"
#include "platform/ui/types.h"

namespace platform {

constexpr DWORD NIM_ADD = 0x00000000;
constexpr DWORD NIM_MODIFY = 0x00000001;
constexpr DWORD NIM_DELETE = 0x00000002;
constexpr DWORD NIM_SETFOCUS = 0x00000003;
constexpr DWORD NIM_SETVERSION = 0x00000004;

constexpr UINT NIF_MESSAGE = 0x00000001;
constexpr UINT NIF_ICON = 0x00000002;
constexpr UINT NIF_TIP = 0x00000004;
constexpr UINT NIF_STATE = 0x00000008;
constexpr UINT NIF_INFO = 0x00000010;
constexpr UINT NIF_GUID = 0x00000020;

constexpr DWORD NIS_HIDDEN = 0x00000001;
constexpr DWORD NIS_SHAREDICON = 0x00000002;

struct NOTIFYICONDATAW {
    DWORD cbSize = sizeof(NOTIFYICONDATAW);
    HWND hWnd = nullptr;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon = nullptr;
    WCHAR szTip[128] = {};
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    WCHAR szInfo[256] = {};
    union {
        UINT uTimeout = 0;
        UINT uVersion;
    };
    WCHAR szInfoTitle[64] = {};
    DWORD dwInfoFlags = 0;
    GUID guidItem = GUID_NULL;
    HICON hBalloonIcon = nullptr;
};

// Adds, changes or removes an icon. FALSE with the last error: ERROR_INVALID_WINDOW_HANDLE for a
// window that does not exist, ERROR_ALREADY_EXISTS for NIM_ADD of an icon that is there,
// ERROR_NOT_FOUND for NIM_MODIFY or NIM_DELETE of one that is not, ERROR_NOT_SUPPORTED for
// anything but NIM_DELETE on another process's window. Balloon notices (NIF_INFO) are accepted and
// not shown; the program shows its own.
BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);

struct NOTIFYICONIDENTIFIER {
    DWORD cbSize = sizeof(NOTIFYICONIDENTIFIER);
    HWND hWnd = nullptr;
    UINT uID = 0;
    GUID guidItem = GUID_NULL;
};

// The icon's place on the screen; E_FAIL while it shows in no tray.
HRESULT Shell_NotifyIconGetRect(const NOTIFYICONIDENTIFIER* identifier, RECT* rect);

constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_NOASSOC = 31;

// Opens a document (a Windows path on the machine's drive, relative ones taken from directory)
// with the desktop's opener (xdg-open). Answers a value above 32 on success, else SE_ERR_FNF
// (no such file), SE_ERR_PNF (no such folder), SE_ERR_NOASSOC (no opener, or a verb other than
// "open" or null). With the environment variable PAVREL_SHELL_LOG naming a file, the request is
// written to that file as a line "<verb>\t<host path>\t<host directory>\t<show>" and nothing is
// started: tests see what would have been opened.
HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, int show);

}  // namespace platform

namespace platform::ui {

// What the shell does when the user acts on an icon: posts the icon's callback message with the
// mouse message. FALSE when there is no such icon or it has no callback message.
BOOL DeliverNotifyIconMouse(HWND window, UINT id, UINT mouseMessage);

struct NotifyIconInfo {
    HWND window = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;
    HICON icon = nullptr;
    std::wstring tip;
    bool hidden = false;
    // Whether the icon shows in a tray of the desktop now.
    bool inTray = false;
};

// The icons of this process, oldest first.
std::vector<NotifyIconInfo> NotifyIcons();

// The desktop's own battery meter: a window of class "SystemTray_Main" titled "Power Meter" with
// notification icon 1225 (callback message 1041), as the simulated desktop shows it. Created on
// the user-interface thread; the answer is its window, which DestroyWindow removes again.
HWND CreateSystemPowerMeter();

}  // namespace platform::ui
