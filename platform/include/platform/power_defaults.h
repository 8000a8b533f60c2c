// Windows' own default power schemes, as a fresh installation of each version has them.
#pragma once

#include <string>

#include "platform/base.h"

namespace platform {

// Creates what the current machine lacks of its Windows version's default power schemes:
//   XP:       the machine parts of the six policies 0 to 5 ("Home/Office Desk", "Portable/Laptop",
//             "Presentation", "Always On", "Minimal Power Management", "Max Battery"), their
//             processor policies, the machine's global policy and LastID;
//   Vista, 7: the three schemes "Balanced", "High performance" and "Power saver" with their
//             well-known GUIDs, the subgroups and settings they hold, and Balanced active.
// What exists already is left as it is, so a second run changes nothing. On XP the caller must be
// an administrator or the service (ERROR_ACCESS_DENIED). ERROR_SUCCESS or a Windows error.
[[nodiscard]] DWORD InstallDefaultPowerSchemes();

// Whether the machine has every default scheme of its version (XP: the machine parts).
[[nodiscard]] bool HasDefaultPowerSchemes();

// The user parts of XP's default policies in a user's hive: CurrentPowerPolicy,
// "Control Panel\PowerCfg\PowerPolicies\0" to "5" (Name, Description, Policies) and
// GlobalPowerPolicy, each written only where it is missing. userRoot is the hive's root: an open
// key HKEY_USERS\<SID>, or HKEY_CURRENT_USER. ERROR_SUCCESS or a Windows error.
[[nodiscard]] DWORD InstallDefaultUserPowerPolicies(HKEY userRoot);

// What a fresh profile's hive, mounted at HKEY_USERS\mountName, gets when the system makes it: on
// XP the user parts above. The system's .DEFAULT hive is made while Windows installs itself, so
// making it also creates the machine's default schemes (InstallDefaultPowerSchemes).
[[nodiscard]] DWORD InstallNewProfilePowerDefaults(const std::wstring& mountName);

}  // namespace platform
