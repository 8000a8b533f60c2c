#include "shared_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "anonymous_file.h"
#include "file_acl.h"
#include "platform/machine.h"
#include "platform/unique_fd.h"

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

using platform::UniqueFd;

// The machine's namespace: "Global\\" names, and every name of the service uid's own processes
// (the service session, whose local names are the global ones). Only the service uid and the
// administrators may create objects in it; everyone may open what its access list lets them.
constexpr char kMachineNamespace[] = "objects";
// The parent of every other uid's own namespace: "sessions/<uid>", that uid's alone.
constexpr char kSessionNamespaces[] = "sessions";

// Makes folder with mode when it is missing. False with *error when it cannot be made.
bool MakeFolder(const std::filesystem::path& folder, mode_t mode, DWORD* error) {
    if (::mkdir(folder.c_str(), mode) == 0) {
        ::chmod(folder.c_str(), mode);  // the umask may have taken bits away
        return true;
    }
    if (errno == EEXIST)
        return true;
    *error = errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    return false;
}

// The machine's namespace folder. The service session makes it on first use and, once per
// process, gives it its access list (an older machine folder left it writable by all); it makes
// the users' parent folder too, which they may not make in the run folder themselves.
std::optional<std::filesystem::path> MachineFolder(const std::filesystem::path& run,
                                                   bool serviceSession, DWORD* error) {
    static std::mutex mutex;
    static std::set<std::string> checked;
    std::filesystem::path folder = run / kMachineNamespace;
    if (serviceSession &&
        (!MakeFolder(folder, 0755, error) || !MakeFolder(run / kSessionNamespaces, 01777, error))) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex);
    if (serviceSession && !checked.contains(folder.string())) {
        UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (fd.Get() >= 0 && ::fstat(fd.Get(), &st) == 0 && st.st_uid == ::geteuid() &&
            !detail::SetFileAccess(fd.Get(), detail::MachineNamespaceAccess())) {
            *error = ERROR_ACCESS_DENIED;
            return std::nullopt;
        }
        checked.insert(folder.string());
    }
    return folder;
}

// This uid's own namespace folder, made on first use. A folder that another uid made or may
// write is never used: its objects would not be this user's.
std::optional<std::filesystem::path> SessionFolder(const std::filesystem::path& run, uid_t uid,
                                                   DWORD* error) {
    std::filesystem::path parent = run / kSessionNamespaces;
    if (!MakeFolder(parent, 01777, error))
        return std::nullopt;
    std::filesystem::path folder = parent / std::to_string(uid);
    if (!MakeFolder(folder, 0700, error))
        return std::nullopt;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
        (st.st_mode & 022) != 0) {
        *error = ERROR_ACCESS_DENIED;
        return std::nullopt;
    }
    return folder;
}

// The folder of the namespace that name belongs to for this process.
std::optional<std::filesystem::path> NamespaceFolder(const ObjectName& name, DWORD* error) {
    Machine* machine = Machine::Current();
    if (!machine) {
        *error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    uid_t uid = ::getuid();
    uid_t service = 0;
    bool serviceSession = detail::ServiceUid(&service) && service == uid;
    if (name.global || serviceSession)
        return MachineFolder(machine->RunFolder(), serviceSession, error);
    return SessionFolder(machine->RunFolder(), uid, error);
}

// Whether path still names the file st describes.
bool StillNamed(const std::filesystem::path& path, const struct stat& st) {
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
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
                                               const detail::FileAccess& access, bool* existed,
                                               DWORD* error);
    static std::shared_ptr<SharedFile> Anonymous(std::uint64_t fileBytes, const Initializer& init,
                                                 DWORD* error);
    static void Release(SharedFile& file);

  private:
    enum class Published { Yes, NameTaken, Failed };
    static Published Publish(const std::filesystem::path& folder, const std::filesystem::path& path,
                             const ObjectName& name, std::uint64_t fileBytes,
                             const Initializer& init, const detail::FileAccess& access,
                             std::shared_ptr<SharedFile>* out, DWORD* error);
    static std::shared_ptr<SharedFile> Adopt(UniqueFd& fd, ObjectHeader* header,
                                             std::uint64_t bytes, const std::filesystem::path& path,
                                             const struct stat& st);
};

std::shared_ptr<SharedFile> Namespace::Adopt(UniqueFd& fd, ObjectHeader* header,
                                             std::uint64_t bytes, const std::filesystem::path& path,
                                             const struct stat& st) {
    auto file = std::shared_ptr<SharedFile>(new SharedFile);
    file->m_fd = fd.Release();
    file->m_header = header;
    file->m_fileBytes = bytes;
    file->m_path = path;
    file->m_device = st.st_dev;
    file->m_inode = st.st_ino;
    return file;
}

