/*
 * Keeps the process's window records in a map keyed by handle value, guarded by one mutex, and
 * hands out shared pointers so a record outlives its removal for any thread still holding it.
 * Insert assigns the next even handle value, and Erase drops the entry but releases it outside the
 * lock. The lookups, Snapshot, Children and ProxyFor scan the map under the lock. The free helpers
 * at the end read or write a record's shared fields through Locked, which takes the same mutex.
 */
#include "window_table.h"

#include "platform/ui/window.h"

namespace platform::ui::detail {

WindowTable& WindowTable::Get() {
    // A function-local static is constructed once, thread-safely, on the first call.
    static WindowTable table;
    return table;
}

HWND WindowTable::Insert(RecordPtr record) {
    std::lock_guard lock(m_mutex);
    const std::uintptr_t value = m_next;
    // Handles stay below 2^32, as Windows' do, so that a handle survives a 32-bit field.
    m_next += 2;
    record->hwnd = reinterpret_cast<HWND>(value);
    m_records.emplace(value, std::move(record));
    return reinterpret_cast<HWND>(value);
}

void WindowTable::Erase(HWND hwnd) {
    RecordPtr removed;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_records.find(reinterpret_cast<std::uintptr_t>(hwnd));
        if (it == m_records.end()) {
            return;
        }
        // Any thread still holding the pointer sees alive as false from here on.
        it->second->alive = false;
        removed = std::move(it->second);
        m_records.erase(it);
    }
    // The wrapper may run code of its own when it goes; it goes outside the lock.
    removed.reset();
}

RecordPtr WindowTable::Find(HWND hwnd) const {
    std::lock_guard lock(m_mutex);
    auto it = m_records.find(reinterpret_cast<std::uintptr_t>(hwnd));
    if (it == m_records.end() || !it->second->alive) {
        return nullptr;
    }
    return it->second;
}

RecordPtr WindowTable::FindLocal(HWND hwnd) const {
    RecordPtr record = Find(hwnd);
    // Proxies that stand for windows of other processes count as not found.
    if (record && record->kind == WindowKind::Remote) {
        return nullptr;
    }
    return record;
}

std::vector<RecordPtr> WindowTable::Snapshot() const {
    std::lock_guard lock(m_mutex);
    std::vector<RecordPtr> all;
    all.reserve(m_records.size());
    for (const auto& [value, record] : m_records) {
        if (record->alive) {
            all.push_back(record);
        }
    }
    return all;
}

std::vector<RecordPtr> WindowTable::Children(HWND parent) const {
    std::lock_guard lock(m_mutex);
    std::vector<RecordPtr> children;
    for (const auto& [value, record] : m_records) {
        // IsChild leaves out owned top-level windows, whose parent field holds their owner.
        if (record->alive && record->parent == parent && record->IsChild()) {
            children.push_back(record);
        }
    }
    return children;
}

HWND WindowTable::ProxyFor(int pid, std::uint32_t remoteHandle) {
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [value, record] : m_records) {
            if (record->alive && record->kind == WindowKind::Remote && record->remotePid == pid &&
                record->remoteHandle == remoteHandle) {
                return record->hwnd;
            }
        }
    }
    auto record = std::make_shared<WindowRecord>();
    record->kind = WindowKind::Remote;
    record->remotePid = pid;
    record->remoteHandle = remoteHandle;
    return Insert(std::move(record));
}

std::wstring TextOf(const RecordPtr& record) {
    return WindowTable::Get().Locked([&] { return record->text; });
}

void SetTextOf(const RecordPtr& record, std::wstring text) {
    WindowTable::Get().Locked([&] {
        record->text = std::move(text);
        return 0;
    });
}

DWORD StyleOf(const RecordPtr& record) {
    return WindowTable::Get().Locked([&] { return record->style; });
}

HWND ParentOf(const RecordPtr& record) {
    return WindowTable::Get().Locked([&] { return record->parent; });
}

}  // namespace platform::ui::detail
