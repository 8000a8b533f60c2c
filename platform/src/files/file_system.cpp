// Names on the drive: deleting files, folders, attributes.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_errors.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "profile_group.h"
#include "share_modes.h"

namespace platform {

namespace {

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// A full path: "C:\..." or one that starts at the root of the drive.
bool IsFullPath(const wchar_t* path) {
    if (IsSeparator(path[0]))
        return true;
    // path[1] is read only when path[0] is not the terminator, and path[2] only when path[1] is a
    // colon, so a short string is never read past its end. "C:x", with no separator, counts as
    // relative.
    return path[0] != L'\0' && path[1] == L':' && IsSeparator(path[2]);
}

bool IsDriveRoot(const std::filesystem::path& host) {
    Machine* machine = Machine::Current();
    // Both sides are normalized so that "." or ".." components do not hide the root. With no
    // current machine, no path is the root.
    return machine && host.lexically_normal() == machine->DriveRoot().lexically_normal();
}

}  // namespace

BOOL DeleteFileW(LPCWSTR fileName) {
    // INI writes the thread gathered before go first, or they would bring the file back.
    detail::WriteOutGathered();
    auto host = detail::HostPathOf(fileName);
    if (!host)
        return FALSE;
    struct stat st {};
    if (::stat(host->c_str(), &st) != 0)
        return Fail(detail::FileErrorFromErrno(errno, *host));
    // Windows deletes neither folders nor read-only files.
    if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))
        return Fail(ERROR_ACCESS_DENIED);
    // The descriptor is opened only to ask whether an open handle's share mode refuses deletion.
    // O_NONBLOCK keeps the open from waiting on a FIFO. If the open fails, the share check is
    // skipped, not the delete.
    int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0 && detail::DeleteIsRefused(fd)) {
        ::close(fd);
        return Fail(ERROR_SHARING_VIOLATION);
    }
    int result = ::unlink(host->c_str());
    // errno is saved before close, which may overwrite it.
    int unlinkError = errno;
    if (fd >= 0)
        ::close(fd);
    if (result != 0)
        return Fail(detail::FileErrorFromErrno(unlinkError, *host));
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES /*security*/) {
    auto host = detail::HostPathOf(pathName);
    if (!host)
        return FALSE;
    // The 0777 mode is reduced by the process umask.
    if (::mkdir(host->c_str(), 0777) != 0) {
        // A missing component is always a missing path here, never a missing file.
        if (errno == ENOENT)
            return Fail(ERROR_PATH_NOT_FOUND);
        return Fail(detail::FileErrorFromErrno(errno, *host));
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
    auto host = detail::HostPathOf(pathName);
    if (!host)
        return FALSE;
    // The drive root itself is never removed, whatever it holds.
    if (IsDriveRoot(*host))
        return Fail(ERROR_ACCESS_DENIED);
    if (::rmdir(host->c_str()) != 0) {
        int rmdirError = errno;
        struct stat st {};
        // rmdir on a file gives ENOTDIR. The stat tells that apart from a missing or non-folder
        // parent component, which goes on to become ERROR_PATH_NOT_FOUND.
        if (rmdirError == ENOTDIR && ::stat(host->c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            return Fail(ERROR_DIRECTORY);
        }
        // POSIX lets rmdir report a non-empty folder with EEXIST as well as ENOTEMPTY; both become
        // ERROR_DIR_NOT_EMPTY.
        if (rmdirError == EEXIST)
            rmdirError = ENOTEMPTY;
        return Fail(detail::FileErrorFromErrno(rmdirError, *host));
    }
    return TRUE;
}

// Returns the error code as well as setting it. ERROR_SUCCESS (0) means that every missing folder
// on the path was made.
int SHCreateDirectoryExW(HWND /*window*/, LPCWSTR path, const SECURITY_ATTRIBUTES* /*security*/) {
    auto result = [](DWORD code) {
        SetLastError(code);
        return static_cast<int>(code);
    };
    if (!path || !IsFullPath(path))
        return result(ERROR_BAD_PATHNAME);
    DWORD error = ERROR_SUCCESS;
    // ToHostPath is called directly so its error can be returned, not only set.
    auto host = ToHostPath(path, &error);
    if (!host)
        return result(error);
    struct stat st {};
    if (::stat(host->c_str(), &st) == 0) {
        return result(S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS);
    }
    Machine* machine = Machine::Current();
    if (!machine)
        return result(ERROR_NOT_READY);
    std::filesystem::path folder = machine->DriveRoot();
    // Walks the path from the drive root one component at a time. Example: for C:\a\b where only a
    // exists, mkdir of a fails with EEXIST, the stat confirms a folder, and then b is made.
    for (const auto& part : host->lexically_relative(folder)) {
        folder /= part;
        if (::mkdir(folder.c_str(), 0777) == 0)
            continue;
        int mkdirError = errno;
        if (mkdirError == EEXIST) {
            // Made by someone else meanwhile, or a file that stands in the way.
            if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            return result(ERROR_PATH_NOT_FOUND);
        }
        // ENOENT here means an earlier component vanished meanwhile; ENOTDIR means one of them is
        // a file.
        if (mkdirError == ENOENT || mkdirError == ENOTDIR)
            return result(ERROR_PATH_NOT_FOUND);
        return result(detail::FileErrorFromErrno(mkdirError, folder));
    }
    return result(ERROR_SUCCESS);
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
    auto file = detail::HostFileOf(fileName);
    if (!file)
        return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    // Reuses the status the lookup already took, saving a second stat.
    if (file->status) {
        st = *file->status;
    } else if (::stat(file->path.c_str(), &st) != 0) {
        SetLastError(detail::FileErrorFromErrno(errno, file->path));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    // Only the owner's write bit decides read-only, the same test DeleteFileW and CreateFileW use.
    // No other attributes are reported.
    return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL PathFileExistsW(LPCWSTR path) {
    if (!path)
        return FALSE;
    // Any failure, including a bad path, reads as absent.
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
}

}  // namespace platform
