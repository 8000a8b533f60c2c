// The window functions of window_functions.h.

#include "platform/ui/window_functions.h"

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cwchar>
#include <thread>

#include "drawing_internal.h"
#include "host.h"
#include "layout_rtl.h"
#include "message_queue.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "procedure.h"
#include "remote_windows.h"
#include "window_internal.h"

namespace platform {
namespace {

using ui::detail::MessageQueue;
using ui::detail::OnUi;
using ui::detail::RecordPtr;
using ui::detail::WindowKind;
using ui::detail::WindowTable;

// PostMessageW compares handles against this value to send a message to every matching top-level
// window of this process instead of one window.
inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xFFFF));

// Looks only among this process's windows, so a remote handle fails here too. A miss sets
// ERROR_INVALID_WINDOW_HANDLE, which lets callers that simply return zero or null still leave a
// meaningful last error.
RecordPtr Local(HWND hwnd) {
    RecordPtr record = WindowTable::Get().FindLocal(hwnd);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return record;
}

// A local window with a widget, on the user-interface thread.
RecordPtr LocalWidget(HWND hwnd) {
    // A record whose widget is null counts as an invalid handle. That is why callers reached
    // through here may dereference record->widget without checking it.
    RecordPtr record = Local(hwnd);
    if (record && record->widget == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return record;
}

// Runs f with the record of a local window on the user-interface thread; fallback when the window
// is none of this process's, or there is no user-interface thread.
template <class T, class F>
T OnLocalWidget(HWND window, T fallback, F&& f) {
    // The lambda captures by reference, which works because OnUi returns only after f has run. The
    // same fallback covers both failures: no user-interface thread, or a handle that LocalWidget
    // rejects. f is never called with a null record.
    return OnUi<T>(
        [&]() -> T {
            RecordPtr record = LocalWidget(window);
            return record ? f(record) : fallback;
        },
        fallback);
}

// Only live, local, top-level windows qualify; a null filter matches anything. Both strings are
// read under the table's lock. For example, Matches(record, nullptr, L"main") accepts a top-level
// window titled "Main" of any class.
bool Matches(const RecordPtr& record, const wchar_t* className, const wchar_t* windowName) {
    if (record->kind == WindowKind::Remote || record->IsChild() || record->destroying) {
        return false;
    }
    return WindowTable::Get().Locked([&] {
        return (className == nullptr || EqualsNoCase(record->className, className)) &&
               (windowName == nullptr || EqualsNoCase(record->text, windowName));
    });
}

}  // namespace

// Width and height become the right and bottom edges: x=10 and width=100 give left 10 and right
// 110. Null names become empty strings, the instance handle is ignored, and menuOrId is truncated
// to a UINT id. If there is no user-interface thread, the result is null with last error 1444.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, UINT_PTR menuOrId, HINSTANCE,
                     void* param) {
    ui::detail::CreateParams params;
    params.exStyle = exStyle;
    params.className = className != nullptr ? className : L"";
    params.text = windowName != nullptr ? windowName : L"";
    params.style = style;
    params.rect = RECT{x, y, x + width, y + height};
    params.parent = parent;
    params.id = static_cast<UINT>(menuOrId);
    params.param = param;
    return OnUi<HWND>([&] { return ui::detail::CreateWindowInternal(params); }, nullptr);
}

// Destruction always runs on the user-interface thread; FALSE when that thread is absent.
BOOL DestroyWindow(HWND window) {
    return OnUi<BOOL>([&] { return ui::detail::DestroyWindowInternal(window) ? TRUE : FALSE; },
                      FALSE);
}

// Runs on the caller's thread. Remote windows are asked through RemoteIsWindow. A local window
// already in destruction reports FALSE even though its record is still in the table.
BOOL IsWindow(HWND window) {
    RecordPtr record = WindowTable::Get().Find(window);
    if (!record) {
        return FALSE;
    }
    if (record->kind == WindowKind::Remote) {
        return ui::detail::RemoteIsWindow(record) ? TRUE : FALSE;
    }
    return record->destroying ? FALSE : TRUE;
}

