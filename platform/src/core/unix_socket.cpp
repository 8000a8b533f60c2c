/*
 * Opens connected and listening Unix stream sockets and moves bytes over them with timeouts and
 * partial writes handled. ConnectUnix and ListenUnix both get their descriptor from NewSocket and
 * their address from WithAddress. StreamReader::Read fills a buffer under a first-byte wait and
 * then a deadline that starts with the first data. SendAll repeats sendmsg until every part of a
 * gather list has gone.
 */
#include "platform/unix_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

namespace {

// Runs op with a sockaddr_un for path. A path too long for sun_path goes through a descriptor of
// its folder, which stays open while op runs.
int WithAddress(const std::filesystem::path& path,
                const std::function<int(const sockaddr_un&, socklen_t)>& op) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    UniqueFd folder;
    // A path that does not fit with its terminating NUL is reached as /proc/self/fd/N/name through
    // an O_PATH descriptor of its folder. It still fails with ENAMETOOLONG if that form is too
    // long as well.
    if (text.size() >= sizeof(address.sun_path)) {
        folder.Reset(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder)
            return -1;
        text = "/proc/self/fd/" + std::to_string(folder.Get()) + "/" + path.filename().string();
        if (text.size() >= sizeof(address.sun_path)) {
            errno = ENAMETOOLONG;
            return -1;
        }
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    // The length counts the offset of sun_path plus the path and its terminating NUL.
    return op(address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + 1));
}

UniqueFd NewSocket(int* error) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // errno is stored only when the caller passed somewhere to put it.
    if (!fd && error)
        *error = errno;
    return fd;
}

// The time left until deadline in whole milliseconds, never negative.
int MsUntil(std::chrono::steady_clock::time_point deadline) {
    // Rounding up makes 0.3 ms left count as 1 ms, so poll is not handed a zero wait before the
    // deadline has passed. The result is capped at INT_MAX.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 0x7FFFFFFF));
}

}  // namespace

UniqueFd ConnectUnix(const std::filesystem::path& path, int* error) {
    UniqueFd fd = NewSocket(error);
    if (!fd)
        return fd;
    int rc = WithAddress(path, [&](const sockaddr_un& address, socklen_t length) {
        int r;
        do {
            r = ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length);
        } while (r < 0 && errno == EINTR);
        return r;
    });
    if (rc < 0) {
        if (error)
            *error = errno;
        return UniqueFd();
    }
    return fd;
}

UniqueFd ListenUnix(const std::filesystem::path& path, int backlog, int* error) {
    UniqueFd fd = NewSocket(error);
    if (!fd)
        return fd;
    int rc = WithAddress(path, [&](const sockaddr_un& address, socklen_t length) {
        if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length) < 0)
            return -1;
        return ::listen(fd.Get(), backlog);
    });
    if (rc < 0) {
        if (error)
            *error = errno;
        return UniqueFd();
    }
    return fd;
}

Fill StreamReader::Read(std::span<std::byte> buffer) {
    std::size_t got = 0;
    while (got < buffer.size()) {
        // Before any data arrives the wait is m_firstByteMs. After the first bytes it is the time
        // left until m_deadline, which stays set for later calls on this reader.
        int wait = m_deadline ? MsUntil(*m_deadline) : m_firstByteMs;
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const nfds_t count = m_wakeFd >= 0 ? 2 : 1;
        // With a negative wait and no wake descriptor, poll is skipped and recv blocks. With a
        // wake descriptor, poll waits without limit when the wait is negative.
        if (wait >= 0 || count == 2) {
            int r = ::poll(fds, count, wait);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return Fill::Error;
            if (r == 0)
                return Fill::TimedOut;
            // A wake runs m_onWake, and the loop polls again unless the socket is also ready.
            if (count == 2 && (fds[1].revents & POLLIN) && m_onWake)
                m_onWake();
            // Hang-up and error fall through to recv, which then reports them as Eof or Error.
            if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
        }
        ssize_t n = ::recv(m_fd, buffer.data() + got, buffer.size() - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fill::Error;
        // Eof is returned even when part of the buffer was already filled.
        if (n == 0)
            return Fill::Eof;
        if (!m_deadline)
            m_deadline = Clock::now() + std::chrono::milliseconds(m_wholeMs);
        got += static_cast<std::size_t>(n);
    }
    return Fill::Ok;
}

bool SendAll(int fd, std::span<iovec> parts) {
    std::size_t index = 0;
    // Leading empty parts are skipped so that the first sendmsg starts at data.
    while (index < parts.size() && parts[index].iov_len == 0)
        ++index;
    while (index < parts.size()) {
        msghdr message{};
        message.msg_iov = parts.data() + index;
        message.msg_iovlen = parts.size() - index;
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
        ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A send of zero bytes counts as failure as well.
        if (n <= 0)
            return false;
        auto sent = static_cast<std::size_t>(n);
        // Advances through the caller's iovecs in place. With lengths 4 and 6 and 7 bytes sent,
        // the first part is dropped and the second starts 3 bytes in with 3 bytes left.
        while (index < parts.size() && sent >= parts[index].iov_len)
            sent -= parts[index++].iov_len;
        if (index < parts.size()) {
            parts[index].iov_base = static_cast<char*>(parts[index].iov_base) + sent;
            parts[index].iov_len -= sent;
        }
    }
    return true;
}

}  // namespace platform
