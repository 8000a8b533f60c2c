// What the set-up of a new machine needs of the machine's storage.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace platform::detail {

// Creates the folders and the database of a new machine with its settings; the accounts and the
// registry are filled in by CreateMachine. False with the reason in *error when the folder holds a
// machine already or cannot be written.
bool CreateMachineStorage(const std::filesystem::path& folder,
                          const std::vector<std::pair<std::string, std::wstring>>& settings,
                          std::string* error);

}  // namespace platform::detail
