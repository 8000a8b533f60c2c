// File handles: CreateFileW and the functions that work on its handles.
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "devices.h"
#include "file_errors.h"
#include "file_object.h"
#include "handle_table.h"
#include "share_modes.h"

namespace platform {

namespace {

HANDLE FailHandle(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// "\\.\name" (with either separator) names a device, not a file on the drive.
std::optional<std::wstring> DeviceName(const wchar_t* path) {
    // Stops at the first character that does not match, so a string shorter than four characters
    // is never read past its terminator. Example: "\\.\BAT0" gives "BAT0", and "\\.\" gives an
    // empty name.
    if (IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == L'.' && IsSeparator(path[3])) {
        return std::wstring(path + 4);
    }
    return std::nullopt;
}

HANDLE OpenDevice(const detail::DeviceOpener& opener, const detail::DeviceOpenRequest& request) {
    // An empty opener means there is no such device.
    if (!opener)
        return FailHandle(ERROR_FILE_NOT_FOUND);
    DWORD error = ERROR_FILE_NOT_FOUND;
    auto object = opener(request, &error);
    if (!object)
        return FailHandle(error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND);
    HANDLE handle = detail::InsertHandle(std::move(object));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

bool GrantsRead(DWORD access) {
    // GENERIC_ALL counts here and in GrantsWrite, so it grants both directions.
    return (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
}

bool GrantsWrite(DWORD access) {
    return (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
}

// Opens the descriptor of a handle. It is opened for reading where the file allows it, even for a
// write-only handle, because the share-mode marks are read locks; the handle's own access is
// checked by ReadFile and WriteFile.
int OpenDescriptor(const std::filesystem::path& host, bool read, bool write, bool appendOnly,
                   int createFlags, mode_t mode) {
    // createFlags carries O_CREAT and O_EXCL for the disposition; mode matters only when a file is
    // created.
    int flags = O_CLOEXEC | O_NOCTTY | createFlags | (appendOnly ? O_APPEND : 0);
    if (write) {
        // Tries read-write first, then write-only when the file denies reading.
        int fd = ::open(host.c_str(), flags | O_RDWR, mode);
        if (fd < 0 && errno == EACCES)
            fd = ::open(host.c_str(), flags | O_WRONLY, mode);
        return fd;
    }
    int fd = ::open(host.c_str(), flags | O_RDONLY, mode);
    // With O_EXCL the file must be created by this open, which an O_PATH open cannot do, so the
    // EACCES stands.
    if (fd < 0 && errno == EACCES && !read && !(createFlags & O_EXCL)) {
        // A handle without data access needs no permission on the file itself.
        int pathFd = ::open(host.c_str(), O_CLOEXEC | O_PATH);
        if (pathFd >= 0)
            return pathFd;
        // errno is set back so the caller maps the first failure, not that of the O_PATH attempt.
        errno = EACCES;
    }
    return fd;
}

HANDLE OpenFolder(const std::filesystem::path& host, DWORD disposition, DWORD flags) {
    // A folder already exists, so CREATE_NEW fails as it would for an existing file.
    if (disposition == CREATE_NEW)
        return FailHandle(ERROR_FILE_EXISTS);
    // Folders open only with FILE_FLAG_BACKUP_SEMANTICS, and never with a disposition that would
    // empty them.
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition == CREATE_ALWAYS ||
        disposition == TRUNCATE_EXISTING) {
        return FailHandle(ERROR_ACCESS_DENIED);
    }
    int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FailHandle(detail::FileErrorFromErrno(errno, host));
    // The handle has neither read nor write access, so ReadFile, WriteFile and FlushFileBuffers
    // refuse it. No share mode is claimed for folders.
    HANDLE handle = detail::InsertHandle(std::make_shared<detail::FileObject>(fd, false, false));
    SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

std::shared_ptr<detail::FileObject> LookupFile(HANDLE handle) {
    // Null for handles of other objects, such as devices, so the file functions answer
    // ERROR_INVALID_HANDLE for them.
    return std::dynamic_pointer_cast<detail::FileObject>(detail::LookupHandle(handle));
}

// ReadFile and WriteFile: all count bytes, unless a read meets the end of the file.
BOOL Transfer(HANDLE file, bool writing, char* buffer, DWORD count, LPDWORD done,
              LPOVERLAPPED overlapped) {
    // *done is zeroed first so that it holds a count on every failure path.
    if (done)
        *done = 0;
    if (overlapped)
        return Fail(ERROR_INVALID_PARAMETER);
    auto object = LookupFile(file);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    if (writing ? !object->CanWrite() : !object->CanRead())
        return Fail(ERROR_ACCESS_DENIED);
    if (count > 0 && !buffer)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD total = 0;
    DWORD error = ERROR_SUCCESS;
    while (total < count) {
        ssize_t n = writing ? ::write(object->Fd(), buffer + total, count - total)
                            : ::read(object->Fd(), buffer + total, count - total);
        // An interrupted call is retried with the same remaining count.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // EIO becomes a read or write fault depending on direction. Other errors are mapped
            // with no path, since only ENOENT consults one.
            error = errno == EIO ? (writing ? ERROR_WRITE_FAULT : ERROR_READ_FAULT)
                                 : detail::FileErrorFromErrno(errno, {});
            break;
        }
        // A read of 0 is the end of the file, which is a success with a short count. A write of 0
        // made no progress and would loop forever, so it is a fault.
        if (n == 0) {
            if (writing)
                error = ERROR_WRITE_FAULT;
            break;
        }
        // Short transfers continue the loop. Example: asking for 100 bytes and getting 60, then
        // 40, gives a total of 100.
        total += static_cast<DWORD>(n);
    }
    if (done)
        *done = total;
    if (error != ERROR_SUCCESS)
        return Fail(error);
    return TRUE;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES /*security*/, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
    // Dispositions run from CREATE_NEW (1) to TRUNCATE_EXISTING (5); anything outside that range
    // is refused before any lookup.
    if (!fileName || creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING) {
        return FailHandle(ERROR_INVALID_PARAMETER);
    }
    const detail::DeviceOpenRequest request{desiredAccess, shareMode, creationDisposition,
                                            flagsAndAttributes};
    if (auto device = DeviceName(fileName)) {
        // An empty name and an unregistered one both reach OpenDevice with an empty opener and
        // fail as not found.
        return OpenDevice(device->empty() ? detail::DeviceOpener{} : detail::FindDevice(*device),
                          request);
    }
    // A device interface's path ("\\?\acpi#pnp0c0a#1#{...}"); any other path of that form is a
    // file's.
    if (auto opener = detail::FindInterfaceDevice(fileName))
        return OpenDevice(opener, request);
    bool read = GrantsRead(desiredAccess);
    bool write = GrantsWrite(desiredAccess);
    // Truncating needs write access, as on Windows.
    if (creationDisposition == TRUNCATE_EXISTING && !write) {
        return FailHandle(ERROR_INVALID_PARAMETER);
    }
    auto host = detail::HostPathOf(fileName);
    if (!host)
        return INVALID_HANDLE_VALUE;

    struct stat st {};
    bool exists = ::stat(host->c_str(), &st) == 0;
    // Folders are handed off before the read-only check, which applies only to files.
    if (exists && S_ISDIR(st.st_mode)) {
        return OpenFolder(*host, creationDisposition, flagsAndAttributes);
    }
    bool replaces =
        creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
    // The read-only attribute holds for every account, the owner and the superuser too.
    if (exists && !(st.st_mode & S_IWUSR) && (write || replaces)) {
        return FailHandle(ERROR_ACCESS_DENIED);
    }
    // FILE_APPEND_DATA alone opens with O_APPEND, so every write lands at the end. With any fuller
    // write right, writes go at the file pointer.
    bool appendOnly = (desiredAccess & FILE_APPEND_DATA) &&
                      !(desiredAccess & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL));
    // A new file asked for as read-only is made 0444, which GetFileAttributesW then reports as
    // read-only. The umask may take away more.
    mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    bool existed = false;
    int fd = -1;
    switch (creationDisposition) {
        case CREATE_NEW:
            fd = OpenDescriptor(*host, read, write, appendOnly, O_CREAT | O_EXCL, mode);
            if (fd < 0 && errno == EEXIST)
                return FailHandle(ERROR_FILE_EXISTS);
            break;
        case OPEN_EXISTING:
        case TRUNCATE_EXISTING:
            fd = OpenDescriptor(*host, read, write, appendOnly, 0, mode);
            // Marking TRUNCATE_EXISTING as existing lets the truncation below run; OPEN_EXISTING
            // never truncates because replaces is false.
            existed = true;
            break;
        default:
            // Create-or-open, told apart atomically; a file deleted in between is created again.
            for (int attempt = 0; attempt < 8; ++attempt) {
                // For CREATE_ALWAYS and OPEN_ALWAYS. If the delete-and-create race repeats eight
                // times, the errno of the last attempt is reported.
                fd = OpenDescriptor(*host, read, write, appendOnly, O_CREAT | O_EXCL, mode);
                if (fd >= 0 || errno != EEXIST)
                    break;
                fd = OpenDescriptor(*host, read, write, appendOnly, 0, mode);
                // existed is true only when the plain open succeeded. It drives both the
                // truncation and ERROR_ALREADY_EXISTS.
                existed = fd >= 0;
                if (fd >= 0 || errno != ENOENT)
                    break;
            }
            break;
    }
    if (fd < 0)
        return FailHandle(detail::FileErrorFromErrno(errno, *host));

    // A nonzero return is the Windows error; the descriptor is closed before failing.
    if (DWORD shareError =
            detail::ClaimShareMode(fd, detail::ShareAccessOf(desiredAccess), shareMode)) {
        ::close(fd);
        return FailHandle(shareError);
    }
    // The contents go only after the share check, so a refused open leaves the file as it was.
    if (existed && replaces && ::ftruncate(fd, 0) != 0 && ::truncate(host->c_str(), 0) != 0) {
        int truncateError = errno;
        ::close(fd);
        return FailHandle(detail::FileErrorFromErrno(truncateError, *host));
    }
    // The FileObject owns fd from here and closes it when the last reference goes.
    HANDLE handle = detail::InsertHandle(std::make_shared<detail::FileObject>(fd, read, write));
    bool reportsExisting =
        creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
    // On success, CREATE_ALWAYS and OPEN_ALWAYS report an existing file with ERROR_ALREADY_EXISTS.
    // Every other case clears the last error.
    SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    return Transfer(file, false, static_cast<char*>(buffer), bytesToRead, bytesRead, overlapped);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    // Transfer only reads from the buffer when writing.
    return Transfer(file, true, static_cast<char*>(const_cast<void*>(buffer)), bytesToWrite,
                    bytesWritten, overlapped);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    auto object = LookupFile(file);
    struct stat st {};
    if (!object || ::fstat(object->Fd(), &st) != 0) {
        SetLastError(object ? detail::FileErrorFromErrno(errno, {}) : ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    // Splits the 64-bit size. Example: 0x140000000 bytes gives a high word of 1 and a low word of
    // 0x40000000.
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(size >> 32);
    auto low = static_cast<DWORD>(size & 0xFFFFFFFF);
    // A low word of 0xFFFFFFFF equals INVALID_FILE_SIZE, so the last error is cleared to mark it
    // as a real size.
    if (low == INVALID_FILE_SIZE)
        SetLastError(NO_ERROR);
    return low;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    auto fail = [](DWORD error) {
        SetLastError(error);
        return INVALID_SET_FILE_POINTER;
    };
    auto object = LookupFile(file);
    if (!object)
        return fail(ERROR_INVALID_HANDLE);
    std::int64_t move = distance;
    // With distanceHigh, distance is the unsigned low half of a signed 64-bit move. Without it,
    // distance is sign-extended, so -10 moves back ten bytes.
    if (distanceHigh) {
        move = static_cast<std::int64_t>((static_cast<std::uint64_t>(*distanceHigh) << 32) |
                                         static_cast<std::uint32_t>(distance));
    }
    std::int64_t base = 0;
    if (moveMethod == FILE_CURRENT) {
        base = ::lseek(object->Fd(), 0, SEEK_CUR);
    } else if (moveMethod == FILE_END) {
        struct stat st {};
        base = ::fstat(object->Fd(), &st) == 0 ? st.st_size : -1;
    } else if (moveMethod != FILE_BEGIN) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    if (base < 0)
        return fail(detail::FileErrorFromErrno(errno, {}));
    std::int64_t target = base + move;
    // A target before the start fails with ERROR_NEGATIVE_SEEK and leaves the pointer where it
    // was. A target past the end is allowed.
    if (target < 0)
        return fail(ERROR_NEGATIVE_SEEK);
    if (::lseek(object->Fd(), target, SEEK_SET) < 0) {
        return fail(detail::FileErrorFromErrno(errno, {}));
    }
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(target >> 32);
    auto low = static_cast<DWORD>(target & 0xFFFFFFFF);
    // As in GetFileSize, a low word equal to the failure value clears the last error so the caller
    // can tell it apart.
    if (low == INVALID_SET_FILE_POINTER)
        SetLastError(NO_ERROR);
    return low;
}

BOOL FlushFileBuffers(HANDLE file) {
    auto object = LookupFile(file);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    // Only a handle opened for writing may be flushed. fsync writes both the data and the metadata
    // before returning.
    if (!object->CanWrite())
        return Fail(ERROR_ACCESS_DENIED);
    if (::fsync(object->Fd()) != 0)
        return Fail(detail::FileErrorFromErrno(errno, {}));
    return TRUE;
}

}  // namespace platform
