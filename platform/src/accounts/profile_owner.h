// A profile folder that belongs to its user: where an account is mapped to a Linux user, the
// folder and everything in it belong to that uid, and only it, the service uid and the
// administrators' uids may open them.
// The user's own namespace of kernel objects is made for it too, so nobody else can make it first.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/base.h"

namespace platform::detail {

// Gives the profile folder (a host path) and everything below it to uid, readable and writable
// by uid, the service uid and the administrators' uids only (files made there later inherit
// that); run again for every profile when an administrator is added. A process that
// may not give files away (not root, and uid is not its own) leaves ownership as it is.
// ERROR_SUCCESS or ERROR_ACCESS_DENIED with *why.
DWORD GiveProfileTo(const std::filesystem::path& profile, uid_t uid, std::string* why);

}  // namespace platform::detail
