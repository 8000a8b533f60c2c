// The notebook's devices for tools and tests: presets and a description of the tree.

#include "platform/device_tree.h"

#include <functional>
#include <map>

#include "device_presets.h"
#include "device_store.h"
#include "platform/embedded_controller.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/setupapi.h"
#include "platform/text.h"

namespace platform::notebook {

// The name CurrentDevicePreset reports when none is recorded; it matches the name CurrentPreset
// falls back to.
const wchar_t kFactoryDevicePreset[] = L"notebook";

std::vector<std::wstring> DevicePresetNames() {
    return detail::PresetNames();
}

namespace {

bool Fail(std::string* why, std::string text) {
    if (why)
        *why = std::move(text);
    return false;
}

// The device tables for a caller who may change them; null with the reason otherwise.
Database* DevicesToChange(std::string* why) {
    // The privilege check comes before DeviceDatabase, so an unprivileged caller never triggers
    // seeding.
    if (!ProcessIsPrivileged()) {
        Fail(why, "only an administrator may switch the notebook's devices");
        return nullptr;
    }
    Database* db = detail::DeviceDatabase();
    // Any DeviceDatabase failure, whether a missing machine or a failed seed, is reported as "no
    // machine".
    if (!db)
        Fail(why, "no machine");
    return db;
}

}  // namespace

// Runs PutPreset inside one transaction so that its table changes commit together. When PutPreset
// fails it has already set why, and the transaction is left uncommitted.
bool SwitchDevicePreset(const std::wstring& name, std::string* why) {
    auto fail = [&](std::string text) { return Fail(why, std::move(text)); };
    Database* db = DevicesToChange(why);
    if (!db)
        return false;
    Transaction tx(*db);
    if (!tx.Begun())
        return fail("cannot lock the machine: " + db->LastError());
    if (!detail::PutPreset(*db, name, why))
        return false;
    if (!tx.Commit())
        return fail("cannot store the devices: " + db->LastError());
    return true;
}

// Empty when there is no machine or its device tree cannot be made ready; otherwise it is the
// recorded name, defaulting to notebook.
std::wstring CurrentDevicePreset() {
    Machine* machine = Machine::Current();
    if (!machine || !detail::DeviceDatabase())
        return L"";
    return machine->Setting("device_preset", kFactoryDevicePreset);
}

// Groups the rows by parent, then walks depth-first from the NULL-parent roots, so each device is
// followed by its own subtree and siblings appear in devinst order. Unlike the tree walk
// functions, this includes devices that are not present.
std::optional<std::vector<Device>> ReadDevices() {
    Database* db = detail::DeviceDatabase();
    if (!db)
        return std::nullopt;
    auto rows = detail::AllDevices(*db);
    // Keying by optional<DWORD> puts the roots under nullopt; the map holds pointers into rows,
    // which stays unchanged while they are used.
    std::map<std::optional<DWORD>, std::vector<const detail::DeviceRow*>> children;
    for (const auto& row : rows)
        children[row.parent].push_back(&row);
    std::vector<Device> devices;
    std::function<void(const detail::DeviceRow&, int)> visit = [&](const detail::DeviceRow& row,
                                                                   int depth) {
        Device device;
        device.devInst = row.devInst;
        device.depth = depth;
        device.instanceId = row.instanceId;
        device.classGuid = row.classGuid;
        device.className = row.className;
        device.description = row.description;
        device.friendlyName = row.friendlyName;
        device.driver = row.driver;
        device.present = row.present;
        device.disableable = row.disableable;
        device.disabled = row.Disabled();
        device.problem = row.Problem();
        device.restarts = row.restarts;
        // One interface query per device, filtered by its devinst only.
        for (const auto& in : detail::Interfaces(*db, row.devInst, L""))
            device.interfaces.push_back({in.classGuid, in.path});
        devices.push_back(std::move(device));
        for (const auto* child : children[row.devInst])
            visit(*child, depth + 1);
    };
    for (const auto* root : children[std::nullopt])
        visit(*root, 0);
    return devices;
}

// The first line names the preset, then each device gets one line, indented two spaces per depth
// level. Example: a present, disabled device reads "disabled" because its problem is nonzero; a
// started device restarted twice reads "started, restarted 2x".
std::vector<std::wstring> DescribeDevices() {
    std::vector<std::wstring> lines;
    auto devices = ReadDevices();
    if (!devices)
        return lines;
    lines.push_back(L"devices (preset " + CurrentDevicePreset() + L")");
    for (const auto& device : *devices) {
        std::wstring state;
        if (!device.present)
            state = L"not present";
        else if (device.problem == 0)
            state = L"started";
        else if (device.disabled)
            state = L"disabled";
        else
            state = L"problem " + std::to_wstring(device.problem);
        if (device.restarts)
            state += L", restarted " + std::to_wstring(device.restarts) + L"x";
        std::wstring line = L"  " + std::wstring(static_cast<std::size_t>(device.depth) * 2, L' ') +
                            device.instanceId + L"  [" + device.className + L", " + state + L"]";
        if (device.description)
            line += L"  \"" + *device.description + L"\"";
        if (device.driver)
            line += L"  driver " + *device.driver;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<Adapter> ReadAdapters() {
    std::vector<Adapter> adapters;
    Database* db = detail::DeviceDatabase();
    auto devices = ReadDevices();
    if (!db || !devices)
        return adapters;
    for (auto& device : *devices) {
        const DWORD item = detail::PresetRadioOf(*db, device.instanceId);
        // An adapter is a device that the current preset ties to an embedded controller item and
        // that may be disabled; any item other than wired or wireless is named 3g.
        if (item == 0 || !device.disableable)
            continue;
        std::wstring kind = item == kEcWired ? L"wired" : item == kEcWireless ? L"wireless" : L"3g";
        adapters.push_back({std::move(kind), std::move(device)});
    }
    return adapters;
}

std::vector<std::wstring> DescribeAdapters() {
    std::vector<std::wstring> lines;
    for (const auto& adapter : ReadAdapters()) {
        const Device& device = adapter.device;
        std::wstring state;
        // Unlike DescribeDevices, disabled is checked before other problems, and absence reads as
        // off the bus.
        if (!device.present)
            state = L"off the bus";
        else if (device.disabled)
            state = L"disabled in the device manager";
        else if (device.problem != 0)
            state = L"problem " + std::to_wstring(device.problem);
        else
            state = L"enabled";
        std::wstring line = L"adapter " + adapter.kind + L": " + state;
        if (device.description)
            line += L"  \"" + *device.description + L"\"";
        line += L"  " + device.instanceId;
        lines.push_back(std::move(line));
    }
    return lines;
}

// name matches an adapter kind or an instance id, ignoring case, so "wired" picks both wired
// adapters in the two-wired preset. Every chosen adapter must be present before any of them is
// changed.
bool SetAdapterEnabled(const std::wstring& name, bool enabled, std::string* why) {
    auto fail = [&](std::string text) { return Fail(why, std::move(text)); };
    Database* db = DevicesToChange(why);
    if (!db)
        return false;
    std::vector<Adapter> chosen;
    for (auto& adapter : ReadAdapters()) {
        if (EqualsNoCase(adapter.kind, name) || EqualsNoCase(adapter.device.instanceId, name))
            chosen.push_back(std::move(adapter));
    }
    if (chosen.empty())
        return fail("no adapter is called \"" + ToUtf8(name) + "\" (see show)");
    for (const auto& adapter : chosen) {
        if (!adapter.device.present) {
            return fail(ToUtf8(adapter.device.instanceId) +
                        " is off the bus; switch its radio on first");
        }
    }
    Transaction tx(*db);
    if (!tx.Begun())
        return fail("cannot lock the machine: " + db->LastError());
    for (const auto& adapter : chosen) {
        const DWORD devInst = adapter.device.devInst;
        // Enabling clears the global flag and then the profile flag, so a device disabled in
        // either scope comes back; disabling sets only the global flag.
        DWORD error = enabled
                          ? detail::ChangeDeviceState(*db, devInst, DICS_ENABLE, DICS_FLAG_GLOBAL)
                          : detail::ChangeDeviceState(*db, devInst, DICS_DISABLE, DICS_FLAG_GLOBAL);
        if (error == ERROR_SUCCESS && enabled) {
            error = detail::ChangeDeviceState(*db, devInst, DICS_ENABLE, DICS_FLAG_CONFIGSPECIFIC);
        }
        // On an error the function returns before the commit, so the transaction is left
        // uncommitted.
        if (error != ERROR_SUCCESS) {
            return fail("cannot switch " + ToUtf8(adapter.device.instanceId) + ": error " +
                        std::to_string(error));
        }
    }
    if (!tx.Commit())
        return fail("cannot store the devices: " + db->LastError());
    return true;
}

}  // namespace platform::notebook
