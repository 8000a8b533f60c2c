#include "worker_pool.h"

#include <pthread.h>

#include <memory>

namespace mirel::host {

namespace {

// A request's deepest frames hold a few tens of KB; the default of 8 MB would only reserve
// address space. The sanitizers' instrumented frames need more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kThreadStack = 4u << 20;
#else
constexpr std::size_t kThreadStack = 512u << 10;
#endif

}  // namespace

bool StartDetachedThread(std::function<void()> body) {
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0)
        return false;
    ::pthread_attr_setstacksize(&attr, kThreadStack);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t thread;
    const int rc = ::pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(arg));
            (*run)();
            return nullptr;
        },
        owned.get());
    ::pthread_attr_destroy(&attr);
    if (rc != 0)
        return false;
    static_cast<void>(owned.release());
    return true;
}

WorkerPool::WorkerPool(std::size_t keep, std::chrono::milliseconds idleLimit,
                       std::function<void()> onWorkerEnd)
    : m_keep(keep), m_idleLimit(idleLimit), m_onWorkerEnd(std::move(onWorkerEnd)) {}

WorkerPool::~WorkerPool() {
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_work.notify_all();
    m_done.wait(lock, [this] { return m_workers == 0; });
}

bool WorkerPool::Run(const std::function<void()>& job) {
    Job entry{&job};
    std::unique_lock lock(m_mutex);
    // Every queued job has a free worker of its own, so requests never wait for each other.
    if (m_idle <= m_queue.size()) {
        ++m_workers;
        ++m_idle;
        if (!StartDetachedThread([this] { Work(); })) {
            --m_workers;
            --m_idle;
            if (m_workers == 0)
                return false;
        }
    }
    m_queue.push_back(&entry);
    m_work.notify_one();
    m_done.wait(lock, [&] { return entry.done; });
    return true;
}

void WorkerPool::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        const bool woken =
            m_work.wait_for(lock, m_idleLimit, [this] { return !m_queue.empty() || m_stopping; });
        if (m_queue.empty() && (m_stopping || (!woken && m_workers > m_keep)))
            break;
        if (m_queue.empty())
            continue;
        Job* job = m_queue.front();
        m_queue.pop_front();
        --m_idle;
        lock.unlock();
        (*job->body)();
        lock.lock();
        job->done = true;
        ++m_idle;
        m_done.notify_all();
    }
    --m_idle;
    if (m_onWorkerEnd) {
        lock.unlock();
        m_onWorkerEnd();
        lock.lock();
    }
    // The last touch of the pool: its destructor may go on once the lock is released.
    --m_workers;
    m_done.notify_all();
}

}  // namespace mirel::host
