// HANDLE values and CloseHandle for every kind of object the layer hands out (files, events,
// semaphores, mutexes, mappings, threads, tokens).
#pragma once

#include "platform/base.h"

namespace platform {

BOOL CloseHandle(HANDLE handle);

// The pseudo handles, as on Windows: they need no closing.
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

}  // namespace platform
