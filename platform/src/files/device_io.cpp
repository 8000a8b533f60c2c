// DeviceIoControl: a buffered request to the device behind a handle.
#include "platform/device_io.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "devices.h"
#include "handle_table.h"

namespace platform {

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                     LPOVERLAPPED overlapped) {
    if (overlapped || !bytesReturned || (inBufferSize > 0 && !inBuffer) ||
        (outBufferSize > 0 && !outBuffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *bytesReturned = 0;
    auto object = detail::LookupHandle(device);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* target = dynamic_cast<detail::DeviceObject*>(object.get());
    if (!target) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // The device works on buffers of its own, as with buffered I/O on Windows, so the caller may
    // pass one buffer for both directions.
    std::vector<BYTE> input(inBufferSize);
    if (inBufferSize > 0)
        std::memcpy(input.data(), inBuffer, inBufferSize);
    std::vector<BYTE> output(outBufferSize, 0);
    DWORD returned = 0;
    if (!target->IoControl(ioControlCode, input, output, &returned))
        return FALSE;
    returned = std::min(returned, outBufferSize);
    if (returned > 0)
        std::memcpy(outBuffer, output.data(), returned);
    *bytesReturned = returned;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace platform
