// Windows errors for the host's errno values and for paths on the drive.
#pragma once

#include <filesystem>

#include "platform/files.h"

namespace platform::detail {

// The Windows error for an errno value of a file operation on host (ENOENT becomes
// ERROR_FILE_NOT_FOUND when host's folder exists and ERROR_PATH_NOT_FOUND when it does not).
DWORD FileErrorFromErrno(int error, const std::filesystem::path& host);

}  // namespace platform::detail
