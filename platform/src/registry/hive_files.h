// Hive files: every hive but HKEY_LOCAL_MACHINE keeps its keys and values in a database file of
// its own on the drive (a profile's NTUSER.DAT, UsrClass.dat, the system's DEFAULT), so that the
// kernel lets only the users that may open the file reach the keys: the file belongs to its
// account's Linux user, with the service uid in its access list. machine.db keeps which hives
// exist and where they are mounted.
//
// A hive file names its hive by a random token, which machine.db's reg_hives row carries too. Older
// machines kept every hive's keys in machine.db and wrote a small text marker with the token to
// the file; such a hive is moved into its file by the first process that may write both.
#pragma once

#include <filesystem>
#include <string>

#include "platform/base.h"
#include "platform/database.h"

namespace platform {
class Machine;
}

namespace platform::detail {

// The id of the root key in every hive file, as HKEY_LOCAL_MACHINE's root in machine.db.
inline constexpr std::int64_t kHiveRoot = 1;

// Makes a new hive file at host (it must not exist) with an empty root key, readable and writable
// by its owner only. ERROR_SUCCESS or a Windows error; on failure no file is left.
DWORD CreateHiveFile(const std::filesystem::path& host, const std::string& token);

// The token a hive file (or an older machine's marker) names: ERROR_FILE_NOT_FOUND when there is
// no file, ERROR_BADDB when it is no hive, ERROR_ACCESS_DENIED when this process may not open it.
// *marker tells an older marker from a hive file.
DWORD ReadHiveToken(const std::filesystem::path& host, std::string* token, bool* marker);

// Removes a hive file with the journal files beside it.
void RemoveHiveFile(const std::filesystem::path& host);

// This thread's connection to the hive file of the hive with this token, opened on first use;
// null with the Windows error when the file cannot be opened (another user's file:
// ERROR_ACCESS_DENIED) or names another hive.
Database* HiveDatabase(Machine& machine, const std::wstring& file, const std::string& token,
                       DWORD* error);

// Closes this thread's connections to hive files. Closing any descriptor of a file drops all of
// this process's locks on it, the database's too, so a process that opens the files itself (to give
// them to their owner) closes its connections first.
void CloseHiveConnections();

// Moves the hives that an older machine kept in machine.db into their files, as far as this
// process may write them; the others wait for a process that may. Done once per process and
// machine; call it outside any transaction on machine.db.
void MoveWaitingHives(Machine& machine);

}  // namespace platform::detail
