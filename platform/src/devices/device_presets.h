// The notebooks that the device tree can be switched to belong to the set-up area above
// (setup/device_presets.cpp). It hands them to the device area when the layer's library is loaded,
// so that the device tree and the embedded controller can put the factory devices in and move a
// radio's devices without knowing the presets.
#pragma once

#include <functional>
#include <string>

#include "platform/base.h"
#include "platform/database.h"

namespace platform::detail {

struct DevicePresets {
    std::function<bool(Database& db, std::string* why)> putFactory;
    std::function<bool(Database& db, DWORD item, bool on)> putRadioPresence;
};

void RegisterDevicePresets(DevicePresets presets);

// Replaces the device tables and the class keys of the installer with the factory notebook's and
// records its name. Runs inside the caller's transaction and with the caller's identity, which
// must be allowed to write HKEY_LOCAL_MACHINE. False with a reason on an error.
bool PutFactoryDevices(Database& db, std::string* why);

// Puts the devices that the embedded controller's item powers on the bus (on) or takes them off,
// in the current preset's tree. Runs inside the caller's transaction; false on a database error.
bool PutRadioPresence(Database& db, DWORD item, bool on);

}  // namespace platform::detail
