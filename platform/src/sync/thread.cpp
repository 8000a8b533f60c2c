// Threads with waitable handles, Sleep and GetTickCount.
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>

#include "platform/machine.h"
#include "platform/sync.h"
#include "sync_object.h"

namespace platform {

namespace {

// The rights every thread handle gets from CreateThread: the standard required rights, SYNCHRONIZE
// and the low sixteen specific bits. They include SYNCHRONIZE, so these handles can be passed to
// the wait functions.
constexpr ACCESS_MASK kThreadAllAccess = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFF;

// Shared by the running thread and every handle to it, so either may go first.
struct ThreadState {
    std::uint32_t finished = 0;  // the word waiters sleep on
    // Goes from 0 to 1 once threadId holds the new thread's id. CreateThread sleeps on it only
    // when its caller asked for the id.
    std::uint32_t started = 0;   // set once the thread knows its id
    DWORD threadId = 0;
    // Stays STILL_ACTIVE until the routine returns. ExitCode reads it only after seeing finished
    // set, and the release store in RunThread comes after this write, so the code read is the
    // final one.
    DWORD exitCode = STILL_ACTIVE;
};

// Allocated by CreateThread and owned by RunThread once pthread_create succeeds. Its state pointer
// keeps ThreadState alive even if every handle is closed before the thread ends.
struct StartArguments {
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
    std::shared_ptr<ThreadState> state;
};

class ThreadObject final : public sync_detail::WaitableObject {
  public:
    explicit ThreadObject(std::shared_ptr<ThreadState> state)
        : WaitableObject(detail::ObjectKind::Thread, kThreadAllAccess), m_state(std::move(state)) {}

    // Loops because FutexWait can return before finished changes. Finished is tested before the
    // deadline, so a zero time-out still reports a thread that has already ended. FutexWait sleeps
    // only while the word still reads 0.
    DWORD Wait(const sync_detail::Deadline& deadline) override {
        for (;;) {
            if (Finished())
                return WAIT_OBJECT_0;
            if (deadline.Passed())
                return WAIT_TIMEOUT;
            sync_detail::FutexWait(&m_state->finished, 0, deadline, false);
        }
    }

    DWORD ExitCode() const { return Finished() ? m_state->exitCode : STILL_ACTIVE; }

  private:
    bool Finished() const {
        return std::atomic_ref(m_state->finished).load(std::memory_order_acquire) != 0;
    }

