/*
 * Implements a tooltip control as a window that answers the TTM_ messages itself. AddTool,
 * Activate and the other wrappers only send messages, and OnWndMsg turns them into state in
 * m_tools and m_active. RelayEvent hands the owner's mouse messages to Track, which uses ToolAt to
 * find the tool under the pointer. Show then gets that tool's text, either stored or asked of the
 * owner with TTN_NEEDTEXTW, sizes the popup to fit it and places it below the cursor. m_shown
 * holds the index of the visible tool, or -1 when hidden, and OnPaint draws the window text inside
 * the padding.
 */
#include "platform/ui/tool_tip.h"

#include "platform/ui/drawing.h"
#include "platform/ui/system.h"
#include "platform/ui/window_functions.h"

namespace platform::ui {
namespace {

// Room around the text, and how far below the pointer the tip opens.
constexpr int kPadding = 4;
constexpr int kBelowPointer = 20;

bool IsMouseMessage(UINT message) {
    return message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK;
}

// The right and bottom edges are excluded: point (10, 5) is outside the rect {0, 0, 10, 10}.
bool Inside(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
           point.y < rect.bottom;
}

}  // namespace

ToolTipCtrl::ToolTipCtrl() = default;

ToolTipCtrl::~ToolTipCtrl() = default;

BOOL ToolTipCtrl::Create(Window* parent, DWORD style) {
    return CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kToolTipClass, L"", WS_POPUP | style,
                    RECT{0, 0, 0, 0}, parent, 0);
}

void ToolTipCtrl::Activate(BOOL activate) {
    SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(activate));
}

BOOL ToolTipCtrl::AddTool(Window* tool, LPCWSTR text) {
    if (tool == nullptr || tool->GetSafeHwnd() == nullptr)
        return FALSE;
    TOOLINFOW info;
    info.uFlags = TTF_IDISHWND;
    // Notifications for a window tool go to the tool's parent; a window with no parent receives
    // its own.
    Window* owner = tool->GetParent();
    info.hwnd = owner != nullptr ? owner->GetSafeHwnd() : tool->GetSafeHwnd();
    // uId carries the tool window's handle, which ToolAt casts back to match the window a message
    // is for.
    info.uId = reinterpret_cast<UINT_PTR>(tool->GetSafeHwnd());
    info.lpszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void ToolTipCtrl::RelayEvent(MSG* msg) {
    SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
}

int ToolTipCtrl::GetToolCount() const {
    return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT));
}

BOOL ToolTipCtrl::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case TTM_ACTIVATE:
            // Deactivating hides any visible tip; activating shows nothing until the next relayed
            // move.
            m_active = wParam != 0;
            if (!m_active)
                Hide();
            *result = 0;
            return TRUE;
        case TTM_ADDTOOLW: {
            const auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
            if (info == nullptr || info->cbSize < sizeof(TOOLINFOW)) {
                *result = FALSE;
                return TRUE;
            }
            Tool tool;
            tool.info = *info;
            tool.callback = info->lpszText == LPSTR_TEXTCALLBACKW;
            if (!tool.callback && info->lpszText != nullptr)
                tool.text = info->lpszText;
            // The text has been copied into tool.text, so the caller's string need not outlive the
            // call, and the stored TOOLINFOW keeps no pointer to it.
            tool.info.lpszText = nullptr;
            m_tools.push_back(std::move(tool));
            *result = TRUE;
            return TRUE;
        }
        case TTM_RELAYEVENT:
            if (const auto* msg = reinterpret_cast<const MSG*>(lParam))
                Track(*msg);
            *result = 0;
            return TRUE;
        case TTM_GETTOOLCOUNT:
            *result = static_cast<LRESULT>(m_tools.size());
            return TRUE;
        case TTM_POP:
            Hide();
            *result = 0;
            return TRUE;
        default:
            return Window::OnWndMsg(message, wParam, lParam, result);
    }
}

void ToolTipCtrl::Track(const MSG& msg) {
    if (!m_active || !IsMouseMessage(msg.message))
        return;
    if (msg.message != WM_MOUSEMOVE) {
        // A click ends the tip until the pointer comes to a tool anew.
        Hide();
        return;
    }
    const int index = ToolAt(msg);
    // Moving within the same tool leaves the tip as it is. Moving to another tool hides the old
    // tip and shows the new one, and moving to no tool (-1) only hides it.
    if (index == m_shown)
        return;
    Hide();
    if (index >= 0)
        Show(index);
}

