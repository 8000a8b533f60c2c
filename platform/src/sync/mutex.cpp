// Mutexes: a process-shared robust pthread mutex in the object's state. When an owning thread ends
// without releasing it (also when its process is killed), the kernel marks the mutex and wakes a
// waiter, which then owns it with WAIT_ABANDONED.
#include <pthread.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "platform/sync.h"
#include "sync_object.h"

namespace platform {

namespace {

using sync_detail::Deadline;
using sync_detail::SharedFile;

// The mutexes that threads of this process own. The kernel finds an owned robust mutex through the
// owner's address of it, so the mapping stays while any thread owns the mutex, even after its
// handles are closed; a thread that ends owning one leaves it mapped for the process's lifetime.
class Ownership {
  public:
    static Ownership& Get() {
        static auto* ownership = new Ownership;  // lives past static destruction
        return *ownership;
    }

    void Acquired(const std::shared_ptr<SharedFile>& file) {
        std::lock_guard lock(m_mutex);
        auto& entry = m_owned[{file.get(), GetCurrentThreadId()}];
        if (entry.count++ == 0)
            entry.file = file;
    }

    // Whether the calling thread owns the mutex: only an owner may unlock it.
    bool Owns(const SharedFile* file) {
        std::lock_guard lock(m_mutex);
        return m_owned.contains({file, GetCurrentThreadId()});
    }

    void Released(const SharedFile* file) {
        std::shared_ptr<SharedFile> last;  // dropped after the lock
        std::lock_guard lock(m_mutex);
        auto it = m_owned.find({file, GetCurrentThreadId()});
        if (it == m_owned.end())
            return;
        if (--it->second.count == 0) {
            last = std::move(it->second.file);
            m_owned.erase(it);
        }
    }

  private:
    struct Entry {
        std::shared_ptr<SharedFile> file;
        unsigned long long count = 0;
    };
    std::mutex m_mutex;
    std::map<std::pair<const SharedFile*, DWORD>, Entry> m_owned;
};

// A lock with a time-out on the monotonic clock. The thread checker does not intercept this call,
// so it is told of the lock here, as of a try-lock that may fail.
int TimedLock(pthread_mutex_t* lock, const Deadline& deadline) {
#if defined(__SANITIZE_THREAD__)
    __tsan_mutex_pre_lock(lock, __tsan_mutex_try_lock);
#endif
    const int rc = ::pthread_mutex_clocklock(lock, CLOCK_MONOTONIC, &deadline.When());
#if defined(__SANITIZE_THREAD__)
    const bool taken = rc == 0 || rc == EOWNERDEAD;
    __tsan_mutex_post_lock(
        lock, taken ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed,
        0);
#endif
    return rc;
}

class MutexObject final : public sync_detail::WaitableObject {
  public:
    MutexObject(std::shared_ptr<SharedFile> file, ACCESS_MASK access)
        : WaitableObject(detail::ObjectKind::Mutex, access), m_file(std::move(file)) {}

    DWORD Wait(const Deadline& deadline) override {
        pthread_mutex_t* lock = Lock();
        // A free mutex, or one whose owner is gone, is taken at once; only a held one is waited
        // for.
        int rc = ::pthread_mutex_trylock(lock);
        if (rc == EBUSY)
            rc = deadline.IsNever() ? ::pthread_mutex_lock(lock) : TimedLock(lock, deadline);
        switch (rc) {
            case 0:
                Ownership::Get().Acquired(m_file);
                return WAIT_OBJECT_0;
            case EOWNERDEAD:
                ::pthread_mutex_consistent(lock);
                Ownership::Get().Acquired(m_file);
                return WAIT_ABANDONED;
            case ETIMEDOUT:
                return WAIT_TIMEOUT;
            case EAGAIN:  // the owner entered it too often
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return WAIT_FAILED;
            default:
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
        }
    }

    bool Release() {
        // Asked before unlocking: an unlock by a thread that does not own the mutex would be
        // refused too, but is a misuse that a thread checker reports.
        if (!Ownership::Get().Owns(m_file.get()) || ::pthread_mutex_unlock(Lock()) != 0) {
            SetLastError(ERROR_NOT_OWNER);
            return false;
        }
        Ownership::Get().Released(m_file.get());
        return true;
    }

  private:
    pthread_mutex_t* Lock() const { return &m_file->Header().state.mutex.lock; }

    std::shared_ptr<SharedFile> m_file;
};

void InitMutex(pthread_mutex_t* lock) {
    pthread_mutexattr_t attributes;
    ::pthread_mutexattr_init(&attributes);
    ::pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    ::pthread_mutex_init(lock, &attributes);
    ::pthread_mutexattr_destroy(&attributes);
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name) {
    bool owned = false;
    sync_detail::CreateRequest request{
        .kind = sync_detail::StoredKind::Mutex,
        .security = security,
        .name = name,
        // The initial owner takes the lock before anyone else can open the object. Nobody can
        // hold it yet, so a try-lock takes it; it also tells a lock-order checker that this lock,
        // taken under the namespace's lock, never waits.
        .initState = [&](sync_detail::ObjectHeader& header) {
            InitMutex(&header.state.mutex.lock);
            owned = initialOwner && ::pthread_mutex_trylock(&header.state.mutex.lock) == 0;
        }};
    auto file = sync_detail::CreateObject(request);
    if (!file)
        return nullptr;
    if (owned)
        Ownership::Get().Acquired(file);
    return detail::InsertHandle(std::make_shared<MutexObject>(std::move(file), MUTEX_ALL_ACCESS));
}

HANDLE OpenMutexW(DWORD desiredAccess, BOOL, LPCWSTR name) {
    ACCESS_MASK granted = 0;
    auto file =
        sync_detail::OpenObject(sync_detail::StoredKind::Mutex, desiredAccess, name, &granted);
    if (!file)
        return nullptr;
    return detail::InsertHandle(std::make_shared<MutexObject>(std::move(file), granted));
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto object = sync_detail::LookupObject<MutexObject>(mutex, detail::ObjectKind::Mutex, 0);
    if (!object)
        return FALSE;
    return object->Release() ? TRUE : FALSE;
}

}  // namespace platform