// Walks up the ancestry one local child at a time and stops at the first top-level or unknown
// record, so an owner never counts as a parent. Example: a button in a panel in a dialog; the
// button's parent is the panel, which is not a match, then the panel's parent is the dialog, so
// the result is TRUE.
BOOL IsChild(HWND parent, HWND window) {
    for (RecordPtr record = WindowTable::Get().FindLocal(window); record && record->IsChild();
         record = WindowTable::Get().FindLocal(ui::detail::ParentOf(record))) {
        if (ui::detail::ParentOf(record) == parent) {
            return TRUE;
        }
    }
    return FALSE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg;
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    // A null window means the message is for the thread itself. It can only be queued on the
    // user-interface thread.
    if (window == nullptr) {
        // A message for the thread itself; only the user-interface thread has a queue.
        if (!MessageQueue::Get().IsUiThread()) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return FALSE;
        }
        return MessageQueue::Get().Post(msg) ? TRUE : FALSE;
    }
    // Every live local top-level window gets its own copy, with hwnd rewritten each time. Post
    // failures are ignored, and the call reports TRUE even when nothing matched.
    if (window == HWND_BROADCAST) {
        for (const RecordPtr& record : WindowTable::Get().Snapshot()) {
            if (Matches(record, nullptr, nullptr)) {
                msg.hwnd = record->hwnd;
                MessageQueue::Get().Post(msg);
            }
        }
        return TRUE;
    }
    RecordPtr record = WindowTable::Get().Find(window);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Remote windows bypass this process's queue and are forwarded with only the four message
    // fields.
    if (record->kind == WindowKind::Remote) {
        return ui::detail::PostRemote(record, message, wParam, lParam) ? TRUE : FALSE;
    }
    return MessageQueue::Get().Post(msg) ? TRUE : FALSE;
}

// Remote windows are forwarded. Local ones are handled synchronously: directly when the caller is
// the user-interface thread (so sends nest re-entrantly), otherwise by blocking until that thread
// has run the procedure. An unknown handle returns 0, which cannot be told apart from a procedure
// result of 0.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    RecordPtr record = WindowTable::Get().Find(window);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (record->kind == WindowKind::Remote) {
        return ui::detail::SendRemote(record, message, wParam, lParam);
    }
    MessageQueue& queue = MessageQueue::Get();
    if (queue.IsUiThread()) {
        return ui::detail::CallProcedure(window, message, wParam, lParam);
    }
    // Another thread's message waits until the user-interface thread has handled it; it is
    // handled before any posted message, in whatever loop that thread runs.
    LRESULT result = 0;
    // A failed hand-off to the user-interface thread is reported as an invalid handle, not as a
    // thread error.
    if (!queue.RunOnUi(
            [&] { result = ui::detail::CallProcedure(window, message, wParam, lParam); })) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return result;
}

// An unknown handle yields 0 with ERROR_INVALID_WINDOW_HANDLE. Otherwise the class's default
// behaviour for the record produces the result.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return OnUi<LRESULT>(
        [&]() -> LRESULT {
            RecordPtr record = Local(window);
            return record ? ui::detail::ClassDefault(record, message, wParam, lParam) : 0;
        },
        0);
}

// Only the user-interface thread owns a queue. Other callers, or a null msg, get -1 through the
// BOOL return with ERROR_INVALID_THREAD_ID. FALSE means the queue's GetMessage reported false.
BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
    MessageQueue& queue = MessageQueue::Get();
    if (msg == nullptr || !queue.IsUiThread()) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return -1;
    }
    return queue.GetMessage(msg, window, filterMin, filterMax) ? TRUE : FALSE;
}

// Posts nothing and reports TRUE only for WM_KEYDOWN.
BOOL TranslateMessage(const MSG* msg) {
    // Characters come from the toolkit's key events themselves; nothing to translate.
    return msg != nullptr && (msg->message == WM_KEYDOWN) ? TRUE : FALSE;
}

// Off the user-interface thread, or with a null msg, nothing is dispatched and the result is 0.
LRESULT DispatchMessageW(const MSG* msg) {
    if (msg == nullptr || !MessageQueue::Get().IsUiThread()) {
        return 0;
    }
    return ui::detail::DispatchQueued(*msg);
}

// Delegates to the queue's Quit with the exit code.
void PostQuitMessage(int exitCode) {
    MessageQueue::Get().Quit(exitCode);
}

namespace ui::detail {

// Returns the first match in snapshot order; when several windows qualify, which one comes back
// depends on that order.
HWND FindLocalTopLevel(const wchar_t* className, const wchar_t* windowName) {
    for (const RecordPtr& record : WindowTable::Get().Snapshot()) {
        if (Matches(record, className, windowName)) {
            return record->hwnd;
        }
    }
    return nullptr;
}

}  // namespace ui::detail

