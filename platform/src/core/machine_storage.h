// What the set-up of a new machine needs of the machine's storage.
#pragma once

#include <filesystem>
#include <string>

namespace platform::detail {

// Creates the folders and the empty database of a new machine; the accounts and the registry are
// filled in by CreateMachine. False with the reason in *error when the folder holds a machine
// already or cannot be written.
bool CreateMachineStorage(const std::filesystem::path& folder, std::string* error);

}  // namespace platform::detail
