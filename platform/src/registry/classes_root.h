// HKEY_CLASSES_ROOT: the machine's classes, kept as Windows keeps them in
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
#pragma once

#include "registry_store.h"

namespace platform::detail {

// The key HKEY_CLASSES_ROOT stands for: ERROR_FILE_NOT_FOUND when the machine lacks it.
DWORD ResolveClassesRoot(Database& db, Machine* machine, KeyRef* ref);

}  // namespace platform::detail
