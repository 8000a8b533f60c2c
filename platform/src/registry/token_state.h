// The layer's own view of the process token: whether a privilege is enabled right now.
#pragma once

#include "platform/base.h"

namespace platform::detail {

// Privilege numbers (the LowPart of their LUIDs) that the layer itself checks.
inline constexpr DWORD kSeBackupPrivilege = 17;
inline constexpr DWORD kSeRestorePrivilege = 18;

// Whether the process account holds the privilege and this process has it enabled.
bool ProcessPrivilegeEnabled(DWORD privilege);

}  // namespace platform::detail
