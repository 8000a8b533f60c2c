// The driver connection: CPavlibDrvMgr and the exported functions PavlibDrvOpen, PavlibDrvClose
// and PavlibDrvIoControl.

#include "PavlibDrvMgr.h"

#include "OsWin.h"
#include "PavlibDrv.h"
#include "platform/device_io.h"
#include "platform/handles.h"

namespace {

// Built when the library is loaded and destroyed when it is unloaded.
CPavlibDrvMgr s_DrvMgr;

}  // namespace

// Works on the error as a signed value. A positive Windows code such as 5 becomes 0x80070005, and
// only its low 16 bits are kept, so 0x00012345 becomes 0x80072345.
platform::LONG HResultFromDriverError(platform::DWORD dwError) {
    auto nError = static_cast<platform::LONG>(dwError);
    if (nError > 0)
        return static_cast<platform::LONG>(0x80070000u | (dwError & 0xFFFF));
    // A code with the top bit set, such as 0x80004005, is negative once cast and passes through
    // unchanged.
    return nError == 0 ? platform::E_FAIL : nError;
}

// Hands out the single static manager defined above; this file creates no other instance.
CPavlibDrvMgr& CPavlibDrvMgr::Instance() {
    return s_DrvMgr;
}

CPavlibDrvMgr::CPavlibDrvMgr() {
    platform::InitializeCriticalSection(&m_lock);
}

CPavlibDrvMgr::~CPavlibDrvMgr() {
    platform::EnterCriticalSection(&m_lock);
    // The handle is swapped to null while the lock is held, so any request that gets the lock
    // afterwards finds no handle instead of a closed one.
    if (platform::HANDLE hDevice = m_hDevice.exchange(nullptr))
        platform::CloseHandle(hDevice);
    platform::LeaveCriticalSection(&m_lock);
    platform::DeleteCriticalSection(&m_lock);
}

platform::LONG CPavlibDrvMgr::Open() {
    platform::EnterCriticalSection(&m_lock);
    // A new open takes the place of a held handle, which would otherwise stay open for good.
    if (platform::HANDLE hHeld = m_hDevice.exchange(nullptr))
        platform::CloseHandle(hHeld);
    // The device is opened for reading with a share mode of 0. If the open fails, m_hDevice stays
    // null, because the held handle was already taken out above.
    platform::HANDLE hDevice =
        platform::CreateFileW(L"\\\\.\\pavlibebl", platform::GENERIC_READ, 0, nullptr,
                              platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hDevice == platform::INVALID_HANDLE_VALUE) {
        platform::DWORD dwError = platform::GetLastError();
        CPavlibBase::DBGOUT(L"Open connection with driver failed for %d.\n", dwError);
        platform::LeaveCriticalSection(&m_lock);
        return HResultFromDriverError(dwError);
    }
    // The handle is stored only after a successful open, so IsOpen never reports
    // INVALID_HANDLE_VALUE as an open device.
    m_hDevice.store(hDevice);
    platform::LeaveCriticalSection(&m_lock);
    return 0;
}

void CPavlibDrvMgr::Close() {
    platform::EnterCriticalSection(&m_lock);
    if (platform::HANDLE hDevice = m_hDevice.exchange(nullptr))
        platform::CloseHandle(hDevice);
    platform::LeaveCriticalSection(&m_lock);
}

platform::LONG CPavlibDrvMgr::DeviceIoControl(platform::DWORD dwCode, const void* pInput,
                                              platform::DWORD dwInputBytes, void* pOutput,
                                              platform::DWORD dwOutputBytes,
                                              platform::DWORD* pdwBytesReturned,
                                              platform::OVERLAPPED* pOverlapped) {
    // An unlocked early test: with no handle, the request fails with E_FAIL before it touches the
    // lock.
    if (!IsOpen()) {
        CPavlibBase::DBGOUT(L"CPavlibDrvMgr::DeviceIoControl failed: device not opened\n");
        return platform::E_FAIL;
    }
    // The lock is tried, not waited for. While Open, Close or another request holds it, this
    // request fails at once with E_FAIL instead of blocking, so concurrent requests are never
    // queued.
    if (!platform::TryEnterCriticalSection(&m_lock)) {
        CPavlibBase::DBGOUT(
            L"CPavlibDrvMgr::DeviceIoControl failed for cannot enter the critical section\n");
        return platform::E_FAIL;
    }
    // Another thread may have closed the handle between the first test and the lock.
    platform::HANDLE hDevice = m_hDevice.load();
    if (hDevice == nullptr) {
        platform::LeaveCriticalSection(&m_lock);
        CPavlibBase::DBGOUT(L"CPavlibDrvMgr::DeviceIoControl failed: device not opened\n");
        return platform::E_FAIL;
    }
    // The driver call needs somewhere to write the byte count. When the caller passes no pointer,
    // the count goes to this local and is dropped.
    platform::DWORD dwReturned = 0;
    if (!platform::DeviceIoControl(
            hDevice, dwCode, const_cast<void*>(pInput), dwInputBytes, pOutput, dwOutputBytes,
            pdwBytesReturned ? pdwBytesReturned : &dwReturned, pOverlapped)) {
        platform::DWORD dwError = platform::GetLastError();
        CPavlibBase::DBGOUT(L"CPavlibDrvMgr::DeviceIoControl failed: error code 0x%x\n", dwError);
        platform::LeaveCriticalSection(&m_lock);
        // A failure reaches the caller as an HRESULT. A success returns 0 whatever the byte count.
        return HResultFromDriverError(dwError);
    }
    platform::LeaveCriticalSection(&m_lock);
    return 0;
}

extern "C" {

platform::LONG PavlibDrvOpen() {
    // On Vista, a handle that is already open is reused and 0 is returned. Elsewhere, every call
    // reopens the device, closing any held handle first.
    if (COsWin::IsVista() && s_DrvMgr.IsOpen())
        return 0;
    return s_DrvMgr.Open();
}

platform::LONG PavlibDrvClose() {
    // On Vista the close is skipped and 0 is still returned, so the handle lives until the
    // manager's destructor runs at unload. Elsewhere the handle is closed.
    if (!COsWin::IsVista())
        s_DrvMgr.Close();
    return 0;
}

platform::LONG PavlibDrvIoControl(platform::DWORD dwCode, const void* pInput,
                                  platform::DWORD dwInputBytes, void* pOutput,
                                  platform::DWORD dwOutputBytes, platform::DWORD* pdwBytesReturned,
                                  platform::OVERLAPPED* pOverlapped) {
    // Forwards every argument unchanged to the shared manager, whose result is 0 or an HRESULT.
    return s_DrvMgr.DeviceIoControl(dwCode, pInput, dwInputBytes, pOutput, dwOutputBytes,
                                    pdwBytesReturned, pOverlapped);
}

}  // extern "C"
