// Where the host's socket lies; the sockets themselves are the layer's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/unix_socket.h"

namespace mirel {

using platform::ConnectUnix;
using platform::ListenUnix;
using platform::UniqueFd;

// The host's socket on the current machine: <run folder>/mirel.sock. None, with the reason, when
// there is no machine.
std::optional<std::filesystem::path> DefaultSocketPath(std::string* whyNot = nullptr);

}  // namespace mirel
