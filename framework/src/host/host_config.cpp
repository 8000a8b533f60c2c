/*
 * Reads the plugin list from a configuration file, one entry per line, and keeps the file's folder
 * as the base for relative plugin paths.
 */
#include "host_config.h"

#include <fstream>

namespace mirel::host {

namespace {

std::string Trim(const std::string& text) {
    auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

}  // namespace

std::optional<HostConfig> ReadHostConfig(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file);
    if (!in) {
        if (error)
            *error = "cannot read " + file.string();
        return std::nullopt;
    }
    HostConfig config;
    config.folder = file.parent_path();
    std::string line;
    while (std::getline(in, line)) {
        auto hash = line.find('#');
        // Everything from a '#' onward is a comment, even inside a name, so a plugin path cannot
        // contain '#'.
        if (hash != std::string::npos)
            line.resize(hash);
        line = Trim(line);
        if (!line.empty())
            config.plugins.push_back(line);
    }
    // A file with only comments and blank lines is an error, not an empty plugin list.
    if (config.plugins.empty()) {
        if (error)
            *error = file.string() + " names no plugin";
        return std::nullopt;
    }
    return config;
}

}  // namespace mirel::host
