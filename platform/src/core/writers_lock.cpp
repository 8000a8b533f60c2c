#include "writers_lock.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <new>

#include "anonymous_file.h"

namespace platform::detail {

namespace {

// The shared memory's first lock slots, which only writers take: the write lock, the
// checkpointer's lock and the recovery's lock. The read marks follow them.
constexpr int kWriterSlots = 3;
constexpr int kWriteSlot = 0;

// What the file system keeps beside SQLite's own file of a database opened through it.
struct LockState {
    const sqlite3_io_methods* real = nullptr;
    sqlite3_io_methods methods{};
    int lockFd = -1;
    int lockError = 0;
    // The slots this connection holds in the lock file, and those of them it also holds shared in
    // the shared memory.
    unsigned shared = 0;
    unsigned exclusive = 0;
    unsigned mirrored = 0;
};

sqlite3_vfs g_vfs{};
sqlite3_vfs* g_real = nullptr;
int g_stateOffset = 0;

LockState* StateOf(sqlite3_file* file) {
    return reinterpret_cast<LockState*>(reinterpret_cast<char*>(file) + g_stateOffset);
}

unsigned SlotMask(int first, int count) {
    return ((1u << count) - 1u) << first;
}

// Locks or unlocks bytes of the lock file without waiting: SQLite's busy handler waits.
int LockBytes(int fd, short type, int first, int count) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = first;
    lock.l_len = count;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return SQLITE_OK;
    return errno == EAGAIN || errno == EACCES ? SQLITE_BUSY : SQLITE_IOERR_LOCK;
}

bool Trusted(const struct stat& st, const struct stat& database) {
    return S_ISREG(st.st_mode) && (st.st_uid == database.st_uid || st.st_uid == 0) &&
           (st.st_mode & S_IRWXO) == 0;
}

// Makes the lock file in one step: it appears only whole, owned as the database is and closed to
// everyone else, so a crash leaves either no lock file or a finished one.
int CreateLockFile(const std::filesystem::path& path, const struct stat& database) {
    const std::filesystem::path folder = path.parent_path();
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    const bool named = fd < 0;
    if (named)
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::geteuid() == 0 && ::fchown(fd, database.st_uid, database.st_gid) != 0) {
        const int code = errno;
        ::close(fd);
        if (named)
            ::unlink(path.c_str());
        errno = code;
        return -1;
    }
    if (named)
        return fd;
    if (!LinkAnonymousFile(fd, AT_FDCWD, path.c_str())) {
        const int code = errno;
        ::close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

// Opens the lock file beside the database for a writer's connection, making it where this process
// owns the database (or is root) and none is there yet. A link is never followed, and a file that
// someone else could have opened is never used.
int OpenLockFile(const char* databasePath, int* error) {
    const std::filesystem::path path = WritersLockPath(databasePath);
    struct stat database {};
    if (::stat(databasePath, &database) != 0) {
        *error = errno;
        return -1;
    }
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && (::geteuid() == 0 || ::geteuid() == database.st_uid)) {
            fd = CreateLockFile(path, database);
            // Another connection made it meanwhile: open that one.
            if (fd < 0 && errno == EEXIST)
                continue;
        }
        if (fd < 0) {
            *error = errno;
            return -1;
        }
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !Trusted(st, database)) {
        *error = EPERM;
        ::close(fd);
        return -1;
    }
    *error = 0;
    return fd;
}

// The writer-only slots first..first+count of one request.
int LockWriterSlots(sqlite3_file* file, LockState& state, int first, int count, int flags) {
    const unsigned mask = SlotMask(first, count);
    if (flags & SQLITE_SHM_UNLOCK) {
        if (state.lockFd >= 0 && ((state.shared | state.exclusive) & mask) != 0)
            static_cast<void>(LockBytes(state.lockFd, F_UNLCK, first, count));
        for (int slot = first; slot < first + count; ++slot) {
            if (state.mirrored & (1u << slot)) {
                static_cast<void>(
                    state.real->xShmLock(file, slot, 1, SQLITE_SHM_UNLOCK | SQLITE_SHM_SHARED));
            }
        }
        state.shared &= ~mask;
        state.exclusive &= ~mask;
        state.mirrored &= ~mask;
        return SQLITE_OK;
    }
    const bool exclusive = (flags & SQLITE_SHM_EXCLUSIVE) != 0;
    if (state.lockFd < 0) {
        // A reader's connection. It asks for the write lock shared only to learn whether a writer
        // is at work on a header it could not read; it cannot see the writers' lock, so it takes
        // one to be, and tries again. Whether a recovery runs it asks to know whether to wait for
        // it; trying again does that too.
        if (exclusive)
            return SQLITE_BUSY;
        return first == kWriteSlot ? SQLITE_BUSY : SQLITE_OK;
    }
    int rc = LockBytes(state.lockFd, exclusive ? F_WRLCK : F_RDLCK, first, count);
    if (rc != SQLITE_OK)
        return rc;
    if (!exclusive) {
        state.shared |= mask;
        return SQLITE_OK;
    }
    state.exclusive |= mask;
    for (int slot = first; slot < first + count && rc == SQLITE_OK; ++slot) {
        rc = state.real->xShmLock(file, slot, 1, SQLITE_SHM_LOCK | SQLITE_SHM_SHARED);
        if (rc == SQLITE_OK)
            state.mirrored |= 1u << slot;
    }
    if (rc != SQLITE_OK)
        static_cast<void>(LockWriterSlots(file, state, first, count, SQLITE_SHM_UNLOCK));
    return rc;
}

