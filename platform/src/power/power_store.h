// Helpers shared by the power area's tables in machine.db.
#pragma once

#include <cstdint>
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

// The device-tree instance id of a battery bay's battery device ("ACPI\PNP0C0A\1").
std::wstring BatteryInstanceId(int slot);

// Whether the bay holds a battery in this database; before the notebook's power source is first
// used, whether it does as the notebook leaves the factory.
bool BayHoldsBattery(Database& db, int slot);

// The tag of the battery in a bay that has had a battery put in `insertions` times; never 0.
DWORD BatteryTag(int slot, std::int64_t insertions);

// A fresh random GUID (version 4), as Windows gives a new scheme.
GUID NewRandomGuid();

}  // namespace platform::detail
