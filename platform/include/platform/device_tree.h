// The notebook's devices as the device functions (setupapi.h, cfgmgr.h) see them, and the presets
// that tools and tests switch the notebook to.
//
// A new machine has the factory devices (a machine made before the device tree existed gets them
// on first use): the root and its buses, the
// wired and the wireless network adapter, the 3G modem, the AC adapter and a control-method battery
// per bay, the kernel driver's legacy node (which has no description) and a USB disk that is not
// plugged in. Each network adapter and the modem has a driver key under HKEY_LOCAL_MACHINE
// "SYSTEM\CurrentControlSet\Control\Class\{class GUID}\NNNN" with its "DriverDesc" and settings.
// Switching to a preset replaces the devices and these class keys as a whole.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base.h"

namespace platform::notebook {

struct DeviceInterface {
    std::wstring classGuid;  // "{72631E54-78A4-11D0-BCF7-00AA00B7B32A}"
    std::wstring path;       // "\\?\acpi#pnp0c0a#1#{72631e54-78a4-11d0-bcf7-00aa00b7b32a}"
};

struct Device {
    DWORD devInst = 0;
    int depth = 0;  // 0 for the root
    std::wstring instanceId;
    std::wstring classGuid;  // braced registry form, empty for none
    std::wstring className;
    std::optional<std::wstring> description;
    std::optional<std::wstring> friendlyName;
    std::optional<std::wstring> driver;  // "{class GUID}\0000"
    bool present = true;
    bool disableable = false;
    bool disabled = false;  // in either scope
    ULONG problem = 0;      // CM_PROB_DISABLED while disabled, else the hardware's own
    unsigned restarts = 0;  // restarts the class installer carried out
    std::vector<DeviceInterface> interfaces;
};

// The factory preset's name, "notebook".
extern const wchar_t kFactoryDevicePreset[];

// The presets, the factory one first: "notebook"; "jmicron" (the wired adapter is a JMicron one
// that offers only "*SpeedDuplex"); "speed-duplex" (a Realtek adapter with only "*SpeedDuplex");
// "two-wired" (two Realtek adapters); "wireless-off" (the wireless adapter is switched off in
// hardware: problem CM_PROB_HARDWARE_DISABLED).
std::vector<std::wstring> DevicePresetNames();

// Replaces the devices and their class keys with the preset's. Needs an administrator or the
// service account. False with a reason for an unknown name, without a machine or on a database
// error; nothing changes then.
bool SwitchDevicePreset(const std::wstring& name, std::string* why = nullptr);

// The preset the notebook was last switched to.
std::wstring CurrentDevicePreset();

// Every device, present or not, in depth-first pre-order from the root (devices that are not
// present come where their parent has them). None without a machine.
std::optional<std::vector<Device>> ReadDevices();

// The tree as lines for people: one line per device, indented by depth, with its state.
std::vector<std::wstring> DescribeDevices();

// An adapter that a user can switch off in the device manager: a network adapter or the 3G
// modem, with the embedded controller's item that powers it ("wired", "wireless", "3g").
struct Adapter {
    std::wstring kind;
    Device device;
};

// The current preset's adapters in tree order. None without a machine.
std::vector<Adapter> ReadAdapters();

// One line per adapter for people: its kind, whether it is enabled, disabled in the device
// manager, off the bus (its radio is off or absent) or has a problem, and its description.
std::vector<std::wstring> DescribeAdapters();

// Disables (enabled false) or enables an adapter in the device manager, as a user does there:
// the name is a kind (every adapter of that kind) or one adapter's instance id, without regard to
// case. Enabling clears the disable of every scope. Needs an administrator or the service
// account. False with a reason for an unknown name, an adapter that is not on the bus, or a
// database error; nothing changes then.
bool SetAdapterEnabled(const std::wstring& name, bool enabled, std::string* why = nullptr);

}  // namespace platform::notebook
