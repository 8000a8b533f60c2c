#include "profile_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>

#include "anonymous_file.h"
#include "deferred_flush.h"
#include "file_acl.h"
#include "file_errors.h"
#include "platform/database.h"
#include "platform/unique_fd.h"

namespace platform::detail {

namespace {

// Takes the lock, waiting at most until the deadline; 0 or the Windows error. A holder is never
// waited for without bound, whoever he is: a writer that cannot have the file in time fails.
DWORD TakeWithinBusyLimit(int fd, struct flock lock, const std::filesystem::path& host,
                          std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::microseconds(100);
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return ERROR_SUCCESS;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EACCES)
            return FileErrorFromErrno(errno, host);
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return ERROR_LOCK_VIOLATION;
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(pause, deadline - now));
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Gives an unnamed temporary file its name in the folder. A name left by a writer that died
// between this step and its rename is stale (the caller holds the lock), so it is replaced.
bool LinkTemporary(int fd, int folder, const std::string& name) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (LinkAnonymousFile(fd, folder, name.c_str())) {
            return true;
        }
        if (errno != EEXIST || ::unlinkat(folder, name.c_str(), 0) != 0)
            return false;
    }
    return false;
}

DWORD Fill(int fd, std::string_view bytes, std::optional<mode_t> keepMode) {
    if (!WriteAll(fd, bytes)) {
        return errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
    }
    // The umask must not change the mode of a file that is replaced.
    if (keepMode)
        ::fchmod(fd, *keepMode);
    return ERROR_SUCCESS;
}

