// The threads that run the plugins' code for the connections.
//
// A connection's own thread only reads and writes frames; what a request needs of the plugin and
// the machine runs on one of these workers. A thread keeps things of its own while it lives (a
// connection to the machine's database, its caches), so with a thread per connection an idle
// connection would hold them for as long as it stays open. The workers are as many as requests
// run at once: one is made when a request finds none free, and one that has had nothing to do for
// a while ends, down to a few that are kept ready.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace mirel::host {

class WorkerPool {
  public:
    // keep workers stay however long they wait; the others end after idleLimit without work.
    // onWorkerEnd runs (on the ending worker) each time a worker is about to end.
    WorkerPool(std::size_t keep, std::chrono::milliseconds idleLimit,
               std::function<void()> onWorkerEnd = {});
    // Ends the workers, which must have no job left, and waits for them.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs job on a worker and returns when it has run. False (job not run) when no worker could
    // be made.
    [[nodiscard]] bool Run(const std::function<void()>& job);

  private:
    struct Job {
        const std::function<void()>* body;
        bool done = false;
    };
    void Work();

    const std::size_t m_keep;
    const std::chrono::milliseconds m_idleLimit;
    const std::function<void()> m_onWorkerEnd;
    std::mutex m_mutex;
    std::condition_variable m_work;  // a job is queued, or the pool ends
    std::condition_variable m_done;  // a job has run, or a worker has ended
    std::deque<Job*> m_queue;
    std::size_t m_workers = 0;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

// Starts body on a detached thread with a stack sized for the plugins' requests; false when no
// thread could be made.
[[nodiscard]] bool StartDetachedThread(std::function<void()> body);

}  // namespace mirel::host
