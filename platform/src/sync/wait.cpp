// WaitForSingleObject: every waitable kind knows how to wait for itself. WaitForMultipleObjects:
// the kinds that name the word their state lives in are waited for together.
#include <memory>
#include <vector>

#include "platform/sync.h"
#include "sync_object.h"

namespace platform {

namespace {

std::shared_ptr<sync_detail::WaitableObject> LookupWaitable(HANDLE handle) {
    auto object =
        std::dynamic_pointer_cast<sync_detail::WaitableObject>(detail::LookupHandle(handle));
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!(object->Access() & SYNCHRONIZE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object;
}

}  // namespace

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto object = LookupWaitable(handle);
    if (!object)
        return WAIT_FAILED;
    return object->Wait(sync_detail::Deadline::After(milliseconds));
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (waitAll && count > 1) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<sync_detail::WaitableObject>> objects;
    for (DWORD i = 0; i < count; ++i) {
        auto object = LookupWaitable(handles[i]);
        if (!object)
            return WAIT_FAILED;
        objects.push_back(std::move(object));
    }
    const auto deadline = sync_detail::Deadline::After(milliseconds);
    std::vector<sync_detail::FutexSlot> slots(count);
    for (;;) {
        for (DWORD i = 0; i < count; ++i) {
            if (objects[i]->TakeOrSleepOn(&slots[i]))
                return WAIT_OBJECT_0 + i;
            if (!slots[i].word) {
                SetLastError(ERROR_NOT_SUPPORTED);
                return WAIT_FAILED;
            }
        }
        // Tested after the attempts, so that a wake-up that coincides with the time-out still
        // takes the object.
        if (deadline.Passed())
            return WAIT_TIMEOUT;
        sync_detail::FutexWaitAny(slots.data(), slots.size(), deadline);
    }
}

}  // namespace platform