    std::shared_ptr<ThreadState> m_state;
};

// The unique_ptr frees the arguments when the thread returns. The id is published and all waiters
// on started are woken before the routine runs, so CreateThread never waits on the routine itself.
void* RunThread(void* raw) {
    std::unique_ptr<StartArguments> arguments(static_cast<StartArguments*>(raw));
    ThreadState& state = *arguments->state;
    state.threadId = GetCurrentThreadId();
    std::atomic_ref(state.started).store(1, std::memory_order_release);
    sync_detail::FutexWake(&state.started, INT_MAX, false);

    // exitCode is written before finished is stored with release, so a waiter that sees finished
    // reads this code.
    DWORD code = arguments->routine(arguments->parameter);
    state.exitCode = code;
    std::atomic_ref(state.finished).store(1, std::memory_order_release);
    sync_detail::FutexWake(&state.finished, INT_MAX, false);
    return nullptr;
}

// Whole seconds times 1000 plus nanoseconds divided by 1,000,000. For example, 5 s and 250,000,000
// ns give 5250.
std::uint64_t MonotonicMilliseconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace

// The machine setting "sleep_percent" stretches or shortens every timed sleep, so that tests can
// run waits that the system takes at their real length in a fraction of it.
DWORD ScaleSystemWait(DWORD milliseconds) {
    Machine* machine = Machine::Current();
    if (!machine)
        return milliseconds;
    // A value of 100 or a negative value leaves the wait as it is. At 10 percent, 1000 ms becomes
    // 100. At 0 percent it becomes 0, which Sleep turns into a yield. The result is capped at
    // INFINITE - 1, so scaling never makes a wait infinite.
    long long percent = machine->SettingInt(kSleepPercentSetting, 100);
    if (percent == 100 || percent < 0)
        return milliseconds;
    long long scaled = static_cast<long long>(milliseconds) * percent / 100;
    return static_cast<DWORD>(std::min<long long>(scaled, INFINITE - 1));
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId) {
    // Only STACK_SIZE_PARAM_IS_A_RESERVATION is accepted as a flag; any other bit fails. The
    // security attributes are ignored.
    if (!start || (flags & ~STACK_SIZE_PARAM_IS_A_RESERVATION) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto state = std::make_shared<ThreadState>();
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) {
        long page = ::sysconf(_SC_PAGESIZE);
        // The size is raised to PTHREAD_STACK_MIN and then rounded up to whole pages. For example,
        // 20000 bytes with 4096-byte pages becomes 20480.
        SIZE_T size = std::max<SIZE_T>(stackSize, PTHREAD_STACK_MIN);
        size = (size + static_cast<SIZE_T>(page) - 1) / static_cast<SIZE_T>(page) *
               static_cast<SIZE_T>(page);
        ::pthread_attr_setstacksize(&attributes, size);
    }
    auto* arguments = new StartArguments{start, parameter, state};
    pthread_t thread;
    int rc = ::pthread_create(&thread, &attributes, RunThread, arguments);
    ::pthread_attr_destroy(&attributes);
    // Every pthread_create failure is reported as ERROR_NOT_ENOUGH_MEMORY.
    if (rc != 0) {
        delete arguments;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId) {
        // The id is the new thread's own; wait the moment it takes to learn it.
        while (std::atomic_ref(state->started).load(std::memory_order_acquire) == 0) {
            sync_detail::FutexWait(&state->started, 0, sync_detail::Deadline::Never(), false);
        }
        *threadId = state->threadId;
    }
    // The thread is detached, so nothing joins it. This handle learns that the thread has ended
    // only through the shared state.
    return detail::InsertHandle(std::make_shared<ThreadObject>(std::move(state)));
}

std::uintptr_t _beginthreadex(void*, unsigned stackSize, BeginThreadRoutine start, void* argument,
                              unsigned flags, unsigned* threadId) {
    // A local DWORD receives the id because the caller's pointer is unsigned*. On failure, errno
    // is EINVAL and 0 is returned.
    DWORD id = 0;
    HANDLE thread =
        CreateThread(nullptr, stackSize, start, argument, flags, threadId ? &id : nullptr);
    if (!thread) {
        errno = EINVAL;
        return 0;
    }
    if (threadId)
        *threadId = id;
    return reinterpret_cast<std::uintptr_t>(thread);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    // Needing no rights means any thread handle passes the rights check.
    auto object = sync_detail::LookupObject<ThreadObject>(thread, detail::ObjectKind::Thread, 0);
    if (!object)
        return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = object->ExitCode();
    return TRUE;
}

// Zero yields, and INFINITE never returns. Every other length is scaled first. The sleep targets
// an absolute monotonic deadline, so restarting after EINTR does not lengthen it.
void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        ::sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;)
            ::pause();
    }
    milliseconds = ScaleSystemWait(milliseconds);
    if (milliseconds == 0) {
        ::sched_yield();
        return;
    }
    auto deadline = sync_detail::Deadline::After(milliseconds);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline.When(), nullptr) == EINTR) {
    }
}

// CLOCK_BOOTTIME also counts time spent suspended. The cast keeps the low 32 bits, so the count
// wraps after about 49.7 days.
DWORD GetTickCount() {
    return static_cast<DWORD>(MonotonicMilliseconds(CLOCK_BOOTTIME));
}

}  // namespace platform
