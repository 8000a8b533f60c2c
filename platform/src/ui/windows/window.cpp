/*
 * Binds program objects to window handles and sends each window's messages through them. The
 * window's record in the WindowTable holds the object bound to it, or a lazily made wrapper for
 * handles with none; CreateEx, SubclassWindow, UnsubclassWindow and the destructor set and clear
 * that binding. A message enters at WindowProc, goes to OnWndMsg, which tries the handlers
 * registered through the On* setters and then the grouped switches, and reaches the virtual On*
 * handlers. A virtual handler that isn't overridden calls Default, which hands the message being
 * dispatched to DefWindowProc. WM_COMMAND, WM_NOTIFY and WM_DRAWITEM from a control are first
 * offered to the control's own object through OnChildNotify.
 */
#include "platform/ui/window.h"

#include "platform/ui/window_functions.h"
#include "procedure.h"
#include "shell_hooks.h"
#include "window_internal.h"

namespace platform::ui {
namespace {

using detail::OnUi;
using detail::RecordPtr;
using detail::WindowTable;

// GET_X_LPARAM and GET_Y_LPARAM sign-extend each 16-bit half, so a point left of or above the
// client area (as with mouse capture) stays negative instead of becoming 65535-ish.
POINT PointOf(LPARAM lParam) {
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

}  // namespace

// Spelled out rather than taken from HWND_TOP and friends, whose initialisation in another unit
// may come later.
const Window Window::wndTop(reinterpret_cast<HWND>(static_cast<std::intptr_t>(0)));
const Window Window::wndBottom(reinterpret_cast<HWND>(static_cast<std::intptr_t>(1)));
const Window Window::wndTopMost(reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)));
const Window Window::wndNoTopMost(reinterpret_cast<HWND>(static_cast<std::intptr_t>(-2)));

Window::Window() = default;

// A marker wraps one of the special insert-after values, not a real window, and the destructor
// leaves it alone.
Window::Window(HWND marker) : m_hWnd(marker), m_marker(true) {}

// Only a window still bound to this object is touched; a record already bound to another object,
// or gone, is left as it is.
Window::~Window() {
    if (m_marker || m_hWnd == nullptr) {
        return;
    }
    // The handle is copied before OnUi so the lambda does not depend on m_hWnd staying unchanged.
    const HWND hwnd = m_hWnd;
    OnUi<int>(
        [&] {
            RecordPtr record = WindowTable::Get().FindLocal(hwnd);
            if (!record || record->object != this) {
                return 0;
            }
            if (m_ownsWindow) {
                // The window must not call into the part of the object that is already gone:
                // from here on its messages get the class's handling only.
                record->object = nullptr;
                detail::DestroyWindowInternal(hwnd);
            } else {
                // A window this object doesn't own keeps running; it just loses its object and
                // falls back to the class's handling.
                record->object = nullptr;
            }
            return 0;
        },
        0);
    m_hWnd = nullptr;
}

// Unlike FromHandlePermanent, this never answers null for a known handle: windows with no bound
// object get a wrapper kept in their record, so repeated calls for the same handle give the same
// pointer.
Window* Window::FromHandle(HWND hwnd) {
    if (hwnd == nullptr) {
        return nullptr;
    }
    return OnUi<Window*>(
        [&]() -> Window* {
            RecordPtr record = WindowTable::Get().Find(hwnd);
            if (!record) {
                return nullptr;
            }
            if (record->object != nullptr) {
                return record->object;
            }
            if (!record->wrapper) {
                record->wrapper = std::make_unique<Window>();
                record->wrapper->m_hWnd = hwnd;
            }
            return record->wrapper.get();
        },
        nullptr);
}

// Only objects bound through CreateEx or SubclassWindow are returned, never wrappers, and the
// lookup doesn't go through OnUi; a null answer means no object wants reflected notifications.
Window* Window::FromHandlePermanent(HWND hwnd) {
    RecordPtr record = WindowTable::Get().FindLocal(hwnd);
    return record ? record->object : nullptr;
}

