// A Windows path's host path together with the file's status when the lookup took it, so that a
// caller that needs the status anyway (attributes, a kept INI text) does not ask for it again.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/base.h"

namespace platform::detail {

struct HostFile {
    std::filesystem::path path;
    // The status of path as the lookup found it, when it took one; the file may change after.
    std::optional<struct stat> status;
};

// As ToHostPath, with the status of the path when the lookup took it.
[[nodiscard]] std::optional<HostFile> LookUpHostFile(const std::wstring& windowsPath,
                                                     DWORD* error = nullptr);

}  // namespace platform::detail
