#include "profile_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "file_acl.h"
#include "platform/machine.h"

namespace platform::detail {

namespace {

// Gives one entry to uid with its access list; false with errno on failure.
bool GiveEntry(const std::filesystem::path& path, uid_t uid, bool mayChown) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && mayChown && st.st_uid != uid)
        ok = ::fchown(fd, uid, static_cast<gid_t>(-1)) == 0;
    if (ok) {
        FileAccess access;
        bool folder = S_ISDIR(st.st_mode);
        access.owner = folder ? 7 : 6;
        access.userBits = access.owner;
        access.users.push_back(uid);
        // The service and the administrators open every profile, its hives included.
        for (uid_t privileged : PrivilegedUids()) {
            if (privileged != uid)
                access.users.push_back(privileged);
        }
        access.inherit = folder;
        ok = SetFileAccess(fd, access);
    }
    int code = errno;
    ::close(fd);
    errno = code;
    return ok;
}

}  // namespace

DWORD GiveProfileTo(const std::filesystem::path& profile, uid_t uid, std::string* why) {
    bool mayChown = ::geteuid() == 0 || ::geteuid() == uid;
    std::error_code ec;
    auto fail = [&](const std::filesystem::path& path) {
        if (why)
            *why = "cannot give " + path.string() + " to uid " + std::to_string(uid) + ": " +
                   std::strerror(errno);
        return DWORD{ERROR_ACCESS_DENIED};
    };
    if (!GiveEntry(profile, uid, mayChown))
        return fail(profile);
    for (auto it = std::filesystem::recursive_directory_iterator(profile, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec))
            continue;
        // A writer's temporary file may go between the listing and the open: what is gone
        // needs no owner.
        if (!GiveEntry(it->path(), uid, mayChown) && errno != ENOENT)
            return fail(it->path());
    }
    // The user's own namespace of kernel objects, made now so that nobody else makes it first.
    if (Machine* machine = Machine::Current(); machine && mayChown) {
        std::filesystem::path sessions = machine->RunFolder() / "sessions";
        std::filesystem::path own = sessions / std::to_string(uid);
        uid_t service = 0;
        if (!(ServiceUid(&service) && service == uid) && ::mkdir(own.c_str(), 0700) == 0) {
            if (::chown(own.c_str(), uid, static_cast<gid_t>(-1)) != 0)
                return fail(own);
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace platform::detail