// An object already attached to a handle is refused, so one object never holds two windows.
BOOL Window::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                      const RECT& rect, Window* parent, UINT id, void* param) {
    if (m_hWnd != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    detail::CreateParams params;
    params.exStyle = exStyle;
    // Null class names and titles become empty strings because CreateParams keeps them by value.
    params.className = className != nullptr ? className : L"";
    params.text = windowName != nullptr ? windowName : L"";
    params.style = style;
    params.rect = rect;
    params.parent = parent != nullptr ? parent->GetSafeHwnd() : nullptr;
    params.id = id;
    params.param = param;
    // The object is bound during creation, so it sees the window's first messages, WM_CREATE among
    // them.
    params.object = this;
    params.ownedByObject = true;
    return OnUi<HWND>([&] { return detail::CreateWindowInternal(params); }, nullptr) != nullptr
               ? TRUE
               : FALSE;
}

BOOL Window::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                    Window* parent, UINT id) {
    return CreateEx(0, className, windowName, style, rect, parent, id);
}

// Three cases fail with the same error: a handle not in the local table, an object already
// attached, and a window already bound to another object.
BOOL Window::SubclassWindow(HWND hwnd) {
    return OnUi<BOOL>(
        [&]() -> BOOL {
            RecordPtr record = WindowTable::Get().FindLocal(hwnd);
            if (!record || m_hWnd != nullptr || record->object != nullptr) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            // The record is bound and the object attached before PreSubclassWindow, so an override
            // of that hook sees a fully attached window.
            record->object = this;
            WindowAccess::Attach(*this, hwnd, false);
            PreSubclassWindow();
            return TRUE;
        },
        FALSE);
}

BOOL Window::SubclassDlgItem(UINT id, Window* parent) {
    // A null parent fails without setting a last error.
    if (parent == nullptr) {
        return FALSE;
    }
    HWND item = ::platform::GetDlgItem(parent->GetSafeHwnd(), static_cast<int>(id));
    return item != nullptr ? SubclassWindow(item) : FALSE;
}

// The record is cleared only if it is bound to this object; the object is detached either way and
// the old handle, possibly null, is returned.
HWND Window::UnsubclassWindow() {
    return OnUi<HWND>(
        [&]() -> HWND {
            const HWND hwnd = m_hWnd;
            RecordPtr record = WindowTable::Get().FindLocal(hwnd);
            if (record && record->object == this) {
                record->object = nullptr;
            }
            WindowAccess::Detach(*this);
            return hwnd;
        },
        nullptr);
}

BOOL Window::DestroyWindow() {
    // An unattached object answers FALSE without calling the platform.
    return m_hWnd != nullptr ? ::platform::DestroyWindow(m_hWnd) : FALSE;
}

// Any message OnWndMsg leaves unhandled goes straight to the default procedure, so result is only
// overwritten once.
LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) {
        result = DefWindowProc(message, wParam, lParam);
    }
    return result;
}

// Works only while this window's own message is being dispatched; called at any other time, or for
// another window's message, it does nothing and answers 0.
LRESULT Window::Default() {
    const MSG* current = detail::CurrentMessage();
    if (current == nullptr || current->hwnd != m_hWnd) {
        return 0;
    }
    return DefWindowProc(current->message, current->wParam, current->lParam);
}

LRESULT Window::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::platform::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

BOOL Window::PreTranslateMessage(MSG*) {
    return FALSE;
}

