// Critical sections: a recursive lock for the threads of one process, on a private futex word.
#include <atomic>

#include "futex.h"
#include "platform/sync.h"

namespace platform {

namespace {

// LockCount: 0 free, 1 held, 2 held and someone may be sleeping on it.
std::atomic_ref<LONG> State(LPCRITICAL_SECTION section) {
    return std::atomic_ref(section->LockCount);
}

std::atomic_ref<DWORD> Owner(LPCRITICAL_SECTION section) {
    return std::atomic_ref(section->OwningThread);
}

// The futex word is LockCount itself, seen as a 32-bit word; it is private (not shared) because
// only threads of this process use a critical section.
std::uint32_t* Word(LPCRITICAL_SECTION section) {
    return reinterpret_cast<std::uint32_t*>(&section->LockCount);
}

// Succeeds only from 0, leaving 1 (held, no sleeper), so an uncontended enter never calls into the
// kernel.
bool TryTake(LPCRITICAL_SECTION section) {
    LONG expected = 0;
    return State(section).compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

void BecomeOwner(LPCRITICAL_SECTION section, DWORD self) {
    Owner(section).store(self, std::memory_order_relaxed);
    section->RecursionCount = 1;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    *section = CRITICAL_SECTION{};
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    DWORD self = GetCurrentThreadId();
    // Only this thread can have stored its own id as owner, so a relaxed load that matches means a
    // recursive enter.
    if (Owner(section).load(std::memory_order_relaxed) == self) {
        ++section->RecursionCount;
        return;
    }
    if (!TryTake(section)) {
        // Mark the section contended, then sleep until the holder's leave wakes us.
        while (State(section).exchange(2, std::memory_order_acquire) != 0) {
            // Returns at once if the word is no longer 2. The taker that gets the lock in this
            // loop leaves it at 2, so its leave wakes one more sleeper even if none remains.
            sync_detail::FutexWait(Word(section), 2, sync_detail::Deadline::Never(), false);
        }
    }
    BecomeOwner(section, self);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    DWORD self = GetCurrentThreadId();
    if (Owner(section).load(std::memory_order_relaxed) == self) {
        ++section->RecursionCount;
        return TRUE;
    }
    if (!TryTake(section))
        return FALSE;
    BecomeOwner(section, self);
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    // A leave by a thread that is not the owner is ignored.
    if (Owner(section).load(std::memory_order_relaxed) != GetCurrentThreadId())
        return;
    if (--section->RecursionCount > 0)
        return;
    Owner(section).store(0, std::memory_order_relaxed);
    // The owner is cleared before the release store, so the next owner's id is written after it. A
    // wake-up happens only when 2 was seen.
    if (State(section).exchange(0, std::memory_order_release) == 2) {
        sync_detail::FutexWake(Word(section), 1, false);
    }
}

// Zeroes the section again: state 0, no owner, recursion 0.
void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    *section = CRITICAL_SECTION{};
}

}  // namespace platform
