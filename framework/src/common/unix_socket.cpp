/*
 * Opens Unix stream sockets for listening and connecting, and builds the host's default socket
 * path. ConnectUnix and ListenUnix both create a close-on-exec socket with NewSocket, then pass
 * their system call to WithAddress. WithAddress fills the sockaddr_un and, for a long path, keeps
 * the folder descriptor open for the length of the call. The errno of whichever step fails goes to
 * *error.
 */
#include "unix_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "mirel/wire.h"
#include "platform/machine.h"

namespace mirel {

std::optional<std::filesystem::path> DefaultSocketPath(std::string* whyNot) {
    platform::Machine* machine = platform::Machine::Current(whyNot);
    if (!machine)
        return std::nullopt;
    return machine->RunFolder() / wire::kSocketName;
}

namespace {

// Runs op with a sockaddr_un for path. A path too long for sun_path goes through a descriptor of
// its folder, which stays open while op runs.
int WithAddress(const std::filesystem::path& path,
                const std::function<int(const sockaddr_un&, socklen_t)>& op) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    UniqueFd folder;
    // sun_path must also hold the terminating NUL, so a path exactly as long as the field is
    // already too long.
    if (text.size() >= sizeof(address.sun_path)) {
        folder.Reset(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder)
            return -1;
        // The kernel resolves /proc/self/fd/N as the opened folder, so only this short prefix plus
        // the file name must fit; for example, folder descriptor 5 gives /proc/self/fd/5/ followed
        // by the name.
        text = "/proc/self/fd/" + std::to_string(folder.Get()) + "/" + path.filename().string();
        if (text.size() >= sizeof(address.sun_path)) {
            errno = ENAMETOOLONG;
            return -1;
        }
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    // The length counts the family field and the path with its NUL.
    return op(address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + 1));
}

UniqueFd NewSocket(int* error) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd && error)
        *error = errno;
    return fd;
}

}  // namespace

UniqueFd ConnectUnix(const std::filesystem::path& path, int* error) {
    UniqueFd fd = NewSocket(error);
    if (!fd)
        return fd;
    int rc = WithAddress(path, [&](const sockaddr_un& address, socklen_t length) {
        int r;
        // A connect interrupted by a signal is retried rather than reported as a failure.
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

}  // namespace mirel
