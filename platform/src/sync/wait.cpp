// WaitForSingleObject: every waitable kind knows how to wait for itself.
#include "platform/sync.h"
#include "sync_object.h"

namespace platform {

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto object =
        std::dynamic_pointer_cast<sync_detail::WaitableObject>(detail::LookupHandle(handle));
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (!(object->Access() & SYNCHRONIZE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return WAIT_FAILED;
    }
    return object->Wait(sync_detail::Deadline::After(milliseconds));
}

}  // namespace platform
