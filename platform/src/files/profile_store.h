// Reading and atomically replacing INI files, and the lock that makes their writers take turns.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base.h"
#include "platform/unique_fd.h"

struct stat;

namespace platform::detail {

// The whole file; false with the Windows error (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when
// it is missing).
// identity, when given, receives the stat of the open file taken before its bytes were read.
bool ReadWholeFile(const std::filesystem::path& host, std::string* bytes, DWORD* error,
                   struct ::stat* identity = nullptr);

// The writers' lock of one file, held while the object lives: a write lock on a byte of the file
// itself, far beyond its data, taken through a descriptor open for writing. Only those who may
// write the file can take it, so a user can hold up nobody's writes but those of files he may
// write anyway. A missing file is made (empty) to be locked, as the write would make it. A writer
// replaces the file, so a waiter that gets the lock of a file no longer under its name tries the
// new one. The kernel releases the lock when a holder dies; each lock is an open file description
// of its own, so threads of one process exclude each other as processes do. Writers without write
// access to the file get ERROR_ACCESS_DENIED.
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

// Replaces the file's contents with bytes: written to a temporary file in the same folder, flushed
// to disk, renamed over the file. The rename is not flushed with the folder: after a crash the
// file is the old or the new one, each whole. Returns 0 or the Windows error; on failure the file
// is as it was. The caller holds the file's ProfileLock.
DWORD ReplaceContents(const std::filesystem::path& host, std::string_view bytes);

}  // namespace platform::detail
