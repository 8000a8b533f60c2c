/*
 * Keeps one process-wide barrier function, null until set, and calls it only when one is set.
 */
#include "write_barrier.h"

#include <atomic>

namespace platform::detail {

namespace {

// The release store and acquire load make the writes done before SetWriteBarrier visible to the
// thread that runs the barrier.
std::atomic<WriteBarrier> g_barrier{nullptr};

}  // namespace

void SetWriteBarrier(WriteBarrier barrier) {
    g_barrier.store(barrier, std::memory_order_release);
}

void BeforeDatabaseWrite() {
    if (WriteBarrier barrier = g_barrier.load(std::memory_order_acquire))
        barrier();
}

}  // namespace platform::detail
