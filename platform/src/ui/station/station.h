// The account's window station: how the processes of one account reach each other's windows.
//
// Every process that has windows serves a Unix socket "<pid>.sock" in the machine's
// run/ui/<account>/ folder, which only the account can enter. Another process of the account
// connects, sends one request and reads one answer: find a top-level window by class and title,
// post or send a message to a window, ask whether a window exists, remove a notification icon,
// or end the desktop session. The server takes requests only from peers of its own Linux user
// (the kernel's peer credentials). Frames are small, little-endian and bounded; a malformed one
// ends that connection and nothing else.
//
// This part knows nothing of the toolkit: the server hands each request to the handlers it is
// given, which carry it to the user-interface thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui::station {

struct FindQuery {
    std::optional<std::wstring> className;
    std::optional<std::wstring> windowName;
};

// What a request reports back: a Windows error (0 for success) and a result.
struct Answer {
    std::uint32_t error = 0;
    std::int64_t value = 0;
};

struct Handlers {
    std::function<std::uint32_t(const FindQuery&)> find;  // the window's handle, or 0
    std::function<Answer(std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
                         std::int64_t lParam)>
        post;
    std::function<Answer(std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
                         std::int64_t lParam)>
        send;
    std::function<bool(std::uint32_t window)> isWindow;
    std::function<Answer(std::uint32_t window, std::uint32_t id)> deleteIcon;
    std::function<void(std::int64_t flags)> endSession;
};

// The account's folder, created when missing; none without a machine.
std::optional<std::filesystem::path> StationFolder(std::string* whyNot = nullptr);

bool StartServer(Handlers handlers, std::string* error = nullptr);
// Stops taking requests and waits until those taken are answered, calling serveWhileWaiting
// meanwhile (a request may wait for the caller's thread).
void StopServer(const std::function<void()>& serveWhileWaiting = {});

// The processes of the account (other than this one) that serve a station, by process id.
std::vector<int> Peers();

// Requests to one peer. None when the peer cannot be reached (it is gone, or it broke the
// protocol); a peer found gone has its socket file removed.
std::optional<std::uint32_t> Find(int pid, const FindQuery& query);
std::optional<Answer> Post(int pid, std::uint32_t window, std::uint32_t message,
                           std::uint64_t wParam, std::int64_t lParam);
// Waits for the answer without a time limit, as SendMessage does; while it waits, wakeFd (when
// not -1) becoming readable runs onWake, so that a waiting user-interface thread still handles
// what is sent to it.
std::optional<Answer> Send(int pid, std::uint32_t window, std::uint32_t message,
                           std::uint64_t wParam, std::int64_t lParam, int wakeFd,
                           const std::function<void()>& onWake);
std::optional<bool> IsWindow(int pid, std::uint32_t window);
std::optional<Answer> DeleteIcon(int pid, std::uint32_t window, std::uint32_t id);
std::optional<Answer> EndSession(int pid, std::int64_t flags);

}  // namespace platform::ui::station
