// The installed files as the build embeds them (install/files).
#pragma once

#include <span>
#include <string_view>

namespace pavlib_install::detail {

struct InstalledFile {
    const wchar_t* name;    // "PavlibCfg.ini"
    std::string_view text;  // as shipped: ASCII text with "\n" line ends
};

std::span<const InstalledFile> ShippedFiles();

}  // namespace pavlib_install::detail
