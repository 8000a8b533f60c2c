// Windows of the account's other processes, and serving this process's windows to them.

#include "remote_windows.h"

#include "message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window_functions.h"
#include "session.h"
#include "shell_hooks.h"
#include "station.h"
#include "window_internal.h"

namespace platform::ui::detail {
namespace {

// Remote handles travel as 32-bit values. The upper bits are zero-filled when an HWND is rebuilt,
// and ValueOf cuts them off.
HWND HandleOf(std::uint32_t value) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
}

std::uint32_t ValueOf(HWND hwnd) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hwnd));
}

// A null pointer becomes an empty optional, which the query reads as "any".
std::optional<std::wstring> Optional(const wchar_t* text) {
    return text != nullptr ? std::optional<std::wstring>(text) : std::nullopt;
}

// An answer that carries only an error code, with value 0.
station::Answer Failed(DWORD error) {
    return station::Answer{error, 0};
}

// Sets the last error and returns false, so callers can return in one expression.
bool Failure(DWORD error) {
    SetLastError(error);
    return false;
}

}  // namespace

// Checked both when sending out and when serving, so neither side passes on a message whose
// parameters are addresses.
bool CarriesPointers(UINT message) {
    switch (message) {
        case WM_CREATE:
        case WM_SETTEXT:
        case WM_GETTEXT:
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case 0x004A:  // WM_COPYDATA
        case WM_NOTIFY:
            return true;
        default:
            // The combo-box and list-view messages that take texts and records.
            return (message >= CB_ADDSTRING && message <= 0x0163) ||
                   (message >= LVM_FIRST && message < LVM_FIRST + 0x100);
    }
}

// Peers are asked in the order station::Peers gives them. The first that reports a non-zero handle
// wins and gets a local proxy from the window table; a peer that fails to answer or reports 0 is
// skipped.
HWND FindRemoteWindow(const wchar_t* className, const wchar_t* windowName) {
    station::FindQuery query{Optional(className), Optional(windowName)};
    for (int pid : station::Peers()) {
        const std::optional<std::uint32_t> found = station::Find(pid, query);
        if (found && *found != 0) {
            return WindowTable::Get().ProxyFor(pid, *found);
        }
    }
    return nullptr;
}

bool PostRemote(const RecordPtr& proxy, UINT message, WPARAM wParam, LPARAM lParam) {
    // Refused before any traffic, with ERROR_MESSAGE_SYNC_ONLY.
    if (CarriesPointers(message)) {
        return Failure(ERROR_MESSAGE_SYNC_ONLY);
    }
    const std::optional<station::Answer> answer =
        station::Post(proxy->remotePid, proxy->remoteHandle, message, wParam, lParam);
    // No answer at all means the process could not be reached, and it is reported as an invalid
    // handle.
    if (!answer) {
        return Failure(ERROR_INVALID_WINDOW_HANDLE);
    }
    // A served answer with a non-zero error passes that error on to this thread.
    return answer->error == 0 ? true : Failure(answer->error);
}

LRESULT SendRemote(const RecordPtr& proxy, UINT message, WPARAM wParam, LPARAM lParam) {
    if (CarriesPointers(message)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return 0;
    }
    MessageQueue& queue = MessageQueue::Get();
    // Only the user-interface thread hands its wake descriptor to the wait; other threads wait
    // without serving anything.
    const bool ui = queue.IsUiThread();
    // A user-interface thread that waits still handles what other threads send it, so that two
    // windows that send to each other do not wait for each other for ever.
    const std::optional<station::Answer> answer =
        station::Send(proxy->remotePid, proxy->remoteHandle, message, wParam, lParam,
                      ui ? queue.WakeFd() : -1, [&queue] {
                          // Runs while waiting, when the descriptor becomes readable. It clears
                          // the wake signal first, so the wait does not wake again for the same
                          // work, then runs the sent work queued here.
                          queue.DrainWakeFd();
                          queue.ProcessSent();
                      });
    if (!answer) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A zero error leaves the last error as it was; the value is returned either way.
    if (answer->error != 0) {
        SetLastError(answer->error);
    }
    return static_cast<LRESULT>(answer->value);
}

