// The window object: the class that the program's windows derive from.
//
// A Window object gives a window (an HWND) its behaviour. Messages reach the object's WindowProc,
// which offers them, in this order, to a handler registered for the message number (OnMessage), to
// the virtual handler of the message (OnCommand, OnTimer, OnPaint, ...), and otherwise to the
// window class's own handling (DefWindowProc). A virtual handler that the derived class does not
// override passes the message on, as does a call of Default() inside an override.
//
// An object either creates its window (Create, CreateEx: the object's destructor destroys it) or
// takes over an existing one (SubclassWindow, SubclassDlgItem: the destructor gives it back).
// Windows and their objects belong to the user-interface thread; the operations may be called
// from any thread and are then carried out there.
//
// WM_COMMAND and WM_NOTIFY from a control are first offered to the control's own object
// (OnChildNotify, with the handlers registered by OnReflectCommand and OnReflectNotify), then to
// the parent's handlers for that control id and code.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ui/messages.h"
#include "platform/ui/types.h"

namespace platform::ui {

class Window {
  public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object attached to a window, or else a handle-only object that lives as long as the
    // window does. Null for a null handle or a handle that names no window.
    static Window* FromHandle(HWND hwnd);
    // Only the attached object.
    static Window* FromHandlePermanent(HWND hwnd);

    // --- creation and destruction ------------------------------------------------------------
    // rect is the window rectangle: in the parent's client coordinates for a child, screen
    // coordinates otherwise.
    virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                          const RECT& rect, Window* parent, UINT id, void* param = nullptr);
    BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                Window* parent, UINT id);
    // Takes over a window that exists: its messages come to this object from now on.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, Window* parent);
    HWND UnsubclassWindow();
    virtual BOOL DestroyWindow();

    // --- message handling ------------------------------------------------------------------------
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The class's own handling of the message that is being handled now.
    LRESULT Default();
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Mouse and key messages, before the window that they are for gets them; the window's
    // ancestors are asked too. TRUE keeps the message from its window.
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Called when the object takes over a window, before any message of it arrives.
    virtual void PreSubclassWindow();
    // Called after the window is gone and the object is detached from it.
    virtual void PostNcDestroy();

    using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;
    // A handler for a message number; it takes precedence over the virtual handlers.
    void OnMessage(UINT message, MessageHandler handler);
    // A command (menu item, accelerator, button click: notification code 0 or 1).
    void OnCommandId(UINT id, std::function<void()> handler);
    // A control's WM_COMMAND notification with its code (CBN_SELCHANGE, EN_CHANGE, ...).
    void OnControl(UINT id, WORD code, std::function<void()> handler);
    // A control's WM_NOTIFY notification.
    void OnNotifyCode(UINT id, UINT code, std::function<LRESULT(NMHDR*)> handler);
    // Notifications that this control sends to its parent, handled by the control itself; a
    // handler that answers FALSE lets the parent handle the notification as well.
    void OnReflectCommand(WORD code, std::function<BOOL()> handler);
    void OnReflectNotify(UINT code, std::function<BOOL(NMHDR*, LRESULT*)> handler);

    // --- virtual handlers; each passes its message on unless overridden --------------------------
    virtual int OnCreate(CREATESTRUCTW* create);
    virtual void OnDestroy();
    virtual void OnPaint();
    virtual BOOL OnEraseBkgnd(HDC dc);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnClose();
    virtual void OnShowWindow(BOOL show, UINT status);
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnMouseMove(UINT flags, POINT point);
    virtual void OnLButtonDown(UINT flags, POINT point);
    virtual void OnLButtonUp(UINT flags, POINT point);
    virtual void OnLButtonDblClk(UINT flags, POINT point);
    virtual void OnRButtonDown(UINT flags, POINT point);
    virtual void OnRButtonUp(UINT flags, POINT point);
    virtual void OnMouseHover(UINT flags, POINT point);
    virtual void OnMouseLeave();
    virtual BOOL OnSetCursor(Window* window, UINT hitTest, UINT message);
    virtual BOOL OnQueryEndSession();
    virtual void OnEndSession(BOOL ending);
    // An owner-drawn control or menu item of this window wants drawing or measuring; a control's
    // own object gets the request first (OnChildNotify).
    virtual void OnDrawItem(int id, DRAWITEMSTRUCT* draw);
    virtual void OnMeasureItem(int id, MEASUREITEMSTRUCT* measure);

    // --- operations ----------------------------------------------------------------------------
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr);
    BOOL KillTimer(UINT_PTR id);

    void SetWindowText(std::wstring_view text);
    std::wstring GetWindowText() const;
    int GetWindowTextLength() const;

    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const RECT& rect, BOOL repaint = TRUE);
    // insertAfter: a window, or one of &wndTop, &wndBottom, &wndTopMost, &wndNoTopMost.
    BOOL SetWindowPos(const Window* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void GetWindowRect(RECT* rect) const;
    void GetClientRect(RECT* rect) const;
    void ClientToScreen(POINT* point) const;
    void ScreenToClient(POINT* point) const;
    int SetWindowRgn(HRGN region, BOOL redraw);

    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL SetForegroundWindow();
    Window* SetFocus();
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    void UpdateWindow();

    Window* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    Window* GetParent() const;

    void SetFont(HFONT font, BOOL redraw = TRUE);
    HICON SetIcon(HICON icon, BOOL big);

    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    // SWP_ flags other than 0 also apply the frame change, as the class library does.
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);

    // The z-order places of SetWindowPos.
    static const Window wndTop;
    static const Window wndBottom;
    static const Window wndTopMost;
    static const Window wndNoTopMost;

  protected:
    // The message-number handlers and the virtual handlers; FALSE sends the message to
    // DefWindowProc.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  private:
    friend class WindowAccess;
    explicit Window(HWND marker);

    // OnWndMsg's handling of each group of messages, each answering as OnWndMsg does.
    BOOL OnNotificationMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    BOOL OnLifetimeMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    BOOL OnPaintMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    BOOL OnMouseMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    struct ControlKey {
        UINT id;
        UINT code;
        bool operator<(const ControlKey& other) const {
            return id != other.id ? id < other.id : code < other.code;
        }
    };
    struct CommandRange {
        UINT first;
        UINT last;
        std::function<void(UINT)> handler;
    };

    HWND m_hWnd = nullptr;
    bool m_ownsWindow = false;
    bool m_marker = false;
    std::unordered_map<UINT, MessageHandler> m_messageHandlers;
    std::unordered_map<UINT, std::function<void()>> m_commandHandlers;
    std::vector<CommandRange> m_commandRanges;
    std::map<ControlKey, std::function<void()>> m_controlHandlers;
    std::map<ControlKey, std::function<LRESULT(NMHDR*)>> m_notifyHandlers;
    std::unordered_map<UINT, std::function<BOOL()>> m_reflectCommand;
    std::unordered_map<UINT, std::function<BOOL(NMHDR*, LRESULT*)>> m_reflectNotify;
};

}  // namespace platform::ui
