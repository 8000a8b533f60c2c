#include "devices.h"

#include <map>
#include <mutex>

#include "platform/text.h"

namespace platform::detail {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::wstring, DeviceOpener> openers;  // by upper-cased name
};

// The one place that registers every device of the layer.
void RegisterLayerDevices(Registry& r) {
    r.openers[Upcase(L"pavlibebl")] = PavlibeblDevice();
}

Registry& GetRegistry() {
    // Devices may be opened during static destruction; the layer's own are there from the start.
    static auto* registry = [] {
        auto* r = new Registry;
        RegisterLayerDevices(*r);
        return r;
    }();
    return *registry;
}

}  // namespace

void RegisterDevice(const std::wstring& name, DeviceOpener opener) {
    auto& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    r.openers[Upcase(name)] = std::move(opener);
}

void UnregisterDevice(const std::wstring& name) {
    auto& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    r.openers.erase(Upcase(name));
}

DeviceOpener FindDevice(const std::wstring& name) {
    auto& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.openers.find(Upcase(name));
    return it == r.openers.end() ? DeviceOpener{} : it->second;
}

DeviceOpener FindInterfaceDevice(const std::wstring& path) {
    if (!path.starts_with(L"\\\\?\\"))
        return {};
    return BatteryInterfaceDevice(path);
}

}  // namespace platform::detail
