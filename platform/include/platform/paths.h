// Windows paths on the machine's C: drive.
//
// "C:\Program Files\Tavrin\Pavlib\" and "C:/temp1234567890/pavlib.log" map below the machine's
// drive/c/ folder. Windows paths are case-insensitive: existing components are found without regard
// to case, both separators are accepted, and a path never leaves the drive: ".." stops at C:\, and
// a foreign drive letter, a UNC or device path fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/base.h"

namespace platform {

// The host path for a Windows path, or none with the Windows error (ERROR_PATH_NOT_FOUND,
// ERROR_INVALID_DRIVE, ERROR_INVALID_NAME, ERROR_BAD_PATHNAME) in *error. Relative paths are taken
// from C:\. Components that exist are matched without regard to case; the rest keep the spelling
// given.
[[nodiscard]] std::optional<std::filesystem::path> ToHostPath(const std::wstring& windowsPath,
                                                              DWORD* error = nullptr);

// The normalised Windows form "C:\A\b" of a path (no check on the disk), or none on a bad path.
[[nodiscard]] std::optional<std::wstring> NormalizeWindowsPath(const std::wstring& windowsPath,
                                                               DWORD* error = nullptr);

// The Windows path of a host path below the drive, or none when it is outside.
[[nodiscard]] std::optional<std::wstring> ToWindowsPath(const std::filesystem::path& hostPath);

}  // namespace platform
