// What the COM functions share: whether the calling thread uses COM, and the process's count of
// threads that do, which decides when the loaded servers may go.
#pragma once

#include <mutex>
#include <vector>

#include "platform/base.h"

namespace platform::detail {

// Whether the calling thread is between a successful CoInitializeEx and its last CoUninitialize.
bool ThreadUsesCom();

// The lock that guards the count of threads in COM and the table of loaded servers together, so
// that a server is never freed while a thread that could use it is in COM.
std::mutex& ComLock();

// Called with ComLock() held when the last thread of the process has left COM: takes the servers
// whose DllCanUnloadNow answers S_OK out of the table. The caller frees them once it has let go of
// the lock (a server's destructors may call back into the loader).
std::vector<HMODULE> TakeUnloadableServers();

}  // namespace platform::detail
