// Unix stream sockets for the host and its clients: an owning descriptor, and listening on and
// connecting to a socket path of any length.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace mirel {

// A file descriptor that closes itself.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    explicit operator bool() const { return Valid(); }
    int Release() { return std::exchange(m_fd, -1); }
    void Reset(int fd = -1);

  private:
    int m_fd = -1;
};

// The host's socket on the current machine: <run folder>/mirel.sock. None, with the reason, when
// there is no machine.
std::optional<std::filesystem::path> DefaultSocketPath(std::string* whyNot = nullptr);

// A socket path longer than sockaddr_un can hold is reached through its folder's descriptor
// (/proc/self/fd/N/name), so machine folders may lie anywhere. Both answer an invalid descriptor
// and set *error to the errno value on failure.
UniqueFd ConnectUnix(const std::filesystem::path& path, int* error = nullptr);
UniqueFd ListenUnix(const std::filesystem::path& path, int backlog, int* error = nullptr);

}  // namespace mirel
