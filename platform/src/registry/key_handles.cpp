#include "key_handles.h"

#include <mutex>
#include <unordered_map>

namespace platform::detail {

namespace {

struct KeyTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, OpenKey> keys;
    std::uintptr_t next = 0x1000;
};

KeyTable& Table() {
    static KeyTable* table = new KeyTable;  // outlives static destruction: threads may still close
    return *table;
}

constexpr std::uintptr_t kFirstPredefined = 0x80000000;

}  // namespace

HKEY InsertKeyHandle(const OpenKey& key) {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    // Wrapping into the predefined range would take billions of opens; start over below it.
    if (t.next >= kFirstPredefined)
        t.next = 0x1000;
    while (t.keys.count(t.next))
        t.next += 4;
    std::uintptr_t value = t.next;
    t.next += 4;
    t.keys.emplace(value, key);
    return reinterpret_cast<HKEY>(value);
}

std::optional<OpenKey> LookupKeyHandle(HKEY handle) {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.keys.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.keys.end())
        return std::nullopt;
    return it->second;
}

bool RemoveKeyHandle(HKEY handle) {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    return t.keys.erase(reinterpret_cast<std::uintptr_t>(handle)) > 0;
}

}  // namespace platform::detail
