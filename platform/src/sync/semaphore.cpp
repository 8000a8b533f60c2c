// Semaphores: a count word in the object's state, never above the maximum; waiters sleep while it
// is 0.
#include <atomic>

#include "platform/sync.h"
#include "sync_object.h"

namespace platform {

namespace {

using sync_detail::Deadline;
using sync_detail::SharedFile;

// The count lives in the shared header, so every process holding the object sees and changes the
// same count; m_file keeps that mapping alive for as long as this handle object lives.
class SemaphoreObject final : public sync_detail::WaitableObject {
  public:
    // The maximum is read once here, and Release checks against this copy.
    SemaphoreObject(std::shared_ptr<SharedFile> file, ACCESS_MASK access)
        : WaitableObject(detail::ObjectKind::Semaphore, access),
          m_file(std::move(file)),
          m_maximum(m_file->Header().state.semaphore.maximum) {}

    DWORD Wait(const Deadline& deadline) override {
        for (;;) {
            // A relaxed load is enough: only the acquiring exchange below takes a unit.
            std::uint32_t count = Count().load(std::memory_order_relaxed);
            while (count > 0) {
                // On failure the exchange reloads count, so the loop retries with the current
                // value and falls out when another waiter took the last unit.
                if (Count().compare_exchange_weak(count, count - 1, std::memory_order_acquire)) {
                    return WAIT_OBJECT_0;
                }
            }
            // The deadline is checked only after a failed take, so a zero timeout still takes a
            // unit that is there.
            if (deadline.Passed())
                return WAIT_TIMEOUT;
            // After any wake, real or spurious, the loop starts again from a fresh load, so a wake
            // lost to another waiter costs only one more round.
            sync_detail::FutexWait(Word(), 0, deadline, true);
        }
    }

    // False (ERROR_TOO_MANY_POSTS) when the release would pass the maximum.
    bool Release(LONG releaseCount, LONG* previousCount) {
        std::uint32_t count = Count().load(std::memory_order_relaxed);
        do {
            // Summed in long long so a large releaseCount cannot wrap; with count 3, releaseCount
            // 2 and maximum 4 the sum 5 fails and the count stays 3.
            if (static_cast<long long>(count) + releaseCount > m_maximum) {
                SetLastError(ERROR_TOO_MANY_POSTS);
                return false;
            }
        } while (!Count().compare_exchange_weak(
            count, count + static_cast<std::uint32_t>(releaseCount), std::memory_order_release));
        // count holds the value the successful exchange replaced.
        if (previousCount)
            *previousCount = static_cast<LONG>(count);
        // Up to releaseCount waiters are woken, one for each unit added.
        sync_detail::FutexWake(Word(), releaseCount, true);
        return true;
    }

  private:
    std::uint32_t* Word() const { return &m_file->Header().state.semaphore.count; }
    std::atomic_ref<std::uint32_t> Count() const { return std::atomic_ref(*Word()); }

    std::shared_ptr<SharedFile> m_file;
    LONG m_maximum;
};

}  // namespace

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES security, LONG initialCount, LONG maximumCount,
                        LPCWSTR name) {
    // Initial 0 with maximum 1 is accepted; initial 2 with maximum 1 is refused.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // initState runs only when a fresh object is made; an existing name keeps its count and
    // maximum.
    sync_detail::CreateRequest request{.kind = sync_detail::StoredKind::Semaphore,
                                       .security = security,
                                       .name = name,
                                       .initState = [&](sync_detail::ObjectHeader& header) {
                                           header.state.semaphore.count =
                                               static_cast<std::uint32_t>(initialCount);
                                           header.state.semaphore.maximum = maximumCount;
                                       }};
    auto file = sync_detail::CreateObject(request);
    if (!file)
        return nullptr;
    // A creator gets every semaphore right; an opener gets only what OpenObject granted.
    return detail::InsertHandle(
        std::make_shared<SemaphoreObject>(std::move(file), SEMAPHORE_ALL_ACCESS));
}

// The BOOL argument is not used.
HANDLE OpenSemaphoreW(DWORD desiredAccess, BOOL, LPCWSTR name) {
    ACCESS_MASK granted = 0;
    auto file =
        sync_detail::OpenObject(sync_detail::StoredKind::Semaphore, desiredAccess, name, &granted);
    if (!file)
        return nullptr;
    return detail::InsertHandle(std::make_shared<SemaphoreObject>(std::move(file), granted));
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
    auto object = sync_detail::LookupObject<SemaphoreObject>(
        semaphore, detail::ObjectKind::Semaphore, SEMAPHORE_MODIFY_STATE);
    if (!object)
        return FALSE;
    // The handle is checked first, so a bad handle reports LookupObject's error even when
    // releaseCount is also bad.
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return object->Release(releaseCount, previousCount) ? TRUE : FALSE;
}

}  // namespace platform
