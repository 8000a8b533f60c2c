/*
 * Fans plugin events out to subscribers. Publish checks an event and copies it once, then, under
 * the hub's lock, pushes it into each subscriber's queue. Each push signals that subscriber's
 * eventfd, which wakes the connection thread so it can drain the queue with Take. Subscribe and
 * Unsubscribe change the list under the same lock.
 */
#include "event_hub.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mirel::host {

Subscriber::Subscriber() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Subscriber::Push(const Event& event) {
    {
        std::lock_guard lock(m_mutex);
        if (m_overflowed)
            return;
        // A full queue is emptied and marked overflowed. Every later push is ignored and Take
        // reports false, so the reader ends instead of receiving a stream with a gap in it.
        if (m_queue.size() >= EventHub::kQueueLimit) {
            m_overflowed = true;
            m_queue.clear();
        } else {
            m_queue.push_back(event);
        }
    }
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake.Get(), &one, sizeof(one));
}

bool Subscriber::Take(std::vector<Event>& events) {
    std::uint64_t count = 0;
    // The nonblocking read resets the eventfd counter; with nothing written it fails with EAGAIN,
    // and the queue is read anyway.
    [[maybe_unused]] ssize_t n = ::read(m_wake.Get(), &count, sizeof(count));
    std::lock_guard lock(m_mutex);
    events.assign(m_queue.begin(), m_queue.end());
    m_queue.clear();
    return !m_overflowed;
}

void EventHub::Publish(const char* moduleId, const char* eventName, const void* data,
                       unsigned length) {
    Event event;
    std::size_t moduleLength = moduleId ? ::strnlen(moduleId, wire::kModuleSize) : 0;
    std::size_t nameLength = eventName ? ::strnlen(eventName, wire::kEventNameSize) : 0;
    // A length equal to the field size means strnlen found no NUL inside it. An empty module is
    // accepted; an empty name is not.
    if (moduleLength >= wire::kModuleSize || nameLength == 0 ||
        nameLength >= wire::kEventNameSize || length > wire::kMaxEventData ||
        (length > 0 && !data)) {
        std::fprintf(stderr, "mirel-host: dropped a malformed event (%u data bytes)\n", length);
        return;
    }
    std::memcpy(event.head.module, moduleId, moduleLength);
    std::memcpy(event.head.name, eventName, nameLength);
    event.head.dataLen = length;
    if (length > 0)
        std::memcpy(event.data, data, length);

    std::lock_guard lock(m_mutex);
    for (const auto& subscriber : m_subscribers)
        subscriber->Push(event);
}

std::shared_ptr<Subscriber> EventHub::Subscribe() {
    auto subscriber = std::make_shared<Subscriber>();
    if (!subscriber->m_wake)
        return nullptr;
    std::lock_guard lock(m_mutex);
    m_subscribers.push_back(subscriber);
    return subscriber;
}

void EventHub::Unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
    std::lock_guard lock(m_mutex);
    m_subscribers.erase(std::remove(m_subscribers.begin(), m_subscribers.end(), subscriber),
                        m_subscribers.end());
}

}  // namespace mirel::host
