// Reading and atomically replacing INI files, and the lock that makes their writers take turns.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base.h"

struct stat;

namespace platform::detail {

// The whole file; false with the Windows error (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when
// it is missing).
// identity, when given, receives the stat of the open file taken before its bytes were read.
bool ReadWholeFile(const std::filesystem::path& host, std::string* bytes, DWORD* error,
                   struct ::stat* identity = nullptr);

// The writers' lock of one file, held while the object lives. It is an flock on a lock file in the
// machine's run/locks/ folder named after a hash of the case-folded host path, so the folder of the
// INI file stays clean, and the kernel releases it when a holder dies. Each lock is a descriptor of
// its own, so threads of one process exclude each other as processes do.
class ProfileLock {
  public:
    static std::unique_ptr<ProfileLock> Acquire(const std::filesystem::path& host, DWORD* error);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

  private:
    explicit ProfileLock(int fd) : m_fd(fd) {}
    int m_fd;
};

// Replaces the file's contents with bytes: written to a temporary file in the same folder, flushed
// to disk, renamed over the file. The rename is not flushed with the folder: after a crash the
// file is the old or the new one, each whole. Returns 0 or the Windows error; on failure the file
// is as it was. The caller holds the file's ProfileLock.
DWORD ReplaceContents(const std::filesystem::path& host, std::string_view bytes);

}  // namespace platform::detail
