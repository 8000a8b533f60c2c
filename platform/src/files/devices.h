// Devices reached through CreateFileW("\\.\name"): the kernel driver registers its device here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "handle_table.h"
#include "platform/base.h"

namespace platform::detail {

// What CreateFileW was asked for.
struct DeviceOpenRequest {
    DWORD desiredAccess = 0;
    DWORD shareMode = 0;
    DWORD creationDisposition = 0;
    DWORD flagsAndAttributes = 0;
};

// Opens the device: the object behind the new handle (its kind is the driver's choice, Other
// unless it means to be treated as a file), or null with the Windows error in *error.
using DeviceOpener =
    std::function<std::shared_ptr<KernelObject>(const DeviceOpenRequest& request, DWORD* error)>;

// name is the device name without "\\.\" and matches without regard to case. A second
// registration of a name replaces the first.
void RegisterDevice(const std::wstring& name, DeviceOpener opener);
void UnregisterDevice(const std::wstring& name);

// The opener of a device, or an empty function when none is registered.
DeviceOpener FindDevice(const std::wstring& name);

}  // namespace platform::detail
