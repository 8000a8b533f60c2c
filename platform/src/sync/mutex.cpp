// Mutexes: a process-shared robust pthread mutex in the object's state. When an owning thread ends
// without releasing it (also when its process is killed), the kernel marks the mutex and wakes a
// waiter, which then owns it with WAIT_ABANDONED.
#include <pthread.h>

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

class MutexObject final : public sync_detail::WaitableObject {
  public:
    MutexObject(std::shared_ptr<SharedFile> file, ACCESS_MASK access)
        : WaitableObject(detail::ObjectKind::Mutex, access), m_file(std::move(file)) {}

    DWORD Wait(const Deadline& deadline) override {
        pthread_mutex_t* lock = Lock();
        int rc = deadline.IsNever()
                     ? ::pthread_mutex_lock(lock)
                     : ::pthread_mutex_clocklock(lock, CLOCK_MONOTONIC, &deadline.When());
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
        if (::pthread_mutex_unlock(Lock()) != 0) {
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
        // The initial owner takes the lock before anyone else can open the object.
        .initState = [&](sync_detail::ObjectHeader& header) {
            InitMutex(&header.state.mutex.lock);
            owned = initialOwner && ::pthread_mutex_lock(&header.state.mutex.lock) == 0;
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
