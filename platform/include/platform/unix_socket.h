// Unix stream sockets of the layer and everything above it: listening on and connecting to a socket
// path of any length, and moving whole byte runs over a stream with bounded waits. Each protocol
// keeps its own frames on top.
#pragma once

#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "platform/unique_fd.h"

namespace platform {

// A socket path longer than sockaddr_un can hold is reached through its folder's descriptor
// (/proc/self/fd/N/name), so machine folders may lie anywhere. Both answer an invalid descriptor
// and set *error to the errno value on failure.
[[nodiscard]] UniqueFd ConnectUnix(const std::filesystem::path& path, int* error = nullptr);
[[nodiscard]] UniqueFd ListenUnix(const std::filesystem::path& path, int backlog,
                                  int* error = nullptr);

enum class Fill {
    Ok,
    Eof,       // the peer ended the stream
    Error,     // the stream failed
    TimedOut,  // a wait ran out
};

// Reads byte runs that belong together (the parts of one frame) from a stream. The wait for the
// first byte is bounded by firstByteMs (without limit when it is negative: a peer may stay idle);
// from the first byte on, everything read through this reader must arrive within wholeMs, so that
// a peer cannot hold a reader with half a frame forever, not even by sending a byte now and then.
class StreamReader {
  public:
    StreamReader(int fd, int firstByteMs, int wholeMs)
        : m_fd(fd), m_firstByteMs(firstByteMs), m_wholeMs(wholeMs) {}

    // While waiting, a readable wakeFd runs onWake (which should drain it), so that a reader that
    // waits on a peer can still serve its own callers.
    void WakeOn(int wakeFd, std::function<void()> onWake) {
        m_wakeFd = wakeFd;
        m_onWake = std::move(onWake);
    }

    // Fills buffer completely.
    [[nodiscard]] Fill Read(std::span<std::byte> buffer);
    // Whether any byte has been read.
    [[nodiscard]] bool Begun() const { return m_deadline.has_value(); }

  private:
    using Clock = std::chrono::steady_clock;

    int m_fd;
    int m_firstByteMs;
    int m_wholeMs;
    int m_wakeFd = -1;
    std::function<void()> m_onWake;
    std::optional<Clock::time_point> m_deadline;
};

// Writes all of the parts, in order, without raising SIGPIPE. False when the stream failed. The
// parts' bases and lengths are used up as they go.
[[nodiscard]] bool SendAll(int fd, std::span<iovec> parts);

}  // namespace platform
