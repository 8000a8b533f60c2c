// The process's handle table: one table for every kind of object behind a HANDLE, so that
// CloseHandle and the waits find any of them.
#pragma once

#include <memory>

#include "platform/base.h"

namespace platform::detail {

enum class ObjectKind { File, Event, Semaphore, Mutex, Mapping, Thread, Token, Other };

class KernelObject {
  public:
    virtual ~KernelObject() = default;
    virtual ObjectKind Kind() const = 0;
};

// Inserts an object and returns its new handle (never null or INVALID_HANDLE_VALUE).
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null for an unknown or closed handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle, ObjectKind kind) {
    auto object = LookupHandle(handle);
    if (!object || object->Kind() != kind) {
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

// Removes a handle; the object goes when its last reference does. False for an unknown handle.
bool RemoveHandle(HANDLE handle);

}  // namespace platform::detail
