// The machine's module locations as the loader uses them.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/module_table.h"

namespace platform::detail {

// Whether a host file is the executable this process runs.
bool IsRunningExecutable(const std::filesystem::path& hostFile);

// The location whose host file is the running executable: the program's own Windows name and
// path. None when the machine records none.
std::optional<ModuleLocation> FindMainModuleLocation();

}  // namespace platform::detail
