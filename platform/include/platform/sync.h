// Kernel objects, waits, threads and critical sections.
//
// Named objects (events, semaphores, mutexes and page-file-backed file mappings) are shared by
// every process on the machine: they live in one namespace per machine, kept in the machine's run/
// folder.
//   - Names are case-sensitive. The prefixes "Global\" and "Local\" name the same namespace as a
//     bare name (the machine has one session), so "Global\X", "Local\X" and "X" are one object. Any
//     other backslash in a name fails with ERROR_PATH_NOT_FOUND; names of more than MAX_PATH
//     characters fail with ERROR_FILENAME_EXCED_RANGE. Events, semaphores, mutexes and mappings
//     share the namespace: a name in use by another kind fails with ERROR_INVALID_HANDLE.
//   - Create* on a name that exists opens the existing object, ignores the initial state, sizes and
//     security given, and sets the last error to ERROR_ALREADY_EXISTS; a fresh object sets it to 0.
//     Both check the object's access list first (security.h): a process it does not admit gets null
//     and ERROR_ACCESS_DENIED. Open* of a missing name fails with ERROR_FILE_NOT_FOUND.
//   - An object lives while any process holds a handle to it (or a mapped view of it) and goes
//     with the last one, also when the holders crashed: the kernel drops a dead process's hold, so
//     the next Create* after that is a fresh create.
//   - A handle carries the rights it was opened with: SetEvent needs EVENT_MODIFY_STATE,
//     ReleaseSemaphore SEMAPHORE_MODIFY_STATE, a wait SYNCHRONIZE, a view the matching
//     FILE_MAP_* rights; without them the call fails with ERROR_ACCESS_DENIED.
//   - Waits sleep in the kernel until the object is signalled or the time-out passes; a mutex whose
//     owning thread ended without releasing it (its process was killed, for instance) is handed to
//     the next waiter with WAIT_ABANDONED.
//   - An object's access list keeps at most 32 entries; a longer list fails with ERROR_INVALID_ACL.
// bInheritHandle arguments are accepted and have no effect. Handles do not survive fork: a process
// made by fork without exec must not use or close the handles it inherited (it shares their holds
// on the objects with its parent).
//
// Threads are not killed: the layer has no TerminateThread. Where code would terminate a thread
// that did not stop in time, the nearest safe equivalent is to close its handle and leave it to end
// on its own (the thread keeps its own reference to what the layer gave it), after making sure that
// it no longer uses anything that is about to be destroyed.
#pragma once

#include "platform/base.h"
#include "platform/handles.h"
#include "platform/security.h"

namespace platform {

// Wait results.
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_MAPPED_ALIGNMENT = 1132;

// Rights of events, semaphores and mutexes.
constexpr ACCESS_MASK EVENT_QUERY_STATE = 0x0001;
constexpr ACCESS_MASK EVENT_MODIFY_STATE = 0x0002;
constexpr ACCESS_MASK EVENT_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x0003;
constexpr ACCESS_MASK SEMAPHORE_QUERY_STATE = 0x0001;
constexpr ACCESS_MASK SEMAPHORE_MODIFY_STATE = 0x0002;
constexpr ACCESS_MASK SEMAPHORE_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x0003;
constexpr ACCESS_MASK MUTANT_QUERY_STATE = 0x0001;
constexpr ACCESS_MASK MUTEX_MODIFY_STATE = 0x0001;
constexpr ACCESS_MASK MUTEX_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x0001;

// Rights and page protections of file mappings.
constexpr ACCESS_MASK SECTION_QUERY = 0x0001;
constexpr ACCESS_MASK SECTION_MAP_WRITE = 0x0002;
constexpr ACCESS_MASK SECTION_MAP_READ = 0x0004;
constexpr ACCESS_MASK SECTION_MAP_EXECUTE = 0x0008;
constexpr ACCESS_MASK SECTION_EXTEND_SIZE = 0x0010;
constexpr ACCESS_MASK SECTION_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | 0x001F;
constexpr ACCESS_MASK FILE_MAP_COPY = SECTION_QUERY;
constexpr ACCESS_MASK FILE_MAP_WRITE = SECTION_MAP_WRITE;
constexpr ACCESS_MASK FILE_MAP_READ = SECTION_MAP_READ;
constexpr ACCESS_MASK FILE_MAP_ALL_ACCESS = SECTION_ALL_ACCESS;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

// --- events
// ---------------------------------------------------------------------------------------

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// A manual-reset event stays signalled, releasing every waiter, until ResetEvent; an auto-reset
// event releases one waiter and is reset by that release.
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// --- semaphores
// -----------------------------------------------------------------------------------

// ERROR_INVALID_PARAMETER unless 0 <= initialCount <= maximumCount and maximumCount > 0.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES security, LONG initialCount, LONG maximumCount,
                        LPCWSTR name);