// Order: the control's own object (reflection), then handlers for this id and notification code,
// then, only for code 0 (menu) or 1 (accelerator), single-id handlers and finally ranges.
BOOL Window::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    const HWND control = reinterpret_cast<HWND>(lParam);
    if (control != nullptr) {
        Window* child = FromHandlePermanent(control);
        LRESULT result = 0;
        if (child != nullptr && child != this &&
            child->OnChildNotify(WM_COMMAND, wParam, lParam, &result)) {
            return TRUE;
        }
    }
    if (auto it = m_controlHandlers.find(ControlKey{id, code}); it != m_controlHandlers.end()) {
        // The handler is copied before it runs, so a handler that replaces or removes its own
        // entry doesn't destroy the function while it executes.
        auto handler = it->second;
        handler();
        return TRUE;
    }
    if (code == 0 || code == 1) {
        if (auto it = m_commandHandlers.find(id); it != m_commandHandlers.end()) {
            auto handler = it->second;
            handler();
            return TRUE;
        }
        // Ranges are tried in the order they were added and the first containing the id wins; with
        // a range 100 to 199, id 150 reaches its handler with 150.
        for (const CommandRange& range : m_commandRanges) {
            if (id >= range.first && id <= range.last) {
                auto handler = range.handler;
                handler(id);
                return TRUE;
            }
        }
    }
    return FALSE;
}

// WM_NOTIFY's wParam is ignored; the id is taken from the header, which the control filled in.
BOOL Window::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr) {
        return FALSE;
    }
    Window* child = FromHandlePermanent(header->hwndFrom);
    if (child != nullptr && child != this &&
        child->OnChildNotify(WM_NOTIFY, header->idFrom, lParam, result)) {
        return TRUE;
    }
    // The map key combines the sender's id and the notification code, so one handler serves one
    // control and one code.
    auto it = m_notifyHandlers.find(ControlKey{static_cast<UINT>(header->idFrom), header->code});
    if (it == m_notifyHandlers.end()) {
        return FALSE;
    }
    auto handler = it->second;
    *result = handler(header);
    return TRUE;
}

BOOL Window::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Command reflections are keyed by notification code only, since the child is already known;
    // the handler's BOOL decides whether the parent still sees the message.
    if (message == WM_COMMAND) {
        if (auto it = m_reflectCommand.find(HIWORD(wParam)); it != m_reflectCommand.end()) {
            auto handler = it->second;
            return handler();
        }
        return FALSE;
    }
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header == nullptr) {
            return FALSE;
        }
        if (auto it = m_reflectNotify.find(header->code); it != m_reflectNotify.end()) {
            auto handler = it->second;
            return handler(header, result);
        }
    }
    // Anything else, WM_DRAWITEM included, is not taken by the base class, so the parent goes on
    // with its own handling.
    return FALSE;
}

void Window::PreSubclassWindow() {}
void Window::PostNcDestroy() {}

// A later registration for the same key replaces the earlier one, here and in every setter below.
void Window::OnMessage(UINT message, MessageHandler handler) {
    m_messageHandlers[message] = std::move(handler);
}
void Window::OnCommandId(UINT id, std::function<void()> handler) {
    m_commandHandlers[id] = std::move(handler);
}
void Window::OnControl(UINT id, WORD code, std::function<void()> handler) {
    m_controlHandlers[ControlKey{id, code}] = std::move(handler);
}
void Window::OnNotifyCode(UINT id, UINT code, std::function<LRESULT(NMHDR*)> handler) {
    m_notifyHandlers[ControlKey{id, code}] = std::move(handler);
}
void Window::OnReflectCommand(WORD code, std::function<BOOL()> handler) {
    m_reflectCommand[code] = std::move(handler);
}
void Window::OnReflectNotify(UINT code, std::function<BOOL(NMHDR*, LRESULT*)> handler) {
    m_reflectNotify[code] = std::move(handler);
}

