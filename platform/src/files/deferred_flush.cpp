#include "deferred_flush.h"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::detail {

namespace {

class Flusher;
Flusher& TheFlusher();

class Flusher {
  public:
    Flusher() {
        // A child of fork has no flushing thread: it starts its own when it needs one, and the
        // work it inherited is the parent's.
        ::pthread_atfork([] { TheFlusher().m_mutex.lock(); }, [] { TheFlusher().m_mutex.unlock(); },
                         [] {
                             Flusher& flusher = TheFlusher();
                             flusher.m_queue.clear();
                             flusher.m_started = false;
                             flusher.m_working = false;
                             flusher.m_mutex.unlock();
                         });
    }

    void Add(DeferredFlush work) {
        std::unique_lock lock(m_mutex);
        if (!m_started) {
            // Detached: a process may end while work is queued; what is left is the kernel's.
            std::thread([this] { Run(); }).detach();
            m_started = true;
        }
        m_queue.push_back(std::move(work));
        m_wake.notify_one();
    }

    void WaitUntilIdle() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [&] { return m_queue.empty() && !m_working; });
    }

  private:
    void Run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_queue.empty(); });
            DeferredFlush work = std::move(m_queue.front());
            m_queue.pop_front();
            m_working = true;
            lock.unlock();
            for (UniqueFd& fd : work.flush)
                ::fdatasync(fd.Get());
            work = {};
            lock.lock();
            m_working = false;
            if (m_queue.empty())
                m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<DeferredFlush> m_queue;
    bool m_started = false;
    bool m_working = false;
};

Flusher& TheFlusher() {
    // Never destroyed: the thread may still run while static destructors do.
    static auto* flusher = new Flusher;
    return *flusher;
}

}  // namespace

void Defer(DeferredFlush work) {
    if (work.flush.empty() && work.close.empty())
        return;
    TheFlusher().Add(std::move(work));
}

void WaitForDeferredWork() {
    TheFlusher().WaitUntilIdle();
}

}  // namespace platform::detail