HANDLE OpenSemaphoreW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// Adds releaseCount (> 0) to the count and stores the count before the release in *previousCount
// (when given). A release past the maximum fails with ERROR_TOO_MANY_POSTS, changes nothing and
// leaves *previousCount untouched.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// --- mutexes
// --------------------------------------------------------------------------------------

// initialOwner makes the calling thread the owner of a fresh mutex; it is ignored for an existing
// one. Ownership is recursive: the owner may wait again and must release as often.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
HANDLE OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);

// --- file mappings
// --------------------------------------------------------------------------------

// Only mappings backed by the page file: file must be INVALID_HANDLE_VALUE (ERROR_NOT_SUPPORTED
// otherwise). protect is PAGE_READWRITE or PAGE_READONLY; the size must not be 0. The contents
// start zero-filled and are shared by every view in every process.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCWSTR name);
HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// A view of bytes bytes from the offset (0: up to the end). The offset must be a multiple of 65536
// (ERROR_MAPPED_ALIGNMENT); a view that reaches past the mapping's size fails with
// ERROR_ACCESS_DENIED. FILE_MAP_COPY gives a private copy. A view keeps the mapping alive after its
// handle is closed.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes);
// address is any address inside a view (normally the one MapViewOfFile returned);
// ERROR_INVALID_ADDRESS otherwise.
BOOL UnmapViewOfFile(LPCVOID address);

// --- waits
// ----------------------------------------------------------------------------------------

// Waits for an event, semaphore, mutex or thread. WAIT_OBJECT_0 when it was signalled (an
// auto-reset event is reset, a semaphore's count taken, a mutex owned), WAIT_TIMEOUT after
// milliseconds (INFINITE: no time-out; 0: only a test), WAIT_ABANDONED for a mutex whose owner
// ended without releasing it (the caller owns it now), WAIT_FAILED with ERROR_INVALID_HANDLE for an
// invalid, closed or unwaitable handle and ERROR_ACCESS_DENIED for a handle without SYNCHRONIZE.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Waits until one of count events is signalled: WAIT_OBJECT_0 + i for the first signalled one in
// the array (an auto-reset event is reset), WAIT_TIMEOUT after milliseconds. The wait sleeps until
// one of them changes, without waking in between. Only events, and only waitAll FALSE, are
// offered: other handles fail with ERROR_NOT_SUPPORTED; count 0 or above MAXIMUM_WAIT_OBJECTS
// fails with ERROR_INVALID_PARAMETER, a bad handle as for WaitForSingleObject.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// --- threads
// --------------------------------------------------------------------------------------

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;

// Starts start(parameter) at once on a new thread and returns a handle that can be waited on (it is
// signalled when the thread ends) and that may be closed while the thread runs. stackSize 0 takes
// the default. flags may hold STACK_SIZE_PARAM_IS_A_RESERVATION; CREATE_SUSPENDED is not offered
// (ERROR_INVALID_PARAMETER). *threadId, when asked for, is the thread's GetCurrentThreadId().
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId);

// The C runtime's way to start a thread: the same as CreateThread, with the handle as an integer
// (0 on failure).
using BeginThreadRoutine = unsigned (*)(void* argument);
std::uintptr_t _beginthreadex(void* security, unsigned stackSize, BeginThreadRoutine start,
                              void* argument, unsigned flags, unsigned* threadId);

// STILL_ACTIVE while the thread runs, then the value its routine returned.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// Sleep(0) gives up the rest of the time slice; Sleep(INFINITE) never returns. Other waits last
// the machine setting "sleep_percent" percent of their time (100 when missing), so that tests can
// shorten the system's waits; a wait scaled below 1 ms only gives up the time slice.
void Sleep(DWORD milliseconds);
inline constexpr char kSleepPercentSetting[] = "sleep_percent";
// A wait of the system (a sleep, a window timer's period) as the machine setting "sleep_percent"
// scales it; the time itself when the setting is missing or there is no machine.
[[nodiscard]] DWORD ScaleSystemWait(DWORD milliseconds);
// Milliseconds since the system started, wrapping after 49.7 days.
DWORD GetTickCount();

// --- critical sections
// ----------------------------------------------------------------------------

// A lock for the threads of one process. Entering is recursive: the owning thread may enter again
// and leaves as often. A thread that does not own the section leaving it changes nothing.
struct CRITICAL_SECTION {
    LONG LockCount;       // 0 free, 1 held, 2 held with threads waiting
    LONG RecursionCount;  // how often the owner entered
    DWORD OwningThread;   // the owner's thread id, 0 when free
    DWORD SpinCount;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
// TRUE when the section was free or already the caller's (and is now entered), FALSE at once when
// another thread holds it.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

}  // namespace platform
