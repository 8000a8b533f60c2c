// The plugins' events on their way to the subscribed clients.
//
// A plugin's callback runs on the plugin's own threads and must not wait for a slow client, so an
// event is copied into every subscriber's queue and the subscriber's connection thread sends it.
// A subscriber whose queue is full has stopped reading; it is cut off rather than slowing anyone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "mirel/wire.h"
#include "socket_path.h"

namespace mirel::host {

struct Event {
    wire::EventHead head{};
    std::byte data[wire::kMaxEventData]{};
};

class Subscriber {
  public:
    Subscriber();
    // Becomes readable when events are waiting (or the subscriber overflowed).
    int WakeFd() const { return m_wake.Get(); }
    // Takes the waiting events; false when the queue overflowed and the subscriber must end.
    bool Take(std::vector<Event>& events);

  private:
    friend class EventHub;
    void Push(const Event& event);

    std::mutex m_mutex;
    std::deque<Event> m_queue;
    bool m_overflowed = false;
    UniqueFd m_wake;
};

class EventHub {
  public:
    static constexpr std::size_t kQueueLimit = 1024;

    // Copies the event before it returns. Events whose names do not fit the wire's fields or whose
    // data exceed its bound are dropped with a log line rather than sent altered.
    void Publish(const char* moduleId, const char* eventName, const void* data, unsigned length);

    std::shared_ptr<Subscriber> Subscribe();
    void Unsubscribe(const std::shared_ptr<Subscriber>& subscriber);

  private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Subscriber>> m_subscribers;
};

}  // namespace mirel::host
