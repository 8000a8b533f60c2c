#include "handle_table.h"

#include <unistd.h>

#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/handles.h"

namespace platform::detail {

namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Handles are multiples of 4 as on Windows; values are not reused soon, so a stale handle
    // does not silently reach a new object.
    std::uintptr_t next = 0x100;
};

Table& GetTable() {
    static Table* table = new Table;  // lives past static destruction: threads may still close
    return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    auto& t = GetTable();
    std::lock_guard lock(t.mutex);
    std::uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    auto& t = GetTable();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    {
        auto& t = GetTable();
        std::lock_guard lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == t.objects.end())
            return false;
        object = std::move(it->second);
        t.objects.erase(it);
    }
    // The object's destructor runs here, outside the table's lock.
    return true;
}

}  // namespace platform::detail

namespace platform {

BOOL CloseHandle(HANDLE handle) {
    if (handle == GetCurrentProcess() || handle == GetCurrentThread())
        return TRUE;
    if (!detail::RemoveHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}
HANDLE GetCurrentThread() {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
}
DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}
DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(::gettid());
}

}  // namespace platform
