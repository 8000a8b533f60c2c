#include "share_modes.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

#include <cstdint>
#include <limits>

#include "platform/files.h"

namespace platform::detail {

namespace {

// Every holder marks what it has and what it refuses with shared open-file-description locks on
// bytes far beyond any real data. The kernel ties them to the holder's descriptor (and drops them
// when it closes or its process dies), and they do not hinder reads and writes, which never look
// at locks. Another holder's mark is found by testing for a lock that would conflict with an
// exclusive one.
enum Mark : int { kHasRead, kHasWrite, kHasDelete, kRefusesRead, kRefusesWrite, kRefusesDelete };
constexpr off_t kMarkBase = std::numeric_limits<off_t>::max() - 16;

struct flock MarkLock(short type, Mark mark) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kMarkBase + mark;
    lock.l_len = 1;
    return lock;
}

bool MarkedByOther(int fd, Mark mark) {
    struct flock lock = MarkLock(F_WRLCK, mark);
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

bool SetMark(int fd, Mark mark) {
    struct flock lock = MarkLock(F_RDLCK, mark);
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Serialises the test-and-mark of concurrent opens of one file. flock and record locks are
// independent on Linux, so the guard never meets the marks.
class Guard {
  public:
    explicit Guard(int fd) : m_fd(fd) {
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~Guard() { ::flock(m_fd, LOCK_UN); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
    int m_fd;
};

}  // namespace

ShareAccess ShareAccessOf(DWORD desiredAccess) {
    ShareAccess access;
    access.read = (desiredAccess & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA |
                                    FILE_EXECUTE)) != 0;
    access.write =
        (desiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
    access.remove = (desiredAccess & (GENERIC_ALL | DELETE)) != 0;
    return access;
}

DWORD ClaimShareMode(int fd, ShareAccess access, DWORD shareMode) {
    if (!access.Any())
        return ERROR_SUCCESS;
    bool sharesRead = (shareMode & FILE_SHARE_READ) != 0;
    bool sharesWrite = (shareMode & FILE_SHARE_WRITE) != 0;
    bool sharesDelete = (shareMode & FILE_SHARE_DELETE) != 0;
    Guard guard(fd);
    if ((access.read && MarkedByOther(fd, kRefusesRead)) ||
        (access.write && MarkedByOther(fd, kRefusesWrite)) ||
        (access.remove && MarkedByOther(fd, kRefusesDelete)) ||
        (!sharesRead && MarkedByOther(fd, kHasRead)) ||
        (!sharesWrite && MarkedByOther(fd, kHasWrite)) ||
        (!sharesDelete && MarkedByOther(fd, kHasDelete))) {
        return ERROR_SHARING_VIOLATION;
    }
    // A descriptor that cannot carry read locks (a write-only file) stays unmarked: it is checked
    // against the others but cannot hold them off.
    if (access.read)
        SetMark(fd, kHasRead);
    if (access.write)
        SetMark(fd, kHasWrite);
    if (access.remove)
        SetMark(fd, kHasDelete);
    if (!sharesRead)
        SetMark(fd, kRefusesRead);
    if (!sharesWrite)
        SetMark(fd, kRefusesWrite);
    if (!sharesDelete)
        SetMark(fd, kRefusesDelete);
    return ERROR_SUCCESS;
}

bool DeleteIsRefused(int fd) {
    Guard guard(fd);
    return MarkedByOther(fd, kRefusesDelete);
}

}  // namespace platform::detail
