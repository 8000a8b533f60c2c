// The host's configuration file: the plugins to load, one per line.
//
//     # comments and blank lines are ignored
//     Wattplug                 # a library name: libWattplug.so beside the host or in its search
//     path /opt/x/libOther.so       # a path; relative paths start at the file's folder
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirel::host {

inline constexpr char kDefaultPlugin[] = "Wattplug";
// Looked for in the machine folder when no --config is given.
inline constexpr char kConfigFileName[] = "mirel-host.conf";

struct HostConfig {
    std::vector<std::string> plugins;
    std::filesystem::path folder;  // where relative plugin paths start
};

// Reads a configuration file. None, with the reason, when it cannot be read or names no plugin.
std::optional<HostConfig> ReadHostConfig(const std::filesystem::path& file, std::string* error);

}  // namespace mirel::host
