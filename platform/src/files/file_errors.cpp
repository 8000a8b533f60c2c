/*
 * Translates host errno values into Windows error codes, and turns Windows paths into host paths,
 * setting the last error when that fails. HostPathOf is HostFileOf with the file status dropped.
 * Both go through LookUpHostFile, whose error becomes the thread's last error.
 */
#include "file_errors.h"

#include <errno.h>
#include <sys/stat.h>

#include "platform/paths.h"

namespace platform::detail {

namespace {
constexpr DWORD kErrorFilenameExcedRange = 206;
}

// Any errno value not listed falls to ERROR_ACCESS_DENIED. host is looked at only for ENOENT.
// Callers working on a descriptor pass an empty path, whose parent stat fails, so their ENOENT
// becomes ERROR_PATH_NOT_FOUND.
DWORD FileErrorFromErrno(int error, const std::filesystem::path& host) {
    switch (error) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT: {
            struct stat st {};
            // Example: for a host path ending in data/a.txt, an existing data folder gives
            // ERROR_FILE_NOT_FOUND, and a missing one gives ERROR_PATH_NOT_FOUND.
            bool folderExists = ::stat(host.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            return folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        }
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENAMETOOLONG:
            return kErrorFilenameExcedRange;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ELOOP:
            return ERROR_INVALID_NAME;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EIO:
            return ERROR_WRITE_FAULT;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

std::optional<std::filesystem::path> HostPathOf(LPCWSTR path) {
    auto file = HostFileOf(path);
    if (!file)
        return std::nullopt;
    return std::move(file->path);
}

std::optional<HostFile> HostFileOf(LPCWSTR path) {
    DWORD error = ERROR_INVALID_PARAMETER;
    // A null path is refused without a lookup and reports ERROR_INVALID_PARAMETER. Otherwise the
    // lookup's own error is reported, or ERROR_INVALID_PARAMETER if it left none.
    auto file = path ? LookUpHostFile(path, &error) : std::nullopt;
    if (!file)
        SetLastError(error);
    return file;
}

}  // namespace platform::detail
