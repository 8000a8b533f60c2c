// Machine folders as an older build left them, for the tests that a folder upgrades and keeps its
// data: the first schema and every migration before a given one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/database.h"

namespace platform::testing {

// The index in the migrations of the first one whose text contains marker; a folder from before
// it has schema version index + 1. The number of migrations when none does.
std::size_t MigrationWith(std::string_view marker);

// Makes folder (its drive and run folders, and machine.db with the first schema and the
// migrations before the one at index `before`, at that schema version). False on any failure.
[[nodiscard]] bool CreateFolderBefore(const std::filesystem::path& folder, std::size_t before);
// The same before the first migration whose text contains marker; false also when none does.
[[nodiscard]] bool CreateFolderBefore(const std::filesystem::path& folder, std::string_view marker);

// Puts one limited account ("pupil") into the machine.db of an old folder, so that a test can
// show that the upgrade keeps the data. False on any failure.
[[nodiscard]] bool AddOldAccount(const std::filesystem::path& folder);

// Whether the current machine still has the account AddOldAccount put in.
[[nodiscard]] bool MachineKeptOldAccount();

}  // namespace platform::testing
