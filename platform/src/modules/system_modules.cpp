/*
 * Keeps one process-wide map of system modules, keyed by upper-cased file name and guarded by a
 * mutex. Both FindSystemModule and RegisterSystemModule run RegisterLayerModules once before they
 * touch the map. So a module registered through RegisterSystemModule under a layer module's name
 * replaces the layer's entry and is never overwritten by it.
 */
#include "system_modules.h"

#include <map>
#include <mutex>

#include "platform/text.h"

namespace platform::detail {

namespace {

struct SystemTable {
    std::mutex mutex;
    // By upper-cased file name.
    std::map<std::wstring, std::shared_ptr<const SystemModule>> modules;
};

SystemTable& Table() {
    // Never destroyed: programs may load modules from static destructors.
    static auto* table = new SystemTable;
    return *table;
}

void EnsureLayerModules() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterLayerModules(); });
}

}  // namespace

void RegisterLayerModules() {
    AddSystemModule(ShlwapiModule());
    AddSystemModule(DwmapiModule());
}

void AddSystemModule(SystemModule module) {
    auto& table = Table();
    std::wstring key = Upcase(module.name);
    // The entry is built before the lock is taken, so the lock covers only the map assignment. A
    // caller that already holds a found entry keeps it alive even after the name is replaced.
    auto entry = std::make_shared<const SystemModule>(std::move(module));
    std::lock_guard lock(table.mutex);
    table.modules[key] = std::move(entry);
}

std::shared_ptr<const SystemModule> FindSystemModule(const std::wstring& base) {
    EnsureLayerModules();
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.modules.find(Upcase(base));
    return it == table.modules.end() ? nullptr : it->second;
}

}  // namespace platform::detail

namespace platform {

void RegisterSystemModule(SystemModule module) {
    detail::EnsureLayerModules();
    detail::AddSystemModule(std::move(module));
}

}  // namespace platform
