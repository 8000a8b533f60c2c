// The window functions: creating and finding windows, sending and posting numbered messages, the
// message loop, timers, geometry and state.
//
// Every window of a process belongs to its user-interface thread, the thread that runs
// InitializeUi (ui.h). The functions may be called from any thread: a call from another thread is
// carried out on the user-interface thread while the caller waits, as Windows carries out a call
// on another thread's window. PostMessageW queues from any thread; SendMessageW waits until the
// window's thread has handled the message.
//
// FindWindowW also finds the top-level windows of the account's other processes; PostMessageW,
// SendMessageW and IsWindow then reach those windows over the account's window station (a socket
// per process in the machine's run/ folder, readable only by the account).
#pragma once

#include "platform/ui/messages.h"
#include "platform/ui/types.h"

namespace platform {

// The window class names of the layer's built-in classes. Any other class name makes a plain
// window whose behaviour is the attached window object's (platform/ui/window.h).
inline constexpr wchar_t kDialogClass[] = L"#32770";
inline constexpr wchar_t kStaticClass[] = L"Static";
inline constexpr wchar_t kButtonClass[] = L"Button";
inline constexpr wchar_t kEditClass[] = L"Edit";
inline constexpr wchar_t kComboBoxClass[] = L"ComboBox";
inline constexpr wchar_t kListViewClass[] = L"SysListView32";
inline constexpr wchar_t kTabControlClass[] = L"SysTabControl32";

// Creation. A child (WS_CHILD) needs a parent; a top-level window's parent is its owner, which it
// stays above and is destroyed with. x, y, width and height are the whole window's, frame included,
// in the parent's client coordinates for a child and in screen coordinates otherwise. menuOrId is
// a child's control id. Null with ERROR_INVALID_WINDOW_HANDLE for a bad parent, or
// ERROR_ACCESS_DENIED when there is no user-interface thread.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, UINT_PTR menuOrId,
                     HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsChild(HWND parent, HWND window);

// Messages.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The message loop of the user-interface thread. GetMessageW waits for the next posted message
// and answers 0 for WM_QUIT, -1 on failure (not the user-interface thread). Messages sent by other
// threads and the toolkit's own events are handled while it waits.
BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
// Ends the loop of the calling thread: GetMessageW answers WM_QUIT with this exit code once the
// queue is empty, and every modal loop that runs ends first. Only the user-interface thread has a
// loop; on another thread the call does nothing, as it reaches only that thread's own queue.
void PostQuitMessage(int exitCode);

// Timers by id. A timer posts WM_TIMER (wParam the id) to its window every elapse milliseconds;
// at most one WM_TIMER per timer waits in the queue. Setting an id again restarts that timer.
// With a TIMERPROC, DispatchMessageW calls it in place of the window's procedure.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc);
BOOL KillTimer(HWND window, UINT_PTR id);

// Finding windows. FindWindowW looks for a top-level window by class and title, each compared
// without regard to case, a null argument matching any; this process's windows first, then those
// of the account's other processes.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
HWND GetParent(HWND window);
int GetClassNameW(HWND window, LPWSTR className, int maxCount);
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

// Text.
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR text, int maxCount);
int GetWindowTextLengthW(HWND window);

// Geometry: window rectangles include the frame, client rectangles start at (0, 0).
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL ScreenToClient(HWND window, LPPOINT point);
// A window region (a rounded shape); the window takes the region and deletes it.
int SetWindowRgn(HWND window, HRGN region, BOOL redraw);

// State.
BOOL ShowWindow(HWND window, int command);

constexpr DWORD AW_HOR_POSITIVE = 0x00000001;
constexpr DWORD AW_HOR_NEGATIVE = 0x00000002;
constexpr DWORD AW_VER_POSITIVE = 0x00000004;
constexpr DWORD AW_VER_NEGATIVE = 0x00000008;
constexpr DWORD AW_CENTER = 0x00000010;
constexpr DWORD AW_HIDE = 0x00010000;
constexpr DWORD AW_ACTIVATE = 0x00020000;
constexpr DWORD AW_SLIDE = 0x00040000;
constexpr DWORD AW_BLEND = 0x00080000;
// Shows or hides a top-level window over the given time (scaled as the system's sleeps are),
// fading it with AW_BLEND where the display can make windows translucent; elsewhere the picture
// stays until the window shows or hides at the end (the other kinds show or hide at once).
// Returns when done, as Windows does; the window's posted messages wait meanwhile. A show or hide
// of the window meanwhile (from another thread) ends the fade early: that call decides the state
// and the answer is FALSE. FALSE too when the window is shown already (or hidden already, with
// AW_HIDE).
BOOL AnimateWindow(HWND window, DWORD time, DWORD flags);
BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
HWND SetFocus(HWND window);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND window);

constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_ID = -12;
LONG GetWindowLongW(HWND window, int index);
LONG SetWindowLongW(HWND window, int index, LONG value);

// Mouse.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();

}  // namespace platform
