// Helpers shared by the power area's tables in machine.db.
#pragma once

#include <string>

#include "platform/base.h"
#include "platform/guid.h"

namespace platform {
class Database;
}

namespace platform::detail {

// The current machine's database, or null with ERROR_NOT_READY in *error when there is no machine.
Database* PowerDatabase(DWORD* error);

// Whether the current machine runs Windows XP, whose power policies live in the registry (Vista
// and 7 keep GUID schemes).
bool MachineRunsXp();

// A GUID as the power tables key it: upper-case text without braces.
std::string PowerGuidKey(const GUID& guid);
bool PowerGuidFromKey(const std::string& key, GUID* guid);

// A fresh random GUID (version 4), as Windows gives a new scheme.
GUID NewRandomGuid();

}  // namespace platform::detail
