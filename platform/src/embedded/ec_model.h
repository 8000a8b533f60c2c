// The embedded controller's firmware methods over its rows in machine.db, for the kernel driver,
// and what the device tree asks of it.
#pragma once

#include <span>

#include "platform/base.h"

namespace platform {
class Database;
}

namespace platform::embedded {

// Adds the factory items where they are missing (INSERT OR IGNORE), so that processes meeting a
// new or upgraded machine at the same moment add them once.
bool AddFactoryEcItems(Database& db);

// One firmware method call: the 16-byte request (method name, three argument words) in, the
// result word (or the battery rows) out. ERROR_SUCCESS with *returned set, or the Windows error
// of a malformed or refused call (an unknown method, an unknown item, a value out of range).
DWORD CallMethod(Database& db, std::span<const BYTE> in, std::span<BYTE> out, DWORD* returned);

// Whether the devices a radio item powers are on the bus: the item is fitted and on. Before the
// controller's rows exist, as the notebook leaves the factory. Items that power no device: true.
bool RadioPowersDevices(Database& db, DWORD item);

}  // namespace platform::embedded
