#include "shared_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/machine.h"

namespace platform::sync_detail {

namespace {

// The objects this process holds, by file, so that every handle to one object shares one mapping:
// a robust mutex must be used through the address it was locked at.
struct ProcessState {
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, std::weak_ptr<SharedFile>> open;
};

ProcessState& State() {
    static auto* state = new ProcessState;  // lives past static destruction: handles may close late
    return *state;
}

class UniqueFd {
  public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }

  private:
    int m_fd;
};

// Holds the namespace's lock file exclusively for the lifetime of the object.
class NamespaceLock {
  public:
    explicit NamespaceLock(const std::filesystem::path& folder)
        : m_fd(::open((folder / ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                      0644)) {
        if (m_fd.Get() < 0)
            return;
        ::fchmod(m_fd.Get(), 0644);  // every account must be able to take it; fails harmlessly
        while (::flock(m_fd.Get(), LOCK_EX) == -1) {
            if (errno != EINTR) {
                ::close(m_fd.Release());
                return;
            }
        }
    }
    bool Held() const { return m_fd.Get() >= 0; }

  private:
    UniqueFd m_fd;  // closing it releases the lock
};

// The namespace folder, made on first use. Every account's processes create objects there, so it
// is writable by all, with the sticky bit as for a shared temporary folder.
std::optional<std::filesystem::path> NamespaceFolder(DWORD* error) {
    Machine* machine = Machine::Current();
    if (!machine) {
        *error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    std::filesystem::path folder = machine->RunFolder() / "objects";
    if (::mkdir(folder.c_str(), 01777) == 0) {
        ::chmod(folder.c_str(), 01777);
    } else if (errno != EEXIST) {
        *error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    return folder;
}

DWORD ErrorFromErrno(int code) {
    switch (code) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case ENOSPC:
        case ENOMEM:
        case EFBIG:
        case EDQUOT:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        default:
            return ERROR_INVALID_HANDLE;
    }
}

// Gives a file held exclusively its fresh size, zero-filled, with its pages reserved so that a
// later write never fails for want of space.
bool Format(int fd, std::uint64_t bytes, DWORD* error) {
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    auto size = static_cast<off_t>(bytes);
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, size) != 0) {
        *error = ErrorFromErrno(errno);
        return false;
    }
    if (::fallocate(fd, 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
        *error = ErrorFromErrno(errno);
        return false;
    }
    return true;
}

ObjectHeader* MapHeader(int fd, DWORD* error) {
    void* base = ::mmap(nullptr, kHeaderBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        *error = ErrorFromErrno(errno);
        return nullptr;
    }
    return static_cast<ObjectHeader*>(base);
}

void WriteHeader(ObjectHeader& header, const std::wstring& name, const Initializer& init) {
    header.magic = kObjectMagic;
    header.layoutVersion = kLayoutVersion;
    header.nameLength = static_cast<std::uint32_t>(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        header.name[i] = static_cast<std::uint32_t>(name[i]);
    }
    init(header);
    std::atomic_ref<std::uint32_t>(header.ready).store(1, std::memory_order_release);
}

// Whether an object that a live process holds is complete and is the one named. The file may have
// been written by anyone, so nothing in it is trusted before it is checked.
bool CheckHeader(const ObjectHeader& header, std::uint64_t fileBytes, const std::wstring& name,
                 DWORD* error) {
    *error = ERROR_INVALID_HANDLE;
    if (header.magic != kObjectMagic || header.layoutVersion != kLayoutVersion ||
        std::atomic_ref<const std::uint32_t>(header.ready).load(std::memory_order_acquire) != 1) {
        return false;
    }
    auto kind = static_cast<std::uint32_t>(header.kind);
    if (kind < static_cast<std::uint32_t>(StoredKind::Event) ||
        kind > static_cast<std::uint32_t>(StoredKind::Mapping) ||
        header.dacl.count > kMaxStoredAces) {
        return false;
    }
    if (header.kind == StoredKind::Mapping &&
        (header.state.mapping.size > fileBytes ||
         fileBytes - header.state.mapping.size < kMappingDataOffset)) {
        return false;
    }
    bool sameName = header.nameLength == name.size();
    for (std::size_t i = 0; sameName && i < name.size(); ++i) {
        sameName = header.name[i] == static_cast<std::uint32_t>(name[i]);
    }
    if (!sameName) {
        // Two names whose encodings collide: the second cannot be used while the first lives.
        *error = ERROR_INVALID_NAME;
        return false;
    }
    return true;
}

}  // namespace

// Everything that touches the namespace, as one friend of SharedFile.
class Namespace {
  public:
    static std::shared_ptr<SharedFile> Acquire(const ObjectName& name, bool create,
                                               std::uint64_t fileBytes, const Initializer& init,
                                               bool* existed, DWORD* error);
    static std::shared_ptr<SharedFile> Anonymous(std::uint64_t fileBytes, const Initializer& init,
                                                 DWORD* error);
    static void Release(SharedFile& file);
};

std::shared_ptr<SharedFile> Namespace::Acquire(const ObjectName& name, bool create,
                                               std::uint64_t fileBytes, const Initializer& init,
                                               bool* existed, DWORD* error) {
    auto folder = NamespaceFolder(error);
    if (!folder)
        return nullptr;
    // Declared before the locks so that a file released on the way out is released after them:
    // its destructor takes the same locks.
    std::shared_ptr<SharedFile> result;
    ProcessState& state = State();
    std::lock_guard processLock(state.mutex);
    NamespaceLock namespaceLock(*folder);
    if (!namespaceLock.Held()) {
        *error = ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    std::filesystem::path path = *folder / name.fileName;
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
    UniqueFd fd(::open(path.c_str(), flags, 0666));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0) {
        *error = ErrorFromErrno(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    auto key = std::make_pair(st.st_dev, st.st_ino);
    if (auto it = state.open.find(key); it != state.open.end()) {
        result = it->second.lock();
        if (result) {
            *existed = true;
            if (!CheckHeader(result->Header(), result->m_fileBytes, name.name, error)) {
                return nullptr;
            }
            return result;
        }
    }

    ObjectHeader* header = nullptr;
    std::uint64_t bytes = 0;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
        // Nobody holds the file: the name is new, or only a dead process held it.
        if (!create) {
            ::unlink(path.c_str());
            *error = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
        if (!Format(fd.Get(), fileBytes, error) || !(header = MapHeader(fd.Get(), error))) {
            ::unlink(path.c_str());
            return nullptr;
        }
        ::fchmod(fd.Get(), 0666);  // fails harmlessly on a file another account made
        WriteHeader(*header, name.name, init);
        bytes = fileBytes;
        ::flock(fd.Get(), LOCK_SH);  // cannot conflict: every other taker waits for the namespace
        *existed = false;
    } else {
        if (errno != EWOULDBLOCK || ::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
            *error = ErrorFromErrno(errno);
            return nullptr;
        }
        bytes = static_cast<std::uint64_t>(st.st_size);
        if (bytes < kHeaderBytes) {
            *error = ERROR_INVALID_HANDLE;
            return nullptr;
        }
        if (!(header = MapHeader(fd.Get(), error)))
            return nullptr;
        *existed = true;
    }
    // From here the file's destructor undoes the mapping and the hold; when the checks below fail,
    // it runs after the locks are released, as it takes them itself.
    result = std::shared_ptr<SharedFile>(new SharedFile);
    result->m_fd = fd.Release();
    result->m_header = header;
    result->m_fileBytes = bytes;
    result->m_path = path;
    result->m_device = st.st_dev;
    result->m_inode = st.st_ino;
    if (*existed && !CheckHeader(*header, bytes, name.name, error))
        return nullptr;
    state.open[key] = result;
    return result;
}

std::shared_ptr<SharedFile> Namespace::Anonymous(std::uint64_t fileBytes, const Initializer& init,
                                                 DWORD* error) {
    UniqueFd fd(::memfd_create("pavrel-object", MFD_CLOEXEC));
    if (fd.Get() < 0) {
        *error = ErrorFromErrno(errno);
        return nullptr;
    }
    ObjectHeader* header = nullptr;
    if (!Format(fd.Get(), fileBytes, error) || !(header = MapHeader(fd.Get(), error))) {
        return nullptr;
    }
    WriteHeader(*header, std::wstring(), init);
    auto file = std::shared_ptr<SharedFile>(new SharedFile);
    file->m_fd = fd.Release();
    file->m_header = header;
    file->m_fileBytes = fileBytes;
    return file;
}

void Namespace::Release(SharedFile& file) {
    ProcessState& state = State();
    std::lock_guard processLock(state.mutex);
    NamespaceLock namespaceLock(file.m_path.parent_path());
    auto key = std::make_pair(file.m_device, file.m_inode);
    if (auto it = state.open.find(key); it != state.open.end() && it->second.expired()) {
        state.open.erase(it);
    }
    // The last holder on the machine removes the name. Trying for the exclusive lock gives up our
    // shared one when it fails, which does not matter: the file is being closed.
    if (namespaceLock.Held() && ::flock(file.m_fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat st {};
        if (::stat(file.m_path.c_str(), &st) == 0 && st.st_dev == file.m_device &&
            st.st_ino == file.m_inode) {
            ::unlink(file.m_path.c_str());
        }
    }
    ::close(file.m_fd);
}

SharedFile::~SharedFile() {
    if (m_header)
        ::munmap(m_header, kHeaderBytes);
    if (m_fd < 0)
        return;
    if (m_path.empty()) {
        ::close(m_fd);
    } else {
        Namespace::Release(*this);
    }
}

std::shared_ptr<SharedFile> CreateOrOpenNamed(const ObjectName& name, std::uint64_t fileBytes,
                                              const Initializer& init, bool* existed,
                                              DWORD* error) {
    return Namespace::Acquire(name, true, fileBytes, init, existed, error);
}

std::shared_ptr<SharedFile> OpenNamed(const ObjectName& name, DWORD* error) {
    bool existed = false;
    return Namespace::Acquire(name, false, 0, Initializer(), &existed, error);
}

std::shared_ptr<SharedFile> CreateUnnamed(std::uint64_t fileBytes, const Initializer& init,
                                          DWORD* error) {
    return Namespace::Anonymous(fileBytes, init, error);
}

}  // namespace platform::sync_detail