bool RemoteIsWindow(const RecordPtr& proxy) {
    // A process that cannot be reached counts as having no such window.
    return station::IsWindow(proxy->remotePid, proxy->remoteHandle).value_or(false);
}

bool RemoteDeleteNotifyIcon(const RecordPtr& proxy, UINT id) {
    const std::optional<station::Answer> answer =
        station::DeleteIcon(proxy->remotePid, proxy->remoteHandle, id);
    if (!answer) {
        return Failure(ERROR_INVALID_WINDOW_HANDLE);
    }
    return answer->error == 0 ? true : Failure(answer->error);
}

bool StartWindowStation() {
    station::Handlers handlers;
    // Serving side. A null result from the local lookup becomes 0, which FindRemoteWindow treats
    // as not found.
    handlers.find = [](const station::FindQuery& query) -> std::uint32_t {
        const HWND found =
            FindLocalTopLevel(query.className ? query.className->c_str() : nullptr,
                              query.windowName ? query.windowName->c_str() : nullptr);
        return ValueOf(found);
    };
    handlers.post = [](std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
                       std::int64_t lParam) {
        const HWND hwnd = HandleOf(window);
        // Handles that are not this process's windows are rejected before the message is looked
        // at.
        if (!WindowTable::Get().FindLocal(hwnd)) {
            return Failed(ERROR_INVALID_WINDOW_HANDLE);
        }
        if (CarriesPointers(message)) {
            return Failed(ERROR_MESSAGE_SYNC_ONLY);
        }
        // Goes through this process's own PostMessageW, so the local queue's limits and errors
        // apply; success is an Answer with error 0.
        return PostMessageW(hwnd, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam))
                   ? station::Answer{}
                   : Failed(GetLastError());
    };
    handlers.send = [](std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
                       std::int64_t lParam) {
        const HWND hwnd = HandleOf(window);
        if (!WindowTable::Get().FindLocal(hwnd)) {
            return Failed(ERROR_INVALID_WINDOW_HANDLE);
        }
        if (CarriesPointers(message)) {
            return Failed(ERROR_MESSAGE_SYNC_ONLY);
        }
        // Cleared first, so the error sent back is one set during this SendMessageW and not a
        // leftover.
        SetLastError(0);
        const LRESULT result =
            SendMessageW(hwnd, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
        return station::Answer{GetLastError(), static_cast<std::int64_t>(result)};
    };
    handlers.isWindow = [](std::uint32_t window) {
        RecordPtr record = WindowTable::Get().FindLocal(HandleOf(window));
        // A window that is being destroyed already counts as gone.
        return record && !record->destroying;
    };
    handlers.deleteIcon = [](std::uint32_t window, std::uint32_t id) {
        const HWND hwnd = HandleOf(window);
        if (!WindowTable::Get().FindLocal(hwnd)) {
            return Failed(ERROR_INVALID_WINDOW_HANDLE);
        }
        // Without the shell's room the process has no icons to remove.
        if (Shell().deleteIcon == nullptr) {
            return Failed(ERROR_NOT_FOUND);
        }
        return Shell().deleteIcon(hwnd, id) ? station::Answer{} : Failed(GetLastError());
    };
    handlers.endSession = [](std::int64_t flags) {
        // Blocks until the user-interface thread has run the session end. If that thread is gone,
        // RunOnUi returns false and nothing runs.
        MessageQueue::Get().RunOnUi([flags] { EndSessionNow(static_cast<LPARAM>(flags)); });
    };
    return station::StartServer(std::move(handlers));
}

void StopWindowStation() {
    // A request in flight may be waiting for this thread to run its work.
    station::StopServer([] { MessageQueue::Get().ProcessSent(); });
}

}  // namespace platform::ui::detail