// A fresh object is made complete in a file without a name, with its access list and its holder's
// flock, and only then linked under its name: whoever finds the name finds a whole object that a
// live process holds. Two creators race only for the link, which one of them wins.
Namespace::Published Namespace::Publish(const std::filesystem::path& folder,
                                        const std::filesystem::path& path, const ObjectName& name,
                                        std::uint64_t fileBytes, const Initializer& init,
                                        const detail::FileAccess& access,
                                        std::shared_ptr<SharedFile>* out, DWORD* error) {
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0) {
        *error = errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
        return Published::Failed;
    }
    ObjectHeader* header = nullptr;
    if (!Format(fd.Get(), fileBytes, error) || !detail::SetFileAccess(fd.Get(), access) ||
        !(header = MapHeader(fd.Get(), error))) {
        if (*error == ERROR_SUCCESS)
            *error = ErrorFromErrno(errno);
        return Published::Failed;
    }
    WriteHeader(*header, name.name, init);
    ::flock(fd.Get(), LOCK_SH);  // nobody else knows the file yet
    if (!detail::LinkAnonymousFile(fd.Get(), AT_FDCWD, path.c_str())) {
        int code = errno;
        ::munmap(header, kHeaderBytes);
        if (code == EEXIST)
            return Published::NameTaken;
        *error = ErrorFromErrno(code);
        return Published::Failed;
    }
    *out = Adopt(fd, header, fileBytes, path, st);
    return Published::Yes;
}

std::shared_ptr<SharedFile> Namespace::Acquire(const ObjectName& name, bool create,
                                               std::uint64_t fileBytes, const Initializer& init,
                                               const detail::FileAccess& access, bool* existed,
                                               DWORD* error) {
    auto folder = NamespaceFolder(name, error);
    if (!folder)
        return nullptr;
    // Declared before the lock so that a file released on the way out is released after it: its
    // destructor takes the same lock.
    std::shared_ptr<SharedFile> result;
    ProcessState& state = State();
    std::lock_guard processLock(state.mutex);
    std::filesystem::path path = *folder / name.fileName;
    // Each round ends with an answer, or starts again when the name changed hands meanwhile (its
    // last holder removed it, or it was a dead process's leftover). A file that somebody holds
    // exclusively for longer than a moment is given up on.
    constexpr int kRounds = 2000;
    for (int round = 0; round < kRounds; ++round) {
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (fd.Get() < 0) {
            if (errno != ENOENT) {
                *error = ErrorFromErrno(errno);
                return nullptr;
            }
            if (!create) {
                *error = ERROR_FILE_NOT_FOUND;
                return nullptr;
            }
            switch (Publish(*folder, path, name, fileBytes, init, access, &result, error)) {
                case Published::Yes:
                    *existed = false;
                    state.open[{result->m_device, result->m_inode}] = result;
                    return result;
                case Published::NameTaken:
                    continue;
                case Published::Failed:
                    return nullptr;
            }
        }
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0) {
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
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds the file: only a dead process did. Its name is cleared for a fresh
            // object; a leftover that this user may not remove stands for no object at all.
            if (StillNamed(path, st) && ::unlink(path.c_str()) != 0) {
                *error = create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
                return nullptr;
            }
            continue;
        }
        if (errno != EWOULDBLOCK) {
            *error = ErrorFromErrno(errno);
            return nullptr;
        }
        if (::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
            // Held exclusively: its last holder is removing it, or a leftover is being cleared.
            if (errno != EWOULDBLOCK) {
                *error = ErrorFromErrno(errno);
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            continue;
        }
        if (!StillNamed(path, st))
            continue;  // removed between our open and our hold
        auto bytes = static_cast<std::uint64_t>(st.st_size);
        if (bytes < kHeaderBytes) {
            *error = ERROR_INVALID_HANDLE;
            return nullptr;
        }
        ObjectHeader* header = MapHeader(fd.Get(), error);
        if (!header)
            return nullptr;
        // From here the file's destructor undoes the mapping and the hold; when the check fails,
        // it runs after the lock is released, as it takes the lock itself.
        result = Adopt(fd, header, bytes, path, st);
        *existed = true;
        if (!CheckHeader(*header, bytes, name.name, error))
            return nullptr;
        state.open[key] = result;
        return result;
    }
    *error = ERROR_SHARING_VIOLATION;
    return nullptr;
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
    auto key = std::make_pair(file.m_device, file.m_inode);
    if (auto it = state.open.find(key); it != state.open.end() && it->second.expired()) {
        state.open.erase(it);
    }
    // The last holder on the machine removes the name. Trying for the exclusive lock gives up our
    // shared one when it fails, which does not matter: the file is being closed. While we hold
    // it exclusively nobody can put another file under the name (a live name is never replaced,
    // and a leftover is cleared only by its exclusive holder), so the check stays true until the
    // unlink.
    if (::flock(file.m_fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat st {};
        if (::lstat(file.m_path.c_str(), &st) == 0 && st.st_dev == file.m_device &&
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
                                              const Initializer& init,
                                              const detail::FileAccess& access, bool* existed,
                                              DWORD* error) {
    return Namespace::Acquire(name, true, fileBytes, init, access, existed, error);
}

std::shared_ptr<SharedFile> OpenNamed(const ObjectName& name, DWORD* error) {
    bool existed = false;
    return Namespace::Acquire(name, false, 0, Initializer(), detail::FileAccess{}, &existed, error);
}

std::shared_ptr<SharedFile> CreateUnnamed(std::uint64_t fileBytes, const Initializer& init,
                                          DWORD* error) {
    return Namespace::Anonymous(fileBytes, init, error);
}

}  // namespace platform::sync_detail
