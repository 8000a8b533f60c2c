// Shell_NotifyIconW: the process's notification icons.

#include "notify_icons.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "drawing_internal.h"
#include "platform/ui/shell.h"
#include "platform/ui/window_functions.h"
#include "remote_windows.h"
#include "shell_hooks.h"
#include "window_internal.h"

namespace platform {
namespace {

// One notification icon, keyed by its window and id. presenter exists only while the icon is meant
// to be seen in the tray.
struct Icon {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callback = 0;
    HICON icon = nullptr;
    std::wstring tip;
    DWORD state = 0;
    std::unique_ptr<ui::detail::TrayPresenter> presenter;
};

// User-interface thread only. Never destroyed: a program that the toolkit ends from inside (its X
// server went away) runs the exit handlers after the toolkit's own, and an icon's window can no
// longer be taken down then; the layer's shutdown removes the icons of an orderly end.
std::vector<std::unique_ptr<Icon>>& Icons() {
    static auto* icons = new std::vector<std::unique_ptr<Icon>>;
    return *icons;
}

// A linear search by window and id. That pair names at most one icon, because NIM_ADD refuses a
// second one.
Icon* FindIcon(HWND hwnd, UINT id) {
    for (auto& icon : Icons()) {
        if (icon->hwnd == hwnd && icon->id == id) {
            return icon.get();
        }
    }
    return nullptr;
}

// The icon is looked up again on each click. A click that arrives after the icon is removed, or
// before a callback message is set, posts nothing. The message carries the id in wParam and the
// mouse message in lParam.
void Deliver(HWND hwnd, UINT id, UINT mouseMessage) {
    Icon* icon = FindIcon(hwnd, id);
    if (icon != nullptr && icon->callback != 0) {
        PostMessageW(hwnd, icon->callback, id, static_cast<LPARAM>(mouseMessage));
    }
}

// The tip is read up to the first null within the 128-character field; with no null, all 128
// characters are taken.
std::wstring TipOf(const NOTIFYICONDATAW& data) {
    const wchar_t* end = std::find(data.szTip, data.szTip + 128, L'\0');
    return std::wstring(data.szTip, end);
}

// Shows or hides the icon in the tray as its state and picture say.
void Present(Icon& icon) {
    // No picture, or NIS_HIDDEN set, drops the presenter, which takes the icon out of the tray.
    const bool wanted = icon.icon != nullptr && !(icon.state & NIS_HIDDEN);
    if (!wanted) {
        icon.presenter.reset();
        return;
    }
    if (!icon.presenter) {
        // Clicks capture the window and id rather than the Icon, so a click after the icon is gone
        // finds nothing instead of reaching a destroyed Icon.
        const HWND hwnd = icon.hwnd;
        const UINT id = icon.id;
        icon.presenter = ui::detail::MakeTrayPresenter(
            [hwnd, id](UINT mouseMessage) { Deliver(hwnd, id, mouseMessage); });
    }
    // Checked again because MakeTrayPresenter may yield none. The picture and tip are pushed again
    // on every Apply.
    if (icon.presenter) {
        icon.presenter->SetIcon(ui::detail::QIconOf(icon.icon));
        icon.presenter->SetTip(QString::fromStdWString(icon.tip));
    }
}

// Only the parts whose NIF_ flag is set change, and for state only the bits in dwStateMask.
// Example: with state NIS_HIDDEN, mask NIS_HIDDEN and dwState 0, the hidden bit clears and Present
// shows the icon again.
void Apply(Icon& icon, const NOTIFYICONDATAW& data) {
    if (data.uFlags & NIF_MESSAGE) {
        icon.callback = data.uCallbackMessage;
    }
    if (data.uFlags & NIF_ICON) {
        icon.icon = data.hIcon;
    }
    if (data.uFlags & NIF_TIP) {
        icon.tip = TipOf(data);
    }
    if (data.uFlags & NIF_STATE) {
        icon.state = (icon.state & ~data.dwStateMask) | (data.dwState & data.dwStateMask);
    }
    Present(icon);
}

}  // namespace

namespace ui::detail {

// Runs when a window goes, so its icons and their tray entries go with it.
void RemoveWindowNotifyIcons(HWND hwnd) {
    std::erase_if(Icons(), [&](const std::unique_ptr<Icon>& icon) { return icon->hwnd == hwnd; });
}

void RemoveAllNotifyIcons() {
    Icons().clear();
}

namespace {

// The windows reach the icons through their hooks: a window's icons go with it, and another
// process may remove one.
[[maybe_unused]] const bool g_hooked = [] {
    ShellHooks& hooks = Shell();
    hooks.windowGone = RemoveWindowNotifyIcons;
    hooks.allWindowsGone = RemoveAllNotifyIcons;
    // Only the window and id are filled in, since removal finds the icon by them alone.
    hooks.deleteIcon = [](HWND hwnd, UINT id) {
        NOTIFYICONDATAW data;
        data.hWnd = hwnd;
        data.uID = id;
        return Shell_NotifyIconW(NIM_DELETE, &data) != FALSE;
    };
    return true;
}();

}  // namespace

}  // namespace ui::detail

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The window is looked up on the caller's thread to decide between a local icon and another
    // process's.
    ui::detail::RecordPtr record = ui::detail::WindowTable::Get().Find(data->hWnd);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (record->kind == ui::detail::WindowKind::Remote) {
        // Another process's icon: only its removal can be asked for, as a handle of this
        // process's pictures would mean nothing there.
        if (message != NIM_DELETE) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        return ui::detail::RemoteDeleteNotifyIcon(record, data->uID) ? TRUE : FALSE;
    }
    // Copied so the work on the user-interface thread runs on its own snapshot of the request.
    const NOTIFYICONDATAW request = *data;
    return ui::detail::OnUi<BOOL>(
        [&]() -> BOOL {
            // Checked again on the user-interface thread, because the window may be gone by the
            // time this runs.
            if (!ui::detail::WindowTable::Get().FindLocal(request.hWnd)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            Icon* icon = FindIcon(request.hWnd, request.uID);
            switch (message) {
                case NIM_ADD: {
                    if (icon != nullptr) {
                        SetLastError(ERROR_ALREADY_EXISTS);
                        return FALSE;
                    }
                    // Pushed before Apply; ref stays valid because the Icon lives on the heap.
                    auto added = std::make_unique<Icon>();
                    added->hwnd = request.hWnd;
                    added->id = request.uID;
                    Icon& ref = *added;
                    Icons().push_back(std::move(added));
                    Apply(ref, request);
                    return TRUE;
                }
                case NIM_MODIFY:
                    if (icon == nullptr) {
                        SetLastError(ERROR_NOT_FOUND);
                        return FALSE;
                    }
                    Apply(*icon, request);
                    return TRUE;
                case NIM_DELETE:
                    if (icon == nullptr) {
                        SetLastError(ERROR_NOT_FOUND);
                        return FALSE;
                    }
                    // Erasing by pointer destroys the Icon and its presenter, which takes the icon
                    // out of the tray.
                    std::erase_if(Icons(), [&](const std::unique_ptr<Icon>& one) {
                        return one.get() == icon;
                    });
                    return TRUE;
                // Accepted for an existing icon and otherwise ignored.
                case NIM_SETFOCUS:
                case NIM_SETVERSION:
                    if (icon == nullptr) {
                        SetLastError(ERROR_NOT_FOUND);
                        return FALSE;
                    }
                    return TRUE;
                default:
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return FALSE;
            }
        },
        FALSE);
}

// Returns E_FAIL when the icon is unknown, not shown, or when the tray gives no geometry. The
// rectangle returned excludes its right and bottom edges.
HRESULT Shell_NotifyIconGetRect(const NOTIFYICONIDENTIFIER* identifier, RECT* rect) {
    if (identifier == nullptr || rect == nullptr) {
        return E_INVALIDARG;
    }
    return ui::detail::OnUi<HRESULT>(
        [&]() -> HRESULT {
            Icon* icon = FindIcon(identifier->hWnd, identifier->uID);
            if (icon == nullptr || !icon->presenter) {
                return E_FAIL;
            }
            const std::optional<QRect> where = icon->presenter->Geometry();
            if (!where) {
                return E_FAIL;
            }
            *rect = RECT{where->left(), where->top(), where->left() + where->width(),
                         where->top() + where->height()};
            return S_OK;
        },
        E_FAIL);
}

namespace ui {

// Posts the message a click on the icon would. Returns FALSE with ERROR_NOT_FOUND when there is no
// such icon or it has no callback message.
BOOL DeliverNotifyIconMouse(HWND window, UINT id, UINT mouseMessage) {
    return detail::OnUi<BOOL>(
        [&]() -> BOOL {
            Icon* icon = FindIcon(window, id);
            if (icon == nullptr || icon->callback == 0) {
                SetLastError(ERROR_NOT_FOUND);
                return FALSE;
            }
            return PostMessageW(window, icon->callback, id, static_cast<LPARAM>(mouseMessage));
        },
        FALSE);
}

// A snapshot taken on the user-interface thread. inTray is true only when the presenter reports
// where the icon sits.
std::vector<NotifyIconInfo> NotifyIcons() {
    return detail::OnUi<std::vector<NotifyIconInfo>>(
        [&] {
            std::vector<NotifyIconInfo> all;
            for (const auto& icon : Icons()) {
                NotifyIconInfo info;
                info.window = icon->hwnd;
                info.id = icon->id;
                info.callbackMessage = icon->callback;
                info.icon = icon->icon;
                info.tip = icon->tip;
                info.hidden = (icon->state & NIS_HIDDEN) != 0;
                info.inTray = icon->presenter && icon->presenter->Geometry().has_value();
                all.push_back(std::move(info));
            }
            return all;
        },
        {});
}

}  // namespace ui
}  // namespace platform