// A handler registered with OnMessage wins over all built-in routing, even for WM_COMMAND and
// WM_NOTIFY, so registering one for WM_COMMAND turns off command and reflection dispatch.
BOOL Window::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (auto it = m_messageHandlers.find(message); it != m_messageHandlers.end()) {
        auto handler = it->second;
        *result = handler(wParam, lParam);
        return TRUE;
    }
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
            return OnNotificationMsg(message, wParam, lParam, result);
        case WM_CREATE:
        case WM_DESTROY:
        case WM_CLOSE:
        case WM_SHOWWINDOW:
        case WM_SIZE:
        case WM_TIMER:
        case WM_QUERYENDSESSION:
        case WM_ENDSESSION:
            return OnLifetimeMsg(message, wParam, lParam, result);
        case WM_PAINT:
        case WM_ERASEBKGND:
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
            return OnPaintMsg(message, wParam, lParam, result);
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MOUSEHOVER:
        case WM_MOUSELEAVE:
        case WM_SETCURSOR:
            return OnMouseMsg(message, wParam, lParam, result);
        // Messages not listed here reach DefWindowProc through WindowProc.
        default:
            return FALSE;
    }
}

BOOL Window::OnNotificationMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }
    LRESULT answer = 0;
    if (OnNotify(wParam, lParam, &answer)) {
        *result = answer;
        return TRUE;
    }
    return FALSE;
}

BOOL Window::OnLifetimeMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_CREATE:
            *result = OnCreate(reinterpret_cast<CREATESTRUCTW*>(lParam));
            return TRUE;
        case WM_DESTROY:
            OnDestroy();
            return TRUE;
        case WM_CLOSE:
            OnClose();
            return TRUE;
        case WM_SHOWWINDOW:
            OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
            return TRUE;
        case WM_SIZE:
            // WM_SIZE carries width in the low word and height in the high word, each 0 to 65535.
            OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD>(lParam)),
                   HIWORD(static_cast<DWORD>(lParam)));
            return TRUE;
        case WM_TIMER:
            OnTimer(wParam);
            return TRUE;
        case WM_QUERYENDSESSION:
            *result = OnQueryEndSession();
            return TRUE;
        case WM_ENDSESSION:
            // Any nonzero wParam counts as the session really ending.
            OnEndSession(wParam != 0 ? TRUE : FALSE);
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL Window::OnPaintMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_PAINT:
            OnPaint();
            return TRUE;
        case WM_ERASEBKGND:
            *result = OnEraseBkgnd(reinterpret_cast<HDC>(wParam));
            return TRUE;
        case WM_DRAWITEM: {
            auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            // Menu items have no control window, so only control items are offered to a child
            // object first.
            if (draw != nullptr && draw->CtlType != ODT_MENU) {
                Window* child = FromHandlePermanent(draw->hwndItem);
                LRESULT answer = 0;
                if (child != nullptr && child != this &&
                    child->OnChildNotify(WM_DRAWITEM, wParam, lParam, &answer)) {
                    *result = TRUE;
                    return TRUE;
                }
            }
            // A null draw structure still reaches OnDrawItem, whose base version checks for it.
            OnDrawItem(static_cast<int>(wParam), draw);
            *result = TRUE;
            return TRUE;
        }
        case WM_MEASUREITEM:
            OnMeasureItem(static_cast<int>(wParam), reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
            *result = TRUE;
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL Window::OnMouseMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const UINT flags = static_cast<UINT>(wParam);
    switch (message) {
        case WM_MOUSEMOVE:
            OnMouseMove(flags, PointOf(lParam));
            return TRUE;
        case WM_LBUTTONDOWN:
            OnLButtonDown(flags, PointOf(lParam));
            return TRUE;
        case WM_LBUTTONUP:
            OnLButtonUp(flags, PointOf(lParam));
            return TRUE;
        case WM_LBUTTONDBLCLK:
            OnLButtonDblClk(flags, PointOf(lParam));
            return TRUE;
        case WM_RBUTTONDOWN:
            OnRButtonDown(flags, PointOf(lParam));
            return TRUE;
        case WM_RBUTTONUP:
            OnRButtonUp(flags, PointOf(lParam));
            return TRUE;
        case WM_MOUSEHOVER:
            OnMouseHover(flags, PointOf(lParam));
            return TRUE;
        case WM_MOUSELEAVE:
            OnMouseLeave();
            return TRUE;
        // WM_SETCURSOR's wParam is the window under the cursor, and lParam holds the hit-test code
        // (low word) and the mouse message (high word).
        case WM_SETCURSOR:
            *result =
                OnSetCursor(FromHandle(reinterpret_cast<HWND>(wParam)),
                            LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam)));
            return TRUE;
        default:
            return FALSE;
    }
}

