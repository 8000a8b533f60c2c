// Devices reached through CreateFileW("\\.\name"): the kernel driver registers its device here.
//
// A device's handles lead to objects of its own; those that answer DeviceIoControl derive from
// DeviceObject. The layer's own devices are registered once, on the first lookup, from the one
// list in devices.cpp, the way the layer's system modules are.
#pragma once

#include <functional>
#include <memory>
#include <span>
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

// An open device: the object behind a handle that DeviceIoControl serves.
class DeviceObject : public KernelObject {
  public:
    ObjectKind Kind() const override { return ObjectKind::Other; }

    // Serves one request. input is the caller's input (a copy of it); output is a zeroed buffer
    // of the caller's output size, of which the first *returned bytes go back to the caller.
    // TRUE on success; FALSE with the Windows error as the last error (which may be 0).
    virtual BOOL IoControl(DWORD code, std::span<const BYTE> input, std::span<BYTE> output,
                           DWORD* returned) = 0;
};

// name is the device name without "\\.\" and matches without regard to case. A second
// registration of a name replaces the first.
void RegisterDevice(const std::wstring& name, DeviceOpener opener);
void UnregisterDevice(const std::wstring& name);

// The opener of a device, or an empty function when none is registered.
DeviceOpener FindDevice(const std::wstring& name);

// The opener of the device interface at a path ("\\?\..."), when a driver of the layer serves
// that interface; else an empty function. Interface paths compare without regard to case.
DeviceOpener FindInterfaceDevice(const std::wstring& path);

// The layer's own devices, registered by RegisterLayerDevices in devices.cpp. An area that
// provides a device declares its opener here.
DeviceOpener PavlibeblDevice();  // hardware/pavlibebl_device.cpp
// The battery class driver: the opener of a battery interface's path, or an empty function.
DeviceOpener BatteryInterfaceDevice(const std::wstring& path);  // battery/battery_device.cpp

}  // namespace platform::detail