// Writes bytes into a new file of the folder named temporary, left open in file for the deferred
// flush. The file is made without a name first, so that a writer that dies while writing leaves
// nothing behind, and named when complete; where the file system or /proc do not allow that, it
// is written under its name.
DWORD WriteTemporary(int folder, const std::string& temporary, std::string_view bytes,
                     std::optional<mode_t> keepMode, UniqueFd& file) {
    mode_t mode = keepMode.value_or(0666);
    auto openNamed = [&] {
        return ::openat(folder, temporary.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    };
    // A file given with room reserved for the bytes is written over and cut to their length.
    bool reserved = file.Valid();
    if (!reserved)
        file.Reset(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    bool named = file.Get() < 0;
    if (named)
        file.Reset(openNamed());
    if (file.Get() < 0)
        return FileErrorFromErrno(errno, {});
    DWORD error = Fill(file.Get(), bytes, keepMode);
    if (error == ERROR_SUCCESS && reserved &&
        ::ftruncate(file.Get(), static_cast<off_t>(bytes.size())) != 0) {
        error = ERROR_WRITE_FAULT;
    }
    if (error == ERROR_SUCCESS && !named && !LinkTemporary(file.Get(), folder, temporary)) {
        named = true;
        file.Reset(openNamed());
        error = file.Get() < 0 ? FileErrorFromErrno(errno, {}) : Fill(file.Get(), bytes, keepMode);
    }
    if (error != ERROR_SUCCESS && named)
        ::unlinkat(folder, temporary.c_str(), 0);
    return error;
}

// Who may replace files in the folder, which is who writes its INI files: the folder's owner
// and the users of its access list who may write it, everyone where everyone may and the folder
// is no shared one (in a sticky folder only a file's owner replaces it, who joins the list).
FileAccess FolderWriters(const std::filesystem::path& folder, const struct stat& file) {
    FileAccess access;
    access.owner = 6;
    access.userBits = 6;
    access.others = 0;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return access;
    const bool sticky = (st.st_mode & S_ISVTX) != 0;
    if ((st.st_mode & S_IWOTH) && !sticky)
        access.others = 6;
    if (st.st_mode & S_IWUSR)
        access.users.push_back(st.st_uid);
    access.users.push_back(file.st_uid);
    // The kernel's binary access list: a version, then entries of tag, permission and id.
    std::uint8_t list[4 + 8 * 64];
    const ssize_t size = ::getxattr(folder.c_str(), "system.posix_acl_access", list, sizeof list);
    std::uint16_t mask = 7;
    for (ssize_t at = 4; at + 8 <= size; at += 8) {
        std::uint16_t tag = 0;
        std::memcpy(&tag, list + at, 2);
        if (tag == 0x10)
            std::memcpy(&mask, list + at + 2, 2);
    }
    for (ssize_t at = 4; at + 8 <= size; at += 8) {
        std::uint16_t tag = 0;
        std::uint16_t permission = 0;
        std::uint32_t id = 0;
        std::memcpy(&tag, list + at, 2);
        std::memcpy(&permission, list + at + 2, 2);
        std::memcpy(&id, list + at + 4, 4);
        if (tag == 0x02 && (permission & mask & 2))
            access.users.push_back(static_cast<uid_t>(id));
    }
    return access;
}

// Opens the writers' lock file of host, making it where it is missing. It is a file of its own
// beside host that only those who may write host can open: a lock on the file itself could be
// refused by a reader's read lock, which the kernel lets anyone take who may open a file. It is
// made without a name, given its access and then named, so that nobody else ever opens it.
UniqueFd OpenWritersLockFile(const std::filesystem::path& host, DWORD* error) {
    const std::filesystem::path path = WritersLockFileOf(host);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
        if (!fd && errno == ENOENT) {
            struct stat file {};
            fd.Reset(::open(path.parent_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
            if (fd && (::stat(host.c_str(), &file) != 0 ||
                       !SetFileAccess(fd.Get(), FolderWriters(path.parent_path(), file)))) {
                *error = FileErrorFromErrno(errno, host);
                return {};
            }
            if (fd && !LinkAnonymousFile(fd.Get(), AT_FDCWD, path.c_str())) {
                if (errno == EEXIST)
                    continue;
                fd.Reset();
            }
        }
        if (!fd) {
            *error = FileErrorFromErrno(errno, host);
            return {};
        }
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            *error = ERROR_ACCESS_DENIED;
            return {};
        }
        return fd;
    }
    *error = ERROR_LOCK_VIOLATION;
    return {};
}

// Why the file, found with the status old (null when missing), may not be replaced, or 0.
DWORD Refusal(int folder, const std::string& name, const struct stat* old) {
    if (!old)
        return ERROR_SUCCESS;
    if (!S_ISREG(old->st_mode))
        return ERROR_ACCESS_DENIED;
    // A read-only file stays as it is, although the folder would allow the rename; the read-only
    // attribute holds for the owner and the superuser too.
    if (!(old->st_mode & S_IWUSR) || ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0)
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

}  // namespace

DWORD CheckReplaceable(const std::filesystem::path& host) {
    struct stat old {};
    if (::stat(host.c_str(), &old) != 0)
        return ERROR_SUCCESS;
    return Refusal(AT_FDCWD, host.string(), &old);
}

bool ReadWholeFile(const std::filesystem::path& host, std::string* bytes, DWORD* error,
                   struct ::stat* identity) {
    UniqueFd fd(::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0) {
        *error = FileErrorFromErrno(errno, host);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = ERROR_ACCESS_DENIED;
        return false;
    }
    if (st.st_size > kMaxProfileBytes) {
        *error = ERROR_FILE_TOO_LARGE;
        return false;
    }
    if (identity)
        *identity = st;
    bytes->clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = ERROR_READ_FAULT;
            return false;
        }
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (bytes->size() + static_cast<std::size_t>(n) > kMaxProfileBytes) {
            *error = ERROR_FILE_TOO_LARGE;
            return false;
        }
        bytes->append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

std::unique_ptr<ProfileLock> ProfileLock::Acquire(const std::filesystem::path& host, DWORD* error) {
    // As long as a writer waits for machine.db, it waits for another writer of an INI file.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyLimitMs());
    // Only who may write the file takes its lock: it opens for writing here, and a missing one is
    // made (empty), as the write would make it.
    {
        UniqueFd fd(::open(host.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
        if (!fd && errno == ENOENT) {
            fd.Reset(
                ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
            if (!fd && errno == EEXIST)
                fd.Reset(::open(host.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        }
        if (!fd) {
            *error = FileErrorFromErrno(errno, host);
            return nullptr;
        }
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            *error = ERROR_ACCESS_DENIED;
            return nullptr;
        }
    }
    UniqueFd lockFile = OpenWritersLockFile(host, error);
    if (!lockFile)
        return nullptr;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    if (DWORD failed = TakeWithinBusyLimit(lockFile.Get(), lock, host, deadline)) {
        *error = failed;
        return nullptr;
    }
    return std::unique_ptr<ProfileLock>(new ProfileLock(std::move(lockFile)));
}

ProfileLock::~ProfileLock() {
    // Released at once for the next writer; closing the lock file would release it too, but the
    // descriptor closes off the caller's path with the rest.
    struct flock unlock {};
    unlock.l_type = F_UNLCK;
    unlock.l_whence = SEEK_SET;
    unlock.l_start = 0;
    unlock.l_len = 1;
    ::fcntl(m_fd.Get(), F_OFD_SETLK, &unlock);
    DeferredFlush work;
    work.close.push_back(std::move(m_fd));
    Defer(std::move(work));
}

std::filesystem::path WritersLockFileOf(const std::filesystem::path& host) {
    return host.parent_path() / ("." + host.filename().string() + ".lock");
}

UniqueFd ReserveRoom(const std::filesystem::path& host, off_t bytes, DWORD* error) {
    UniqueFd file(::open(host.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!file) {
        // Without unnamed files no room is kept; the replace writes a named temporary file.
        *error = ERROR_SUCCESS;
        return {};
    }
    *error = Reserve(file, bytes);
    return file;
}

DWORD Reserve(const UniqueFd& file, off_t bytes) {
    if (::fallocate(file.Get(), 0, 0, bytes) == 0)
        return ERROR_SUCCESS;
    if (errno == ENOSPC || errno == EDQUOT)
        return ERROR_DISK_FULL;
    // A file system that keeps no room ahead tells a full disk when the file is written.
    return ERROR_SUCCESS;
}

DWORD ReplaceContents(const std::filesystem::path& host, std::string_view bytes,
                      struct ::stat* replaced, UniqueFd* room) {
    std::string name = host.filename().string();
    std::string temporary = "." + name + ".tmp";
    UniqueFd folder(::open(host.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) {
        return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                   : FileErrorFromErrno(errno, host);
    }
    struct stat old {};
    bool existed = ::fstatat(folder.Get(), name.c_str(), &old, 0) == 0;
    if (DWORD refused = Refusal(folder.Get(), name, existed ? &old : nullptr))
        return refused;
    std::optional<mode_t> keepMode;
    if (existed)
        keepMode = old.st_mode & 07777;
    UniqueFd file;
    if (room)
        file = std::move(*room);
    if (DWORD error = WriteTemporary(folder.Get(), temporary, bytes, keepMode, file))
        return error;
    if (::renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0) {
        DWORD error = FileErrorFromErrno(errno, host);
        ::unlinkat(folder.Get(), temporary.c_str(), 0);
        return error;
    }
    if (replaced)
        ::fstat(file.Get(), replaced);
    DeferredFlush work;
    work.flush.push_back(std::move(file));
    Defer(std::move(work));
    return ERROR_SUCCESS;
}

}  // namespace platform::detail
