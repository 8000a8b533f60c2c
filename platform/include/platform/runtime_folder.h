// The private runtime folder the toolkit keeps its sockets and locks in.
//
// Qt wants XDG_RUNTIME_DIR to name a folder that only the process's user can enter, and warns on
// every start when it is missing or is someone else's (a test run as root starting a program as
// another user hands its own one down). Every program and test main that makes a QApplication
// calls this first.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// Keeps XDG_RUNTIME_DIR when it names a folder of the effective user with mode 0700; otherwise
// makes (or reuses) "<temp>/pavrel-runtime-<uid>" and sets XDG_RUNTIME_DIR to it. Answers the
// folder, or none when no usable folder could be made (the variable then stays as it was).
std::optional<std::filesystem::path> UsePrivateRuntimeFolder();

}  // namespace platform