// Every base handler below forwards to Default, so an override that does not call the base version
// keeps the message from the default procedure.
int Window::OnCreate(CREATESTRUCTW*) {
    return static_cast<int>(Default());
}
void Window::OnDestroy() {
    Default();
}
void Window::OnPaint() {
    Default();
}
BOOL Window::OnEraseBkgnd(HDC) {
    return static_cast<BOOL>(Default());
}
void Window::OnTimer(UINT_PTR) {
    Default();
}
void Window::OnClose() {
    Default();
}
void Window::OnShowWindow(BOOL, UINT) {
    Default();
}
void Window::OnSize(UINT, int, int) {
    Default();
}
void Window::OnMouseMove(UINT, POINT) {
    Default();
}
void Window::OnLButtonDown(UINT, POINT) {
    Default();
}
void Window::OnLButtonUp(UINT, POINT) {
    Default();
}
void Window::OnLButtonDblClk(UINT, POINT) {
    Default();
}
void Window::OnRButtonDown(UINT, POINT) {
    Default();
}
void Window::OnRButtonUp(UINT, POINT) {
    Default();
}
void Window::OnMouseHover(UINT, POINT) {
    Default();
}
void Window::OnMouseLeave() {
    Default();
}
BOOL Window::OnSetCursor(Window*, UINT, UINT) {
    return static_cast<BOOL>(Default());
}
BOOL Window::OnQueryEndSession() {
    return static_cast<BOOL>(Default());
}
void Window::OnEndSession(BOOL) {
    Default();
}
// A menu's owner-drawn items go to the menu's object, as the class library routes them.
void Window::OnDrawItem(int, DRAWITEMSTRUCT* draw) {
    if (draw != nullptr && draw->CtlType == ODT_MENU && detail::Shell().drawMenuItem != nullptr &&
        detail::Shell().drawMenuItem(draw)) {
        return;
    }
    Default();
}
// Owner-drawn menu items are measured by the menu's object just as they are drawn.
void Window::OnMeasureItem(int, MEASUREITEMSTRUCT* measure) {
    if (measure != nullptr && measure->CtlType == ODT_MENU &&
        detail::Shell().measureMenuItem != nullptr && detail::Shell().measureMenuItem(measure)) {
        return;
    }
    Default();
}

LRESULT Window::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::platform::SendMessageW(m_hWnd, message, wParam, lParam);
}
BOOL Window::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::platform::PostMessageW(m_hWnd, message, wParam, lParam);
}
// An unattached object passes a null window, which SetTimer treats as a timer without a window and
// gives a fresh id.
UINT_PTR Window::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) {
    return ::platform::SetTimer(m_hWnd, id, elapse, proc);
}
BOOL Window::KillTimer(UINT_PTR id) {
    return ::platform::KillTimer(m_hWnd, id);
}

void Window::SetWindowText(std::wstring_view text) {
    // The view is copied into a string so the platform call gets a null-terminated buffer.
    const std::wstring value(text);
    ::platform::SetWindowTextW(m_hWnd, value.c_str());
}

std::wstring Window::GetWindowText() const {
    const int length = GetWindowTextLength();
    // One more character leaves room for the terminator; with a length of 5 the buffer holds 6 and
    // the call copies 5.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::platform::GetWindowTextW(m_hWnd, text.data(), length + 1);
    // The string is cut to what was copied, and a negative count gives an empty string.
    text.resize(static_cast<std::size_t>(std::max(0, copied)));
    return text;
}

int Window::GetWindowTextLength() const {
    return ::platform::GetWindowTextLengthW(m_hWnd);
}

