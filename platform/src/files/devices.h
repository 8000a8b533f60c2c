// Devices reached through CreateFileW("\\.\name") or a device interface's path ("\\?\..."): each
// driver registers its opener here when the layer's library is loaded, the way the power area
// registers its module, so the file area needs to know nothing of the drivers.
//
// A device's handles lead to objects of its own; those that answer DeviceIoControl derive from
// DeviceObject.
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

// The opener of a device interface's path, or an empty function when the driver does not serve
// that path.
using InterfaceOpener = std::function<DeviceOpener(const std::wstring& path)>;

// A driver that serves device interfaces (the battery class driver) registers the lookup of its
// paths.
void RegisterInterfaceDriver(InterfaceOpener opener);

// The opener of the device interface at a path ("\\?\..."), when a driver of the layer serves
// that interface; else an empty function. Interface paths compare without regard to case.
DeviceOpener FindInterfaceDevice(const std::wstring& path);

}  // namespace platform::detail