int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
    LockState& state = *StateOf(file);
    if (offset >= kWriterSlots)
        return state.real->xShmLock(file, offset, count, flags);
    const int writers = std::min(offset + count, kWriterSlots) - offset;
    const int rest = count - writers;
    if (flags & SQLITE_SHM_UNLOCK) {
        static_cast<void>(LockWriterSlots(file, state, offset, writers, flags));
        return rest > 0 ? state.real->xShmLock(file, kWriterSlots, rest, flags) : SQLITE_OK;
    }
    int rc = LockWriterSlots(file, state, offset, writers, flags);
    if (rc == SQLITE_OK && rest > 0) {
        rc = state.real->xShmLock(file, kWriterSlots, rest, flags);
        if (rc != SQLITE_OK) {
            static_cast<void>(LockWriterSlots(file, state, offset, writers,
                                              SQLITE_SHM_UNLOCK | (flags & SQLITE_SHM_EXCLUSIVE)));
        }
    }
    return rc;
}

int ShmUnmap(sqlite3_file* file, int deleteFlag) {
    LockState& state = *StateOf(file);
    static_cast<void>(
        LockWriterSlots(file, state, 0, kWriterSlots, SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE));
    return state.real->xShmUnmap(file, deleteFlag);
}

int FileControl(sqlite3_file* file, int op, void* argument) {
    LockState& state = *StateOf(file);
    if (op == kWritersLockStatus) {
        *static_cast<int*>(argument) = state.lockError;
        return SQLITE_OK;
    }
    return state.real->xFileControl(file, op, argument);
}

int Close(sqlite3_file* file) {
    LockState& state = *StateOf(file);
    const sqlite3_io_methods* real = state.real;
    if (state.lockFd >= 0)
        ::close(state.lockFd);
    state.~LockState();
    return real->xClose(file);
}

// SQLite's own file comes first in the space SQLite gives the file system for a file, so its own
// methods work on it as they stand; the main database's methods are a copy with the shared
// memory's locking, its unmapping, the file control and closing in front.
int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    int opened = 0;
    int rc = g_real->xOpen(g_real, name, file, flags, &opened);
    if (outFlags)
        *outFlags = opened;
    if (rc != SQLITE_OK || file->pMethods == nullptr || (flags & SQLITE_OPEN_MAIN_DB) == 0 ||
        file->pMethods->iVersion < 3) {
        return rc;
    }
    auto* state = new (StateOf(file)) LockState;
    state->real = file->pMethods;
    state->methods = *file->pMethods;
    state->methods.xShmLock = ShmLock;
    state->methods.xShmUnmap = ShmUnmap;
    state->methods.xFileControl = FileControl;
    state->methods.xClose = Close;
    if ((opened & SQLITE_OPEN_READWRITE) != 0 && name != nullptr)
        state->lockFd = OpenLockFile(name, &state->lockError);
    file->pMethods = &state->methods;
    return SQLITE_OK;
}

}  // namespace

const char* WritersLockVfs() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_real = sqlite3_vfs_find("unix");
        g_vfs = *g_real;
        g_vfs.pNext = nullptr;
        g_vfs.zName = "pavrel-machine";
        g_stateOffset = (g_real->szOsFile + static_cast<int>(alignof(LockState)) - 1) /
                        static_cast<int>(alignof(LockState)) * static_cast<int>(alignof(LockState));
        g_vfs.szOsFile = g_stateOffset + static_cast<int>(sizeof(LockState));
        g_vfs.xOpen = Open;
        sqlite3_vfs_register(&g_vfs, 0);
    });
    return g_vfs.zName;
}

std::filesystem::path WritersLockPath(const std::filesystem::path& database) {
    return database.string() + "-lock";
}

void RemoveUntrustedWritersLock(const std::filesystem::path& database) {
    struct stat db {};
    struct stat lock {};
    const std::filesystem::path path = WritersLockPath(database);
    if (::stat(database.c_str(), &db) != 0 || (::geteuid() != 0 && ::geteuid() != db.st_uid) ||
        ::lstat(path.c_str(), &lock) != 0 || Trusted(lock, db)) {
        return;
    }
    ::unlink(path.c_str());
}

}  // namespace platform::detail
