// The layer's own hive operations: how accounts, logon and logoff make hives appear under
// HKEY_USERS. A hive's keys are stored in its file (for instance a profile's NTUSER.DAT), a
// database of its own that only the users who may open the file reach; machine.db records the
// hive and where it is mounted.
#pragma once

#include <string>

#include "platform/base.h"

namespace platform::detail {

// Creates an empty hive whose file is hiveFile (a Windows path; the hive file is made there,
// and missing folders on the way are created). Returns ERROR_SUCCESS or a Windows error;
// ERROR_ALREADY_EXISTS when the file names a hive already or is some other file. A hive file
// that names no hive of this machine (its creation was rolled back) is taken over.
DWORD CreateHive(const std::wstring& hiveFile);

// Mounts the hive of hiveFile under HKEY_USERS\mountName, without any privilege check (the system
// itself loads a user's hives at logon). ERROR_SHARING_VIOLATION when the hive is mounted already
// or the name is in use; ERROR_FILE_NOT_FOUND when there is no such file, ERROR_BADDB when the
// file is not a hive. A hive mounted this way cannot be unloaded with RegUnLoadKeyW.
DWORD MountHive(const std::wstring& mountName, const std::wstring& hiveFile);

// Unmounts HKEY_USERS\mountName, however it was mounted; the hive's contents stay in its file.
// ERROR_FILE_NOT_FOUND when nothing is mounted under that name.
DWORD UnmountHive(const std::wstring& mountName);

// Whether HKEY_USERS\mountName is a loaded hive.
bool IsHiveMounted(const std::wstring& mountName);

// Closes this thread's connections to hive files (see hive_files.h), before the process opens the
// files itself.
void CloseHiveConnections();

}  // namespace platform::detail
