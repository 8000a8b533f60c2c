#include "futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace platform::sync_detail {

namespace {

timespec Now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

bool NotBefore(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// How long one sleep of a wait on several words lasts where the kernel cannot wait on them all.
constexpr DWORD kFallbackTurnMs = 10;

int Operation(int op, bool shared) {
    return shared ? op : (op | FUTEX_PRIVATE_FLAG);
}

}  // namespace

Deadline Deadline::After(DWORD milliseconds) {
    Deadline d;
    if (milliseconds == INFINITE)
        return d;
    d.m_never = false;
    d.m_when = Now();
    d.m_when.tv_sec += milliseconds / 1000;
    d.m_when.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (d.m_when.tv_nsec >= 1000000000L) {
        d.m_when.tv_sec += 1;
        d.m_when.tv_nsec -= 1000000000L;
    }
    return d;
}

bool Deadline::Passed() const {
    return !m_never && NotBefore(Now(), m_when);
}

WaitEnd FutexWait(std::uint32_t* word, std::uint32_t expected, const Deadline& deadline,
                  bool shared) {
    // FUTEX_WAIT_BITSET takes an absolute monotonic time, so a loop of waits keeps one deadline.
    const timespec* when = deadline.IsNever() ? nullptr : &deadline.When();
    long rc = ::syscall(SYS_futex, word, Operation(FUTEX_WAIT_BITSET, shared), expected, when,
                        nullptr, FUTEX_BITSET_MATCH_ANY);
    if (rc == -1 && errno == ETIMEDOUT)
        return WaitEnd::TimedOut;
    return WaitEnd::Changed;
}

WaitEnd FutexWaitAny(const FutexSlot* slots, std::size_t count, const Deadline& deadline) {
    futex_waitv waiters[kMaxFutexSlots] = {};
    count = std::min(count, kMaxFutexSlots);
    for (std::size_t i = 0; i < count; ++i) {
        waiters[i].val = slots[i].value;
        waiters[i].uaddr = reinterpret_cast<std::uintptr_t>(slots[i].word);
        waiters[i].flags = FUTEX_32 | (slots[i].shared ? 0U : unsigned{FUTEX_PRIVATE_FLAG});
    }
    static std::atomic<bool> s_unavailable{false};
    if (!s_unavailable.load(std::memory_order_relaxed)) {
        const timespec* when = deadline.IsNever() ? nullptr : &deadline.When();
        long rc = ::syscall(SYS_futex_waitv, waiters, static_cast<unsigned>(count), 0U, when,
                            CLOCK_MONOTONIC);
        if (rc == -1 && errno == ETIMEDOUT)
            return WaitEnd::TimedOut;
        if (rc != -1 || errno != ENOSYS)
            return WaitEnd::Changed;
        // A kernel before 5.16, or a tool that does not know the call (valgrind).
        s_unavailable.store(true, std::memory_order_relaxed);
    }
    // Without the call, the first word is slept on in short turns and the others looked at
    // between them.
    Deadline turn = Deadline::After(kFallbackTurnMs);
    bool last = !deadline.IsNever() && !NotBefore(deadline.When(), turn.When());
    WaitEnd end = FutexWait(slots[0].word, slots[0].value, last ? deadline : turn, slots[0].shared);
    return end == WaitEnd::TimedOut && !last ? WaitEnd::Changed : end;
}

void FutexWake(std::uint32_t* word, int count, bool shared) {
    ::syscall(SYS_futex, word, Operation(FUTEX_WAKE, shared), count, nullptr, nullptr, 0);
}

}  // namespace platform::sync_detail