// Local windows take precedence: a remote window with the same class and title is returned only
// when no local one matches.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    if (HWND local = ui::detail::FindLocalTopLevel(className, windowName)) {
        return local;
    }
    return ui::detail::FindRemoteWindow(className, windowName);
}

// Returns the first live child with the id. The comparison is done as int, so a negative id
// matches the stored UINT bit pattern. A miss sets the invalid-handle error even when the dialog
// itself exists.
HWND GetDlgItem(HWND dialog, int id) {
    for (const RecordPtr& child : WindowTable::Get().Children(dialog)) {
        if (static_cast<int>(child->id) == id && !child->destroying) {
            return child->hwnd;
        }
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

// A top-level window yields 0 even though its record stores an id.
int GetDlgCtrlID(HWND window) {
    RecordPtr record = Local(window);
    return record && record->IsChild() ? static_cast<int>(record->id) : 0;
}

// Children and popups return ParentOf, so for a popup that is its owner; an overlapped top-level
// window returns null.
HWND GetParent(HWND window) {
    RecordPtr record = Local(window);
    if (!record) {
        return nullptr;
    }
    if (record->IsChild() || (ui::detail::StyleOf(record) & WS_POPUP)) {
        return ui::detail::ParentOf(record);
    }
    return nullptr;
}

// Copies at most maxCount-1 characters and always terminates the string. With maxCount 4 and class
// L"Button", the buffer gets L"But" and the result is 3. A bad buffer or size reuses the
// invalid-handle error.
int GetClassNameW(HWND window, LPWSTR className, int maxCount) {
    RecordPtr record = WindowTable::Get().Find(window);
    if (!record || className == nullptr || maxCount <= 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const std::size_t n =
        std::min(record->className.size(), static_cast<std::size_t>(maxCount - 1));
    std::wmemcpy(className, record->className.data(), n);
    className[n] = L'\0';
    return static_cast<int>(n);
}

// Local windows report this process's getpid() and thread id 1; remote ones report their recorded
// pid and thread id 0.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    RecordPtr record = WindowTable::Get().Find(window);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId != nullptr) {
        *processId = record->kind == WindowKind::Remote ? static_cast<DWORD>(record->remotePid)
                                                        : static_cast<DWORD>(getpid());
    }
    return record->kind == WindowKind::Remote ? 0 : 1;
}

// Goes through WM_SETTEXT so the window procedure sees the change; a zero reply becomes FALSE.
BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

// The buffer is emptied first, so every failure leaves an empty string. Remote windows are refused
// because the reply would have to write into this process's buffer. WM_GETTEXT receives maxCount
// as the buffer size, and its reply is the count.
int GetWindowTextW(HWND window, LPWSTR text, int maxCount) {
    if (text == nullptr || maxCount <= 0) {
        return 0;
    }
    text[0] = L'\0';
    RecordPtr record = WindowTable::Get().Find(window);
    if (!record || record->kind == WindowKind::Remote) {
        return 0;
    }
    return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                         reinterpret_cast<LPARAM>(text)));
}

