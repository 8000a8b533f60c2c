// The count of failed configuration-file writes, per thread.

#include "WriteWatch.h"

#include "platform/database.h"

namespace {

// thread_local, so each watch sees only its own thread's failures. Failed tests for a change, not
// a size, so the count never needs resetting.
thread_local unsigned long long t_nFailedWrites = 0;

}  // namespace

CWriteWatch::CWriteWatch()
    : m_nFailedBefore(t_nFailedWrites),
      m_nStoreFailedBefore(platform::FailedWritesOfThisThread()) {}

bool CWriteWatch::Failed() const {
    // Compares against the snapshots taken at construction, so any failure since then on either
    // counter is reported.
    return t_nFailedWrites != m_nFailedBefore ||
           platform::FailedWritesOfThisThread() != m_nStoreFailedBefore;
}

void CWriteWatch::NoteFailure() {
    t_nFailedWrites++;
}
