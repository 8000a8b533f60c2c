// The device tree's tables in machine.db, shared by the SetupAPI and configuration-manager
// functions: reading nodes, walking the tree and changing a device's state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base.h"
#include "platform/database.h"

namespace platform::detail {

struct DeviceRow {
    DWORD devInst = 0;
    std::optional<DWORD> parent;
    std::wstring instanceId;
    std::wstring classGuid;
    std::wstring className;
    std::optional<std::wstring> description;
    std::optional<std::wstring> friendlyName;
    std::optional<std::wstring> driver;
    bool present = false;
    bool disableable = false;
    ULONG hardwareProblem = 0;
    bool disabledGlobal = false;
    bool disabledProfile = false;
    unsigned restarts = 0;

    bool Disabled() const { return disabledGlobal || disabledProfile; }
    // CM_PROB_DISABLED while disabled, else the hardware's own problem (0 for none).
    ULONG Problem() const;
    bool Started() const { return present && Problem() == 0; }
    // The configuration manager's status bits.
    ULONG Status() const;
};

struct InterfaceRow {
    std::int64_t id = 0;
    DWORD devInst = 0;
    std::wstring classGuid;
    std::wstring path;
};

// The current machine's database with its device tree in place (the factory devices are put in
// on first use). Null with the last error set (ERROR_NOT_READY without a machine).
Database* DeviceDatabase();

std::optional<DeviceRow> DeviceById(Database& db, DWORD devInst);
std::optional<DeviceRow> DeviceByInstanceId(Database& db, std::wstring_view instanceId);
// Every device, in devinst order.
std::vector<DeviceRow> AllDevices(Database& db);

// The tree walk over present devices: the root, the first child and the next sibling of a node.
std::optional<DWORD> RootDevice(Database& db);
std::optional<DWORD> FirstPresentChild(Database& db, DWORD devInst);
std::optional<DWORD> NextPresentSibling(Database& db, DWORD devInst);

// Interfaces of one device, or of every device when devInst is 0; of one class when classGuid is
// not empty. In device order, then in the order they were added.
std::vector<InterfaceRow> Interfaces(Database& db, DWORD devInst, const std::wstring& classGuid);
std::optional<InterfaceRow> InterfaceById(Database& db, std::int64_t id);

// A string property of a device by its SetupAPI number (SPDRP_*): the text, or none when the
// device has no such property. *known becomes false for a number that names no property.
std::optional<std::wstring> DeviceProperty(const DeviceRow& device, DWORD property, bool* known);

// Carries out a state change (DICS_*) in a scope (DICS_FLAG_*); ERROR_SUCCESS or the error.
DWORD ChangeDeviceState(Database& db, DWORD devInst, DWORD stateChange, DWORD scope);

}  // namespace platform::detail