int ToolTipCtrl::ToolAt(const MSG& msg) const {
    const POINT point{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    for (std::size_t i = 0; i < m_tools.size(); ++i) {
        const TOOLINFOW& info = m_tools[i].info;
        // A window tool matches messages for that window or any of its descendants. A rect tool
        // matches only messages for info.hwnd whose point lies in info.rect. The first match in
        // the order tools were added wins.
        if (info.uFlags & TTF_IDISHWND) {
            const HWND tool = reinterpret_cast<HWND>(info.uId);
            if (tool == msg.hwnd || IsChild(tool, msg.hwnd))
                return static_cast<int>(i);
        } else if (info.hwnd == msg.hwnd && Inside(info.rect, point)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::wstring ToolTipCtrl::TextOf(const Tool& tool) {
    if (!tool.callback)
        return tool.text;
    NMTTDISPINFOW request;
    request.hdr.hwndFrom = GetSafeHwnd();
    request.hdr.idFrom = tool.info.uId;
    request.hdr.code = TTN_NEEDTEXTW;
    request.uFlags = tool.info.uFlags;
    request.lParam = tool.info.lParam;
    SendMessageW(tool.info.hwnd, WM_NOTIFY, tool.info.uId, reinterpret_cast<LPARAM>(&request));
    // A reply that points elsewhere is taken as the string; otherwise the text is read from
    // szText.
    if (request.lpszText != nullptr && request.lpszText != LPSTR_TEXTCALLBACKW &&
        request.lpszText != request.szText)
        return request.lpszText;
    // The buffer may come back full without its NUL: only its 80 characters count.
    std::size_t length = 0;
    while (length < std::size(request.szText) && request.szText[length] != 0)
        ++length;
    return std::wstring(request.szText, length);
}

void ToolTipCtrl::Show(int index) {
    const std::wstring text = TextOf(m_tools[static_cast<std::size_t>(index)]);
    // Empty text shows nothing and leaves m_shown at -1, since Track has already hidden the tip,
    // so the next move over the same tool asks for its text again.
    if (text.empty())
        return;
    SetWindowText(text);
    HDC dc = ::platform::GetDC(GetSafeHwnd());
    // The text is measured with the same stock font OnPaint draws with, so the window fits the
    // drawn text.
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, old);
    ::platform::ReleaseDC(GetSafeHwnd(), dc);
    POINT at{};
    GetCursorPos(&at);
    // The size is the text extent plus the padding on each side: text measuring 60 by 13 gives a
    // 68 by 21 window, placed 20 pixels below the cursor.
    SetWindowPos(&wndTopMost, at.x, at.y + kBelowPointer, extent.cx + 2 * kPadding,
                 extent.cy + 2 * kPadding, SWP_NOACTIVATE);
    ShowWindow(SW_SHOWNOACTIVATE);
    Invalidate(TRUE);
    m_shown = index;
}

void ToolTipCtrl::Hide() {
    if (m_shown < 0)
        return;
    // Hide does nothing when no tip is visible, so repeated clicks or deactivations do not call
    // ShowWindow again.
    m_shown = -1;
    ShowWindow(SW_HIDE);
}

void ToolTipCtrl::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(GetSafeHwnd(), &paint);
    RECT client;
    GetClientRect(&client);
    // The client area is filled with the info background colour and then framed in the info text
    // colour.
    FillRect(dc, &client, GetSysColorBrush(COLOR_INFOBK));
    FrameRect(dc, &client, GetSysColorBrush(COLOR_INFOTEXT));
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    const std::wstring text = GetWindowText();
    RECT inside{client.left + kPadding, client.top + kPadding, client.right - kPadding,
                client.bottom - kPadding};
    // The text is drawn on a single line without prefix handling, so an ampersand shows as itself.
    DrawTextW(dc, text.c_str(), -1, &inside, DT_SINGLELINE | DT_LEFT | DT_NOPREFIX);
    SelectObject(dc, old);
    EndPaint(GetSafeHwnd(), &paint);
}

}  // namespace platform::ui
