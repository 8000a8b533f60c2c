// CPavlibDrvMgr: the process's one connection to the kernel driver and the lock that guards it.
#pragma once

#include <atomic>

#include "platform/base.h"
#include "platform/files.h"
#include "platform/sync.h"

class CPavlibDrvMgr {
  public:
    // Initialises the lock when the library is loaded.
    CPavlibDrvMgr();
    // The exit routine: takes the lock, closes a held handle, releases and deletes the lock.
    ~CPavlibDrvMgr();
    CPavlibDrvMgr(const CPavlibDrvMgr&) = delete;
    CPavlibDrvMgr& operator=(const CPavlibDrvMgr&) = delete;

    // Opens the device under the lock; a handle already held is closed first. 0, or the open's
    // failure as an HRESULT.
    platform::LONG Open();
    // Closes a held handle under the lock.
    void Close();
    // Whether a handle is held. Read without the lock, as the connection rules do; a request
    // tests the handle again once it holds the lock.
    bool IsOpen() const { return m_hDevice.load() != nullptr; }

    platform::LONG DeviceIoControl(platform::DWORD dwCode, const void* pInput,
                                   platform::DWORD dwInputBytes, void* pOutput,
                                   platform::DWORD dwOutputBytes, platform::DWORD* pdwBytesReturned,
                                   platform::OVERLAPPED* pOverlapped);

    static CPavlibDrvMgr& Instance();

  private:
    platform::CRITICAL_SECTION m_lock;
    std::atomic<platform::HANDLE> m_hDevice{nullptr};
};

// A Windows error as an HRESULT: above 0 in facility WIN32, below 0 (already an HRESULT) as it
// is, and 0, a failure that gave no reason, as E_FAIL, so that it never reads as success.
platform::LONG HResultFromDriverError(platform::DWORD dwError);
