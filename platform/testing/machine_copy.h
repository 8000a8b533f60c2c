// Copying a machine folder for tests: a prepared machine is made once and every test gets a copy
// of it, which costs a few milliseconds where making and preparing a machine costs a hundred.
//
// Nothing in a machine folder names the folder itself: machine.db and the hive files hold Windows
// paths, and the host files of the installed programs lie outside it. What a copy must keep is
// what the kernel checks: each entry's owner, its mode (the shared run folders are sticky) and its
// access lists (extended attributes), which the service account and the profiles rely on.
#pragma once

#include <filesystem>
#include <string>

namespace platform::testing {

// Copies the machine folder `from` into the empty folder `to`: folders, files and links, with
// their modes, access lists and (where this process may give files away) owners; `to` itself
// takes the mode and lists of `from`. No process may write `from` meanwhile, so that machine.db
// and its journal are copied as one state. Sockets and pipes belong to running processes and are
// left out. False with a reason on the first failure.
[[nodiscard]] bool CopyMachineFolder(const std::filesystem::path& from,
                                     const std::filesystem::path& to, std::string* why);

}  // namespace platform::testing
