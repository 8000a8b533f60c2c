// Tool tips: a small topmost window with one line of text that shows while the pointer is over a
// tool, a control of another window (or a rectangle of a window).
//
// The owner creates the control, adds its tools and hands it every mouse message that its windows
// get (RelayEvent, from its PreTranslateMessage); the control learns from those where the pointer
// is, as the toolkit gives it no events of windows that are not its own. A tool whose text is
// LPSTR_TEXTCALLBACKW asks for it each time it is to show: TTN_NEEDTEXTW goes (sent) to the
// window named in the tool's hwnd, with the tool's uId as idFrom; the answer is the text at
// lpszText, or in szText when lpszText is left alone. The tip shows on the first mouse move over
// a tool and goes when the pointer leaves it, a button is pressed, or the control is switched off.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace platform::ui {

inline constexpr wchar_t kToolTipClass[] = L"tooltips_class32";

constexpr UINT TTM_ACTIVATE = WM_USER + 1;
constexpr UINT TTM_RELAYEVENT = WM_USER + 7;
constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
constexpr UINT TTM_POP = WM_USER + 28;
constexpr UINT TTM_ADDTOOLW = WM_USER + 50;

constexpr UINT TTN_FIRST = 0u - 520u;
constexpr UINT TTN_NEEDTEXTW = TTN_FIRST - 10;

// The tool is a window: uId is its handle and its area the whole window.
constexpr UINT TTF_IDISHWND = 0x0001;
constexpr UINT TTF_SUBCLASS = 0x0010;

// The text that a tool asks for when it is to show.
inline LPWSTR const LPSTR_TEXTCALLBACKW = reinterpret_cast<LPWSTR>(static_cast<INT_PTR>(-1));

struct TOOLINFOW {
    UINT cbSize = sizeof(TOOLINFOW);
    UINT uFlags = 0;
    HWND hwnd = nullptr;  // the window the tool belongs to, which is asked for its text
    UINT_PTR uId = 0;
    RECT rect{};  // in hwnd's client coordinates, unless TTF_IDISHWND
    HINSTANCE hinst = nullptr;
    LPWSTR lpszText = nullptr;
    LPARAM lParam = 0;
};

// TTN_NEEDTEXTW's request. szText holds 80 characters, its NUL included.
struct NMTTDISPINFOW {
    NMHDR hdr;
    LPWSTR lpszText = nullptr;
    WCHAR szText[80] = {};
    HINSTANCE hinst = nullptr;
    UINT uFlags = 0;
    LPARAM lParam = 0;
};

class ToolTipCtrl : public Window {
  public:
    ToolTipCtrl();
    ~ToolTipCtrl() override;

    // A hidden popup owned by parent's top-level window. FALSE when it could not be made.
    BOOL Create(Window* parent, DWORD style = 0);
    // Each sends the control's message.
    void Activate(BOOL activate);
    // The whole window as a tool, its text text (LPSTR_TEXTCALLBACKW: asked of its parent).
    BOOL AddTool(Window* tool, LPCWSTR text = LPSTR_TEXTCALLBACKW);
    void RelayEvent(MSG* msg);
    int GetToolCount() const;

  protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnPaint() override;

  private:
    struct Tool {
        TOOLINFOW info;
        std::wstring text;  // when the tool's text is not asked for
        bool callback = false;
    };
    void Track(const MSG& msg);
    // The tool under the pointer of a mouse message, or -1.
    int ToolAt(const MSG& msg) const;
    std::wstring TextOf(const Tool& tool);
    void Show(int index);
    void Hide();

    std::vector<Tool> m_tools;
    bool m_active = false;
    int m_shown = -1;
};

}  // namespace platform::ui