// An unknown handle yields 0 through SendMessageW's failure path.
int GetWindowTextLengthW(HWND window) {
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

// Same rectangle arithmetic as CreateWindowExW; repaint only schedules an update and does not
// paint synchronously.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return OnLocalWidget<BOOL>(window, FALSE, [&](const RecordPtr& record) -> BOOL {
        ui::detail::SetWindowRectOf(record, RECT{x, y, x + width, y + height});
        if (repaint) {
            record->widget->update();
        }
        return TRUE;
    });
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return OnLocalWidget<BOOL>(window, FALSE, [&](const RecordPtr& record) -> BOOL {
        // Topmost changes apply only to top-level windows and only without SWP_NOZORDER. The bit
        // is flipped under the table lock, and flags are reapplied only when the bit actually
        // changed.
        if (!(flags & SWP_NOZORDER) && !record->IsChild()) {
            const bool topmost = insertAfter == HWND_TOPMOST;
            const bool notTopmost = insertAfter == HWND_NOTOPMOST;
            if (topmost || notTopmost) {
                const DWORD before = record->exStyle;
                WindowTable::Get().Locked([&] {
                    record->exStyle = topmost ? (record->exStyle | WS_EX_TOPMOST)
                                              : (record->exStyle & ~WS_EX_TOPMOST);
                    return 0;
                });
                if (before != record->exStyle) {
                    ui::detail::ApplyWindowFlags(record);
                }
            }
        }
        if (flags & SWP_FRAMECHANGED) {
            ui::detail::ApplyWindowFlags(record);
        }
        // An SWP_NOSIZE flag keeps the current size while moving. From a rectangle of 10,20,110,70
        // with x=5 and y=6, the result is 5,6,105,56. SWP_NOMOVE keeps the current corner while
        // resizing.
        if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
            RECT rect = ui::detail::WindowRectOf(record);
            const int width = (flags & SWP_NOSIZE) ? rect.right - rect.left : cx;
            const int height = (flags & SWP_NOSIZE) ? rect.bottom - rect.top : cy;
            if (!(flags & SWP_NOMOVE)) {
                rect.left = x;
                rect.top = y;
            }
            ui::detail::SetWindowRectOf(
                record, RECT{rect.left, rect.top, rect.left + width, rect.top + height});
        }
        // HWND_BOTTOM lowers the window, and HWND_TOP or HWND_TOPMOST raise it. HWND_NOTOPMOST or
        // a specific window handle leaves the stacking order as it is.
        if (!(flags & SWP_NOZORDER) && record->widget != nullptr) {
            if (insertAfter == HWND_BOTTOM) {
                record->widget->lower();
            } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST) {
                ui::detail::RaiseWidget(record->widget);
            }
        }
        // SWP_SHOWWINDOW wins when both show and hide flags are given.
        if (flags & SWP_SHOWWINDOW) {
            ui::detail::ShowWindowOf(record,
                                     (flags & SWP_NOACTIVATE) ? SW_SHOWNOACTIVATE : SW_SHOW);
        } else if (flags & SWP_HIDEWINDOW) {
            ui::detail::ShowWindowOf(record, SW_HIDE);
        }
        return TRUE;
    });
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    if (rect == nullptr) {
        return FALSE;
    }
    return OnLocalWidget<BOOL>(window, FALSE, [&](const RecordPtr& record) -> BOOL {
        RECT placed = ui::detail::WindowRectOf(record);
        // On the screen a child of a mirrored window lies where it shows.
        if (const int width = ui::detail::MirroredParentWidth(record); width >= 0) {
            placed = RECT{width - placed.right, placed.top, width - placed.left, placed.bottom};
        }
        // A child's rectangle is relative to its parent widget; adding the parent's global origin
        // turns it into screen coordinates.
        if (record->IsChild() && record->widget->parentWidget() != nullptr) {
            const QPoint origin = record->widget->parentWidget()->mapToGlobal(QPoint(0, 0));
            placed.left += origin.x();
            placed.right += origin.x();
            placed.top += origin.y();
            placed.bottom += origin.y();
        }
        *rect = placed;
        return TRUE;
    });
}

BOOL GetClientRect(HWND window, LPRECT rect) {
    if (rect == nullptr) {
        return FALSE;
    }
    return OnLocalWidget<BOOL>(window, FALSE, [&](const RecordPtr& record) -> BOOL {
        *rect = RECT{0, 0, record->widget->width(), record->widget->height()};
        return TRUE;
    });
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
    if (point == nullptr) {
        return FALSE;
    }
    return OnLocalWidget<BOOL>(window, FALSE, [&](const RecordPtr& record) -> BOOL {
        // A mirrored window's client x runs from its right edge.
        const int x =
            ui::detail::IsMirrored(record) ? record->widget->width() - point->x : point->x;
        const QPoint at = record->widget->mapToGlobal(QPoint(x, point->y));
        *point = POINT{at.x(), at.y()};
        return TRUE;
    });
}

BOOL ScreenToClient(HWND window, LPPOINT point) {
    if (point == nullptr) {
        return FALSE;
    }
    return OnLocalWidget<BOOL>(window, FALSE, [&](const RecordPtr& record) -> BOOL {
        const QPoint at = record->widget->mapFromGlobal(QPoint(point->x, point->y));
        // Applies the same mirroring in reverse after the global mapping, so that ClientToScreen
        // and ScreenToClient round-trip.
        const int x = ui::detail::IsMirrored(record) ? record->widget->width() - at.x() : at.x();
        *point = POINT{x, at.y()};
        return TRUE;
    });
}

