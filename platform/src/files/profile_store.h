// Reading and atomically replacing INI files, and the lock that makes their writers take turns.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base.h"
#include "platform/unique_fd.h"

struct stat;

namespace platform::detail {

// More than any INI file of the system holds; a larger one is refused rather than read for ages.
constexpr off_t kMaxProfileBytes = 4 << 20;

// The whole file; false with the Windows error (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when
// it is missing, ERROR_FILE_TOO_LARGE beyond kMaxProfileBytes).
// identity, when given, receives the stat of the open file taken before its bytes were read.
bool ReadWholeFile(const std::filesystem::path& host, std::string* bytes, DWORD* error,
                   struct ::stat* identity = nullptr);

// The writers' lock of one file, held while the object lives: a write lock on the file's own lock
// file beside it (".<name>.lock"), which only those who may write the file can open. A reader's
// locks on the file itself therefore hold up no writer, and a user can hold up nobody's writes
// but those of files he may write anyway. The file is opened for writing first: writers without
// write access get ERROR_ACCESS_DENIED, and a missing file is made (empty) to be locked, as the
// write would make it. The kernel releases the lock when a holder dies; each lock is an open file
// description of its own, so threads of one process exclude each other as processes do. A writer
// that cannot have the lock within the busy limit (as machine.db's) gets ERROR_LOCK_VIOLATION.
class ProfileLock {
  public:
    static std::unique_ptr<ProfileLock> Acquire(const std::filesystem::path& host, DWORD* error);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

  private:
    explicit ProfileLock(UniqueFd fd) : m_fd(std::move(fd)) {}
    UniqueFd m_fd;
};

// Replaces the file's contents with bytes: written to a temporary file in the same folder and
// renamed over the file, so that no process ever sees a part of either; a killed writer leaves
// the old file or the new one. The flush to disk is deferred (deferred_flush.h): after a power
// cut the file is the old or the new one, each whole, as the file system keeps a replace by
// rename. Returns 0 or the Windows error; on failure the file is as it was. replaced, when given,
// receives the new file's status. The caller holds the file's ProfileLock.
// room, when given, is a file of ReserveRoom for the folder, taken over as the temporary file.
DWORD ReplaceContents(const std::filesystem::path& host, std::string_view bytes,
                      struct ::stat* replaced = nullptr, UniqueFd* room = nullptr);

// An unnamed file in host's folder with room for bytes kept on the disk, so that a replace made
// later does not find the disk full; with ERROR_DISK_FULL when there is not that much room. None
// (and 0) where the folder cannot hold unnamed files. Reserve makes the room of such a file larger.
UniqueFd ReserveRoom(const std::filesystem::path& host, off_t bytes, DWORD* error);
DWORD Reserve(const UniqueFd& file, off_t bytes);

// The writers' lock file of an INI file.
std::filesystem::path WritersLockFileOf(const std::filesystem::path& host);

// Why the file may not be replaced (ERROR_ACCESS_DENIED for a read-only one), or 0.
DWORD CheckReplaceable(const std::filesystem::path& host);

}  // namespace platform::detail
