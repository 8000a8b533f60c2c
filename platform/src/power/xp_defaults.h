// Windows XP's six default power policies and its default global policy.
#pragma once

#include "platform/power.h"

namespace platform::detail {

UINT DefaultPolicyCount();
// The name of default policy id, or null.
const wchar_t* DefaultPolicyName(UINT id);
GLOBAL_POWER_POLICY DefaultGlobalPolicy();

// The machine parts under HKEY_LOCAL_MACHINE, each written only where it is missing.
DWORD InstallXpMachineDefaults();
bool HasXpMachineDefaults();

// The user parts below a hive's root, each written only where it is missing.
DWORD InstallXpUserDefaults(HKEY userRoot);

}  // namespace platform::detail