void Window::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    ::platform::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void Window::MoveWindow(const RECT& rect, BOOL repaint) {
    // RECT holds edges, MoveWindow wants a size: left 10 and right 110 give a width of 100.
    MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
}
BOOL Window::SetWindowPos(const Window* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    // A null insertAfter passes a null handle, the same value as wndTop.
    return ::platform::SetWindowPos(m_hWnd, insertAfter != nullptr ? insertAfter->m_hWnd : nullptr,
                                    x, y, cx, cy, flags);
}
void Window::GetWindowRect(RECT* rect) const {
    ::platform::GetWindowRect(m_hWnd, rect);
}
void Window::GetClientRect(RECT* rect) const {
    ::platform::GetClientRect(m_hWnd, rect);
}
void Window::ClientToScreen(POINT* point) const {
    ::platform::ClientToScreen(m_hWnd, point);
}
void Window::ScreenToClient(POINT* point) const {
    ::platform::ScreenToClient(m_hWnd, point);
}
int Window::SetWindowRgn(HRGN region, BOOL redraw) {
    return ::platform::SetWindowRgn(m_hWnd, region, redraw);
}

BOOL Window::ShowWindow(int command) {
    return ::platform::ShowWindow(m_hWnd, command);
}
BOOL Window::IsWindowVisible() const {
    return ::platform::IsWindowVisible(m_hWnd);
}
BOOL Window::EnableWindow(BOOL enable) {
    return ::platform::EnableWindow(m_hWnd, enable);
}
BOOL Window::IsWindowEnabled() const {
    return ::platform::IsWindowEnabled(m_hWnd);
}
BOOL Window::SetForegroundWindow() {
    return ::platform::SetForegroundWindow(m_hWnd);
}
Window* Window::SetFocus() {
    // The platform SetFocus answers the window that had the focus before, so this returns that
    // window's object or wrapper, or null.
    return FromHandle(::platform::SetFocus(m_hWnd));
}
void Window::Invalidate(BOOL erase) {
    ::platform::InvalidateRect(m_hWnd, nullptr, erase);
}
void Window::InvalidateRect(const RECT* rect, BOOL erase) {
    ::platform::InvalidateRect(m_hWnd, rect, erase);
}
void Window::UpdateWindow() {
    ::platform::UpdateWindow(m_hWnd);
}

Window* Window::GetDlgItem(int id) const {
    return FromHandle(::platform::GetDlgItem(m_hWnd, id));
}
int Window::GetDlgCtrlID() const {
    return ::platform::GetDlgCtrlID(m_hWnd);
}
Window* Window::GetParent() const {
    return FromHandle(::platform::GetParent(m_hWnd));
}

void Window::SetFont(HFONT font, BOOL redraw) {
    // Any nonzero redraw is passed on as exactly TRUE.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw ? TRUE : FALSE);
}
HICON Window::SetIcon(HICON icon, BOOL big) {
    // WM_SETICON answers the icon the window had before at that size.
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}
DWORD Window::GetStyle() const {
    return static_cast<DWORD>(::platform::GetWindowLongW(m_hWnd, GWL_STYLE));
}
DWORD Window::GetExStyle() const {
    return static_cast<DWORD>(::platform::GetWindowLongW(m_hWnd, GWL_EXSTYLE));
}

// Nothing is written when the style would not change: removing and adding the same bit leaves
// before equal to after and the answer is FALSE.
BOOL Window::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    const DWORD before = GetStyle();
    const DWORD after = (before & ~remove) | add;
    if (before == after) {
        return FALSE;
    }
    ::platform::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(after));
    // Flags ask SetWindowPos to apply the new style without moving, sizing, reordering or
    // activating the window; with no flags the style is only stored.
    if (flags != 0) {
        ::platform::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    }
    return TRUE;
}

// The same steps as ModifyStyle, applied to the extended style.
BOOL Window::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
    const DWORD before = GetExStyle();
    const DWORD after = (before & ~remove) | add;
    if (before == after) {
        return FALSE;
    }
    ::platform::SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(after));
    if (flags != 0) {
        ::platform::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    }
    return TRUE;
}

}  // namespace platform::ui