// A null region clears the mask. Otherwise the region is converted, and the handle is then
// deleted, so the caller must not use it afterwards. Any valid window yields 1.
int SetWindowRgn(HWND window, HRGN region, BOOL redraw) {
    return OnLocalWidget<int>(window, 0, [&](const RecordPtr& record) -> int {
        if (region == nullptr) {
            record->widget->clearMask();
        } else {
            record->widget->setMask(ui::detail::RegionOf(region));
            // The window owns the region from now on.
            DeleteObject(region);
        }
        if (redraw) {
            record->widget->update();
        }
        return 1;
    });
}

BOOL ShowWindow(HWND window, int command) {
    return OnUi<BOOL>(
        [&]() -> BOOL {
            RecordPtr record = LocalWidget(window);
            // The show logic, including its BOOL result, lives in ShowWindowOf.
            return record ? ui::detail::ShowWindowOf(record, command) : FALSE;
        },
        FALSE);
}

BOOL AnimateWindow(HWND window, DWORD time, DWORD flags) {
    return OnUi<BOOL>(
        [&]() -> BOOL {
            RecordPtr record = LocalWidget(window);
            // Only top-level windows animate; a child or unknown handle fails with
            // ERROR_INVALID_PARAMETER.
            if (!record || record->IsChild()) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            QWidget* widget = record->widget;
            const bool hide = (flags & AW_HIDE) != 0;
            // A window already in the requested state is left alone: a hide of a hidden window or
            // a show of a visible one returns FALSE.
            if (widget->isVisible() != hide) {
                return FALSE;
            }
            const int showCommand = (flags & AW_ACTIVATE) ? SW_SHOW : SW_SHOWNA;
            constexpr int kSteps = 20;
            const bool blend = (flags & AW_BLEND) != 0 && time > 0;
            // Without a compositor (and on the offscreen platform) a window has no opacity: the
            // fade then takes its time with the picture unchanged, and the window shows or hides
            // at its end.
            const bool opacity =
                blend && QGuiApplication::platformName() != QLatin1String("offscreen");
            // A blended show starts fully transparent and visible, so that the fade can raise its
            // opacity step by step.
            if (blend && !hide) {
                if (opacity) {
                    widget->setWindowOpacity(0.0);
                }
                ui::detail::ShowWindowOf(record, showCommand);
            }
            // The count is captured after this call's own show, so only a later show or hide
            // counts as overtaking the fade.
            const unsigned shown = record->showCount;
            // Without AW_BLEND, or with time 0, there is no wait at all: the window simply shows
            // or hides at the end.
            if (blend) {
                // The thread is busy with the fade, as Windows' is: posted messages wait. A show
                // or hide of the window meanwhile (a call from another thread) ends the fade and
                // decides the window's state.
                ui::detail::FrameScope frame(ui::detail::Frame::GetMessage);
                const auto start = std::chrono::steady_clock::now();
                const auto length = std::chrono::milliseconds(ScaleSystemWait(time));
                auto overtaken = [&] {
                    return record->widget == nullptr || record->showCount != shown;
                };
                for (int step = 1; step <= kSteps && !overtaken(); ++step) {
                    if (opacity) {
                        const double part = static_cast<double>(step) / kSteps;
                        widget->setWindowOpacity(hide ? 1.0 - part : part);
                    }
                    // Short slices, so that a call from another thread is served at once.
                    const auto stepEnd = start + length * step / kSteps;
                    do {
                        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                        const auto left = stepEnd - std::chrono::steady_clock::now();
                        std::this_thread::sleep_for(std::clamp<std::chrono::steady_clock::duration>(
                            left, std::chrono::steady_clock::duration::zero(),
                            std::chrono::milliseconds(5)));
                    } while (std::chrono::steady_clock::now() < stepEnd && !overtaken());
                }
            }
            // The widget went away during the fade, so there is nothing left to finish.
            if (record->widget == nullptr) {
                return FALSE;
            }
            // Another show or hide already decided the state; only the opacity is restored.
            if (record->showCount != shown) {
                widget->setWindowOpacity(1.0);
                return FALSE;
            }
            ui::detail::ShowWindowOf(record, hide ? SW_HIDE : showCommand);
            widget->setWindowOpacity(1.0);
            return TRUE;
        },
        FALSE);
}

BOOL IsWindowVisible(HWND window) {
    return OnUi<BOOL>(
        [&]() -> BOOL {
            // Visibility comes from the widget, not from the WS_VISIBLE style bit.
            RecordPtr record = WindowTable::Get().FindLocal(window);
            return record && record->widget != nullptr && record->widget->isVisible() ? TRUE
                                                                                      : FALSE;
        },
        FALSE);
}

