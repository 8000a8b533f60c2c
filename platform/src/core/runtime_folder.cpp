#include "platform/runtime_folder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace platform {
namespace {

// A folder, not a link to one, of this user, which nobody else may enter.
bool IsPrivateFolder(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        return false;
    }
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

}  // namespace

std::optional<std::filesystem::path> UsePrivateRuntimeFolder() {
    if (const char* given = ::getenv("XDG_RUNTIME_DIR"); given != nullptr && *given != '\0') {
        if (IsPrivateFolder(given))
            return std::filesystem::path(given);
    }
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    const std::filesystem::path base = error ? std::filesystem::path("/tmp") : temp;
    std::filesystem::path folder = base / ("pavrel-runtime-" + std::to_string(::geteuid()));
    ::mkdir(folder.c_str(), 0700);
    if (!IsPrivateFolder(folder)) {
        // Someone else holds the usual name: a fresh folder of our own instead.
        std::string pattern = folder.string() + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return std::nullopt;
        folder = pattern;
    }
    if (::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1) != 0)
        return std::nullopt;
    return folder;
}

}  // namespace platform
