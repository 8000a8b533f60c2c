// What a fresh profile's hive holds, written once when the hive is made (a new account's
// NTUSER.DAT, the system's .DEFAULT and S-1-5-18 hives). Windows keeps these values in the hive
// itself, so they are visible under HKEY_USERS exactly while the hive is loaded: for a user, while
// he is logged on.
#pragma once

#include <string>

#include "platform/base.h"
#include "windows_layout.h"

namespace platform::detail {

// Fills the hive mounted at HKEY_USERS\mountName: the Explorer key with "Logon User Name" (when
// logonName is not empty) and "Shell Folders" with the profile's folders, then the power
// settings of PopulateNewProfilePower.
DWORD PopulateNewProfile(const std::wstring& mountName, const ProfileFolders& folders,
                         const std::wstring& logonName);

// The power-policy keys a fresh profile has ("Control Panel\PowerCfg" and below), written into the
// hive mounted at HKEY_USERS\mountName. They belong to the power-management area, which fills this
// function in; until then a fresh profile has none.
DWORD PopulateNewProfilePower(const std::wstring& mountName);

}  // namespace platform::detail
