// What a handle of this area stands for, and the create/open steps that every kind of named object
// shares.
#pragma once

#include <functional>
#include <memory>

#include "futex.h"
#include "handle_table.h"
#include "object_layout.h"
#include "platform/security.h"
#include "shared_file.h"

namespace platform::sync_detail {

// One handle: the rights it was opened with. Two handles to one object are two of these sharing the
// object's state.
class SyncObject : public detail::KernelObject {
  public:
    SyncObject(detail::ObjectKind kind, ACCESS_MASK access) : m_kind(kind), m_access(access) {}
    detail::ObjectKind Kind() const override { return m_kind; }
    ACCESS_MASK Access() const { return m_access; }

  private:
    detail::ObjectKind m_kind;
    ACCESS_MASK m_access;
};

// A handle that WaitForSingleObject can wait on.
class WaitableObject : public SyncObject {
  public:
    using SyncObject::SyncObject;
    // WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_ABANDONED, or WAIT_FAILED with the last error set.
    virtual DWORD Wait(const Deadline& deadline) = 0;

    // For a wait on several objects: takes the object when it is signalled, as Wait would, and
    // answers true; otherwise fills *slot with the word to sleep on until it may be. A kind that
    // offers no such wait leaves slot->word null.
    virtual bool TakeOrSleepOn(FutexSlot* slot) {
        slot->word = nullptr;
        return false;
    }
};

// The object behind handle if it is of kind and the handle has every right in needed; null with
// ERROR_INVALID_HANDLE or ERROR_ACCESS_DENIED as the last error otherwise.
template <class T>
std::shared_ptr<T> LookupObject(HANDLE handle, detail::ObjectKind kind, ACCESS_MASK needed) {
    auto object = detail::LookupHandleAs<T>(handle, kind);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if ((object->Access() & needed) != needed) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object;
}

struct CreateRequest {
    StoredKind kind;
    const SECURITY_ATTRIBUTES* security = nullptr;
    const wchar_t* name = nullptr;  // null or empty: an unnamed object
    std::uint64_t fileBytes = kHeaderBytes;
    std::function<void(ObjectHeader&)> initState;  // the state of a fresh object
};

// The Create* step: a fresh object (last error 0) or the existing one of that name (last error
// ERROR_ALREADY_EXISTS), when the caller may have every right on it. Null with the last error set
// otherwise.
std::shared_ptr<SharedFile> CreateObject(const CreateRequest& request);

// The Open* step: the existing object of that name and kind, when the caller may have the desired
// rights (then *granted holds them). Null with the last error set otherwise.
std::shared_ptr<SharedFile> OpenObject(StoredKind kind, ACCESS_MASK desired, const wchar_t* name,
                                       ACCESS_MASK* granted);

}  // namespace platform::sync_detail
