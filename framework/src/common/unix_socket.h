// Unix stream sockets for the host and its clients: listening on and connecting to a socket path
// of any length.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/unique_fd.h"

namespace mirel {

using platform::UniqueFd;

// The host's socket on the current machine: <run folder>/mirel.sock. None, with the reason, when
// there is no machine.
std::optional<std::filesystem::path> DefaultSocketPath(std::string* whyNot = nullptr);

// A socket path longer than sockaddr_un can hold is reached through its folder's descriptor
// (/proc/self/fd/N/name), so machine folders may lie anywhere. Both answer an invalid descriptor
// and set *error to the errno value on failure.
UniqueFd ConnectUnix(const std::filesystem::path& path, int* error = nullptr);
UniqueFd ListenUnix(const std::filesystem::path& path, int backlog, int* error = nullptr);

}  // namespace mirel
