// Events: a signalled word in the object's state; waiters sleep on it.
#include <atomic>
#include <climits>

#include "platform/sync.h"
#include "sync_object.h"

namespace platform {

namespace {

using sync_detail::Deadline;
using sync_detail::SharedFile;

// Holds its state in the shared file's header, so the signalled word is slept on and woken with
// shared=true across every process that maps it.
class EventObject final : public sync_detail::WaitableObject {
  public:
    // manualReset is read here once; Set and Take rely on that copy from then on.
    EventObject(std::shared_ptr<SharedFile> file, ACCESS_MASK access)
        : WaitableObject(detail::ObjectKind::Event, access),
          m_file(std::move(file)),
          m_manualReset(m_file->Header().state.event.manualReset != 0) {}

    DWORD Wait(const Deadline& deadline) override {
        for (;;) {
            if (Take())
                return WAIT_OBJECT_0;
            // Tested after the attempt, so that a wake-up that coincides with the time-out still
            // takes the event.
            if (deadline.Passed())
                return WAIT_TIMEOUT;
            // Sleeps only while the word is 0. A Set that lands between Take and this call leaves
            // 1 in the word, so the wait returns at once and the loop takes the event.
            sync_detail::FutexWait(Word(), 0, deadline, true);
        }
    }

    // Used by waits on several objects: when the event can't be taken, it fills the slot so that
    // the caller sleeps while the word is still 0.
    bool TakeOrSleepOn(sync_detail::FutexSlot* slot) override {
        if (Take())
            return true;
        *slot = {Word(), 0, true};
        return false;
    }

    void Set() {
        // Wakes only on the change from 0 to 1, since waiters sleep only while the word is 0. A
        // manual-reset event wakes every sleeper because all of them may pass; an auto-reset event
        // wakes one because only one can take it.
        if (Signalled().exchange(1, std::memory_order_release) == 0) {
            sync_detail::FutexWake(Word(), m_manualReset ? INT_MAX : 1, true);
        }
    }

    // No wake-up is needed, because no waiter sleeps waiting for 0.
    void Reset() { Signalled().store(0, std::memory_order_release); }

  private:
    // Whether the event is signalled; an auto-reset event is reset by the one that takes it.
    bool Take() {
        if (m_manualReset)
            return Signalled().load(std::memory_order_acquire) != 0;
        std::uint32_t expected = 1;
        // The compare-exchange from 1 to 0 lets exactly one of several racing waiters take an
        // auto-reset event.
        return Signalled().compare_exchange_strong(expected, 0, std::memory_order_acquire);
    }

    std::uint32_t* Word() const { return &m_file->Header().state.event.signalled; }
    std::atomic_ref<std::uint32_t> Signalled() const { return std::atomic_ref(*Word()); }

    std::shared_ptr<SharedFile> m_file;
    bool m_manualReset;  // fixed at creation; read once rather than trusted from the file later
};

// Requires EVENT_MODIFY_STATE, the right that both SetEvent and ResetEvent need.
std::shared_ptr<EventObject> LookupEvent(HANDLE event) {
    return sync_detail::LookupObject<EventObject>(event, detail::ObjectKind::Event,
                                                  EVENT_MODIFY_STATE);
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                    LPCWSTR name) {
    // initState fills the header while the object is being created. The creator's handle gets
    // EVENT_ALL_ACCESS, while an opener gets only what OpenObject granted.
    sync_detail::CreateRequest request{.kind = sync_detail::StoredKind::Event,
                                       .security = security,
                                       .name = name,
                                       .initState = [&](sync_detail::ObjectHeader& header) {
                                           header.state.event.manualReset = manualReset ? 1 : 0;
                                           header.state.event.signalled = initialState ? 1 : 0;
                                       }};
    auto file = sync_detail::CreateObject(request);
    if (!file)
        return nullptr;
    return detail::InsertHandle(std::make_shared<EventObject>(std::move(file), EVENT_ALL_ACCESS));
}

HANDLE OpenEventW(DWORD desiredAccess, BOOL, LPCWSTR name) {
    ACCESS_MASK granted = 0;
    auto file =
        sync_detail::OpenObject(sync_detail::StoredKind::Event, desiredAccess, name, &granted);
    if (!file)
        return nullptr;
    return detail::InsertHandle(std::make_shared<EventObject>(std::move(file), granted));
}

BOOL SetEvent(HANDLE event) {
    auto object = LookupEvent(event);
    if (!object)
        return FALSE;
    object->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto object = LookupEvent(event);
    if (!object)
        return FALSE;
    object->Reset();
    return TRUE;
}

}  // namespace platform