BOOL EnableWindow(HWND window, BOOL enable) {
    return OnLocalWidget<BOOL>(window, FALSE, [&](const RecordPtr& record) -> BOOL {
        // The return value is the previous disabled state, as the widget reported it before the
        // change.
        const BOOL wasDisabled = record->widget->isEnabled() ? FALSE : TRUE;
        // The style bit is kept in step under the lock so that GetWindowLongW on other threads
        // sees it.
        WindowTable::Get().Locked([&] {
            record->style = enable ? (record->style & ~WS_DISABLED) : (record->style | WS_DISABLED);
            return 0;
        });
        record->widget->setEnabled(enable != FALSE);
        // The toolkit disables a widget's windows with it, but a disabled window leaves the
        // windows it owns as they were: a modal dialog stays usable over its disabled owner.
        if (!enable) {
            ui::detail::KeepOwnedWindowsEnabled(record->widget);
        }
        // WM_ENABLE is sent only when the state actually changes. For example, wasDisabled TRUE
        // and enable TRUE both count as true, so the message is sent.
        if ((wasDisabled != FALSE) == (enable != FALSE)) {
            ui::detail::CallProcedure(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
        }
        return wasDisabled;
    });
}

BOOL IsWindowEnabled(HWND window) {
    return OnUi<BOOL>(
        [&]() -> BOOL {
            // The widget's enabled state, which also turns false when an ancestor widget is
            // disabled.
            RecordPtr record = WindowTable::Get().FindLocal(window);
            return record && record->widget != nullptr && record->widget->isEnabled() ? TRUE
                                                                                      : FALSE;
        },
        FALSE);
}

BOOL SetForegroundWindow(HWND window) {
    return OnLocalWidget<BOOL>(window, FALSE, [&](const RecordPtr& record) -> BOOL {
        // Acts on the containing top-level widget, so passing a child handle brings its whole
        // window forward.
        QWidget* top = record->widget->window();
        ui::detail::RaiseWidget(top);
        top->activateWindow();
        return TRUE;
    });
}

HWND GetForegroundWindow() {
    return OnUi<HWND>(
        [&]() -> HWND {
            QWidget* active = QApplication::activeWindow();
            // An active window not created through this layer yields null.
            auto* host = dynamic_cast<ui::detail::HostBase*>(active);
            return host != nullptr ? host->Hwnd() : nullptr;
        },
        nullptr);
}

HWND SetFocus(HWND window) {
    return OnUi<HWND>(
        [&]() -> HWND {
            // The previous focus owner is read first; it is returned even when the new handle is
            // rejected and the focus stays unchanged.
            auto* before = dynamic_cast<ui::detail::HostBase*>(QApplication::focusWidget());
            RecordPtr record = LocalWidget(window);
            if (record) {
                record->widget->setFocus(Qt::OtherFocusReason);
            }
            return before != nullptr ? before->Hwnd() : nullptr;
        },
        nullptr);
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL) {
    return OnLocalWidget<BOOL>(window, FALSE, [&](const RecordPtr& record) -> BOOL {
        if (rect == nullptr) {
            record->widget->update();
        } else {
            // RECT right and bottom are exclusive, while QPoint corners are inclusive: 0,0,10,10
            // becomes a 10×10 area. The erase flag is ignored.
            record->widget->update(
                QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)));
        }
        return TRUE;
    });
}

BOOL UpdateWindow(HWND window) {
    return OnLocalWidget<BOOL>(window, FALSE, [&](const RecordPtr& record) -> BOOL {
        // A hidden window is not painted, yet the call still reports TRUE.
        if (record->widget->isVisible()) {
            record->widget->repaint();
        }
        return TRUE;
    });
}

LONG GetWindowLongW(HWND window, int index) {
    // Runs on the caller's thread and reads under the table lock only. An unknown index returns 0,
    // which matches a genuine 0 value; only the last error tells them apart.
    RecordPtr record = Local(window);
    if (!record) {
        return 0;
    }
    return WindowTable::Get().Locked([&]() -> LONG {
        switch (index) {
            case GWL_STYLE:
                return static_cast<LONG>(record->style);
            case GWL_EXSTYLE:
                return static_cast<LONG>(record->exStyle);
            case GWL_ID:
                return static_cast<LONG>(record->id);
            default:
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
        }
    });
}

