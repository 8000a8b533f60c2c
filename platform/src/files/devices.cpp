#include "devices.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/text.h"

namespace platform::detail {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::wstring, DeviceOpener> openers;  // by upper-cased name
    std::vector<InterfaceOpener> interfaces;
};

Registry& GetRegistry() {
    // Drivers register while the library's statics are made, and devices may be opened during
    // static destruction: the table is made on first use and never destroyed.
    static auto* registry = new Registry;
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

void RegisterInterfaceDriver(InterfaceOpener opener) {
    auto& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    r.interfaces.push_back(std::move(opener));
}

DeviceOpener FindInterfaceDevice(const std::wstring& path) {
    if (!path.starts_with(L"\\\\?\\"))
        return {};
    std::vector<InterfaceOpener> interfaces;
    {
        auto& r = GetRegistry();
        std::lock_guard lock(r.mutex);
        interfaces = r.interfaces;
    }
    for (const auto& lookup : interfaces) {
        if (DeviceOpener opener = lookup(path))
            return opener;
    }
    return {};
}

}  // namespace platform::detail
