// The notebook's devices for tools and tests: presets and a description of the tree.

#include "platform/device_tree.h"

#include <functional>
#include <map>

#include "device_store.h"
#include "platform/identity.h"
#include "platform/machine.h"

namespace platform::notebook {

const wchar_t kFactoryDevicePreset[] = L"notebook";

std::wstring CurrentDevicePreset() {
    Machine* machine = Machine::Current();
    if (!machine || !detail::DeviceDatabase())
        return L"";
    return machine->Setting("device_preset", kFactoryDevicePreset);
}

std::optional<std::vector<Device>> ReadDevices() {
    Database* db = detail::DeviceDatabase();
    if (!db)
        return std::nullopt;
    auto rows = detail::AllDevices(*db);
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

}  // namespace platform::notebook
