// The notebooks that the device tree can be switched to, and putting one into machine.db.
#pragma once

#include <string>
#include <vector>

#include "platform/base.h"
#include "platform/database.h"

namespace platform::detail {

// The presets' names, the factory notebook first.
std::vector<std::wstring> PresetNames();

// Replaces the device tables and the class keys of the installer with the preset's and records
// its name. Runs inside the caller's transaction and with the caller's identity, which must be
// allowed to write HKEY_LOCAL_MACHINE. False with a reason for an unknown name or on an error.
bool PutPreset(Database& db, const std::wstring& name, std::string* why);

// Puts the devices that the embedded controller's item powers on the bus (on) or takes them off,
// in the current preset's tree. Runs inside the caller's transaction; false on a database error.
bool PutRadioPresence(Database& db, DWORD item, bool on);

// The embedded controller's item that powers the current preset's device with that instance id
// (compared without regard to case), or 0 when none does or the device is not the preset's.
DWORD PresetRadioOf(Database& db, const std::wstring& instanceId);

}  // namespace platform::detail
