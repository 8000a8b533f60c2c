// DeviceIoControl: requests to a device opened with CreateFileW("\\.\name"), and the layout of an
// I/O control code.
//
// Requests are synchronous and buffered: the device sees its input in a buffer of its own, and only
// the bytes it reports as returned are copied back to the caller's output buffer, so input and
// output may be one buffer.
#pragma once

#include "platform/base.h"
#include "platform/files.h"

namespace platform {

constexpr DWORD METHOD_BUFFERED = 0;
constexpr DWORD FILE_ANY_ACCESS = 0;
constexpr DWORD FILE_READ_ACCESS = 1;
constexpr DWORD FILE_WRITE_ACCESS = 2;

// An I/O control code: device type in bits 16-31, access in 14-15, function in 2-13, transfer
// method in 0-1.
constexpr DWORD CTL_CODE(DWORD deviceType, DWORD function, DWORD method, DWORD access) {
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
constexpr DWORD DEVICE_TYPE_FROM_CTL_CODE(DWORD code) {
    return code >> 16;
}
constexpr DWORD FUNCTION_FROM_CTL_CODE(DWORD code) {
    return (code >> 2) & 0xFFF;
}
constexpr DWORD METHOD_FROM_CTL_CODE(DWORD code) {
    return code & 3;
}

// Sends one request to the device behind a handle. TRUE with *bytesReturned set on success; FALSE
// with the device's error as the last error. A non-null overlapped record, a null bytesReturned, or
// a null buffer with a non-zero size fail with ERROR_INVALID_PARAMETER; a handle that is no device
// with ERROR_INVALID_FUNCTION, an unknown one with ERROR_INVALID_HANDLE.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                     LPOVERLAPPED overlapped);

}  // namespace platform
