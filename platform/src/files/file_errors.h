// Windows errors for the host's errno values, and host paths with Windows' errors.
#pragma once

#include <filesystem>
#include <optional>

#include "host_file.h"
#include "platform/files.h"

namespace platform::detail {

// The Windows error for an errno value of a file operation on host (ENOENT becomes
// ERROR_FILE_NOT_FOUND when host's folder exists and ERROR_PATH_NOT_FOUND when it does not).
DWORD FileErrorFromErrno(int error, const std::filesystem::path& host);

// The host path of a Windows path on the drive; none, with the last error set, for a null or bad
// path.
std::optional<std::filesystem::path> HostPathOf(LPCWSTR path);
// As HostPathOf, with the file's status when the lookup took it.
std::optional<HostFile> HostFileOf(LPCWSTR path);

}  // namespace platform::detail
