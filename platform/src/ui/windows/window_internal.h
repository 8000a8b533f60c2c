// What the layer's parts share about windows: creation, destruction, geometry and the link between
// a window and its object.
#pragma once

#include <QPoint>
#include <string>
#include <string_view>

#include "platform/ui/types.h"
#include "platform/ui/window.h"
#include "window_table.h"

namespace platform::ui {

class WindowAccess {
  public:
    static void Attach(Window& window, HWND hwnd, bool owns) {
        window.m_hWnd = hwnd;
        window.m_ownsWindow = owns;
    }
    static void Detach(Window& window) {
        window.m_hWnd = nullptr;
        window.m_ownsWindow = false;
    }
};

namespace detail {

struct CreateParams {
    DWORD exStyle = 0;
    std::wstring className;
    std::wstring text;
    DWORD style = 0;
    RECT rect;  // the window rectangle
    HWND parent = nullptr;
    UINT id = 0;
    void* param = nullptr;
    Window* object = nullptr;  // attached before WM_CREATE
    bool ownedByObject = false;
    HFONT font = nullptr;  // given to the window before WM_CREATE
    bool sendCreate = true;
};

WindowKind KindOfClass(std::wstring_view className, DWORD style);

// User-interface thread. Null with the last error set on failure.
HWND CreateWindowInternal(const CreateParams& params);
bool DestroyWindowInternal(HWND hwnd);
// The window's widget went away without DestroyWindow (the toolkit deleted it).
void WidgetGone(HWND hwnd);

struct Insets {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
// The frame around a top-level window's client area, as Windows draws it for the styles.
Insets FrameInsets(DWORD style, DWORD exStyle, bool child);

RECT WindowRectOf(const RecordPtr& record);
void SetWindowRectOf(const RecordPtr& record, const RECT& rect);
void ApplyWindowFlags(const RecordPtr& record);
BOOL ShowWindowOf(const RecordPtr& record, int command);
// Brings a top-level widget to the front where the platform can (the offscreen one cannot).
void RaiseWidget(QWidget* widget);
// The toolkit disables the windows a widget owns together with it; Windows does not. Gives
// back the enabled state to each owned window that was not disabled in its own right.
void KeepOwnedWindowsEnabled(QWidget* owner);

// A top-level window of this process by class and title (null: any), compared without regard to
// case; null when there is none.
HWND FindLocalTopLevel(const wchar_t* className, const wchar_t* windowName);

// What the user-interface thread saw of the cursor in a mouse event (screen coordinates), for the
// position that other threads read.
void NoteCursorPosition(QPoint global);

// The current message of the thread's innermost window procedure, or null.
const MSG* CurrentMessage();

// Runs f on the user-interface thread and returns its result; fallback when that is impossible.
template <class T, class F>
T OnUi(F&& f, T fallback);

}  // namespace detail
}  // namespace platform::ui

#include "message_queue.h"

namespace platform::ui::detail {

template <class T, class F>
T OnUi(F&& f, T fallback) {
    MessageQueue& queue = MessageQueue::Get();
    if (queue.IsUiThread()) {
        return f();
    }
    T result = fallback;
    DWORD error = 0;
    const bool ran = queue.RunOnUi([&] {
        SetLastError(0);
        result = f();
        error = GetLastError();
    });
    if (!ran) {
        SetLastError(1444);  // ERROR_INVALID_THREAD_ID: there is no user-interface thread
        return fallback;
    }
    // The last error is per thread: the caller gets the one the work left.
    if (error != 0) {
        SetLastError(error);
    }
    return result;
}

}  // namespace platform::ui::detail