LONG SetWindowLongW(HWND window, int index, LONG value) {
    return OnUi<LONG>(
        [&]() -> LONG {
            RecordPtr record = Local(window);
            if (!record) {
                return 0;
            }
            LONG previous = 0;
            WindowTable::Get().Locked([&] {
                switch (index) {
                    case GWL_STYLE:
                        // Only the other style bits come from value: if WS_VISIBLE is currently
                        // set and value lacks it, the stored style keeps WS_VISIBLE.
                        previous = static_cast<LONG>(record->style);
                        // Visibility and the enabled state keep following ShowWindow and
                        // EnableWindow.
                        record->style = (static_cast<DWORD>(value) & ~(WS_VISIBLE | WS_DISABLED)) |
                                        (record->style & (WS_VISIBLE | WS_DISABLED));
                        break;
                    case GWL_EXSTYLE:
                        previous = static_cast<LONG>(record->exStyle);
                        break;
                    case GWL_ID:
                        previous = static_cast<LONG>(record->id);
                        record->id = static_cast<UINT>(value);
                        break;
                    // An unknown index changes nothing and returns 0.
                    default:
                        SetLastError(ERROR_INVALID_PARAMETER);
                        break;
                }
                return 0;
            });
            // The extended style is stored only here, inside KeepChildPlaces, so the children keep
            // their given positions when the mirroring changes.
            if (index == GWL_EXSTYLE) {
                // Turning the mirroring on or off moves the children, which keep the places
                // the program gave them.
                ui::detail::KeepChildPlaces(record, [&] {
                    WindowTable::Get().Locked([&] {
                        record->exStyle = static_cast<DWORD>(value);
                        return 0;
                    });
                });
            }
            // Windows without a host keep the new bits in their record only.
            if ((index == GWL_STYLE || index == GWL_EXSTYLE) && record->host != nullptr) {
                record->host->ApplyStyle(record->style, record->exStyle);
                record->widget->update();
            }
            return previous;
        },
        0);
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
    if (track == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return OnUi<BOOL>(
        [&]() -> BOOL {
            RecordPtr record = LocalWidget(track->hwndTrack);
            if (!record) {
                return FALSE;
            }
            // Cancel takes priority over any other flag in the same call.
            if (track->dwFlags & TME_CANCEL) {
                record->trackLeave = false;
                return TRUE;
            }
            if (track->dwFlags & TME_LEAVE) {
                record->trackLeave = true;
                // A pointer that is not over the window any more leaves at once.
                if (!record->widget->underMouse()) {
                    record->trackLeave = false;
                    MSG msg;
                    msg.hwnd = track->hwndTrack;
                    msg.message = WM_MOUSELEAVE;
                    MessageQueue::Get().Post(msg);
                }
            }
            return TRUE;
        },
        FALSE);
}

HWND SetCapture(HWND window) {
    return OnUi<HWND>(
        [&]() -> HWND {
            // The previous capture owner is returned even when the new handle is rejected; a
            // grabber not created through this layer counts as null.
            auto* before = dynamic_cast<ui::detail::HostBase*>(QWidget::mouseGrabber());
            RecordPtr record = LocalWidget(window);
            if (record) {
                record->widget->grabMouse();
            }
            return before != nullptr ? before->Hwnd() : nullptr;
        },
        nullptr);
}

BOOL ReleaseCapture() {
    return OnUi<BOOL>(
        [&]() -> BOOL {
            // Reports TRUE even when nothing held the capture. WM_CAPTURECHANGED goes only to a
            // former grabber that has a handle.
            if (QWidget* grabber = QWidget::mouseGrabber()) {
                grabber->releaseMouse();
                auto* host = dynamic_cast<ui::detail::HostBase*>(grabber);
                if (host != nullptr && host->Hwnd() != nullptr) {
                    ui::detail::CallProcedure(host->Hwnd(), WM_CAPTURECHANGED, 0, 0);
                }
            }
            return TRUE;
        },
        FALSE);
}

HWND GetCapture() {
    return OnUi<HWND>(
        [&]() -> HWND {
            // Null when no widget holds the mouse or the grabber was not created through this
            // layer.
            auto* host = dynamic_cast<ui::detail::HostBase*>(QWidget::mouseGrabber());
            return host != nullptr ? host->Hwnd() : nullptr;
        },
        nullptr);
}

}  // namespace platform
