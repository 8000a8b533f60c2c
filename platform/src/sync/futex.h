// Sleeping on a 32-bit word until another thread or process changes it.
//
// Every wait of the layer ends here: the kernel's futex puts the thread to sleep until a wake-up or
// the deadline, so no wait burns a core. Shared words live in memory that several processes map;
// private ones serve the threads of this process.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>

#include "platform/base.h"

namespace platform::sync_detail {

// A point on the monotonic clock, or never.
class Deadline {
  public:
    // milliseconds from now; INFINITE gives a deadline that never passes.
    static Deadline After(DWORD milliseconds);
    static Deadline Never() { return Deadline(); }

    bool IsNever() const { return m_never; }
    bool Passed() const;
    // The absolute monotonic time, for calls that take one (not for IsNever()).
    const timespec& When() const { return m_when; }

  private:
    bool m_never = true;
    timespec m_when{};
};

enum class WaitEnd { Changed, TimedOut };

// Sleeps while *word holds expected, until a wake-up on the word or the deadline. A return with
// Changed may be spurious (a signal, or a wake-up meant for another waiter): callers test their
// condition again.
WaitEnd FutexWait(std::uint32_t* word, std::uint32_t expected, const Deadline& deadline,
                  bool shared);

// A word to sleep on while it holds value, in a wait on several words.
struct FutexSlot {
    std::uint32_t* word = nullptr;
    std::uint32_t value = 0;
    bool shared = false;
};

// Sleeps while every slot's word holds its value, until a wake-up on one of them or the deadline
// (at most kMaxFutexSlots slots). Changed may be spurious, as for FutexWait.
inline constexpr std::size_t kMaxFutexSlots = 128;
WaitEnd FutexWaitAny(const FutexSlot* slots, std::size_t count, const Deadline& deadline);

// Wakes up to count sleepers on the word.
void FutexWake(std::uint32_t* word, int count, bool shared);

}  // namespace platform::sync_detail
