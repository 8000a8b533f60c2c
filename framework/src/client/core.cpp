// MirelCore: the connection to the host, the watch for its loss, and the request call that
// MirelPM and other clients build on.

#include "mirel/core.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "client_call.h"
#include "mirel/plugin.h"
#include "socket_path.h"

namespace {

using mirel::UniqueFd;

class Client {
  public:
    ~Client() { StopWatcher(); }

    int Initialize() {
        std::lock_guard serial(m_initMutex);
        {
            std::lock_guard lock(m_mutex);
            if (m_connected && WatchAlive())
                return MIREL_OPERATION_SUCCESS;
        }
        // A connection the watcher has not yet seen end is replaced without a report: the caller
        // is connecting again anyway.
        StopWatcher();
        auto path = mirel::DefaultSocketPath();
        if (!path)
            return MIREL_HOST_UNAVAILABLE;
        UniqueFd watch = mirel::ConnectUnix(*path);
        UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
        // The host ends a connection that stays silent, so the watch connection says what it is.
        if (!watch || !stop || !mirel::WriteFrame(watch.Get(), mirel::wire::FrameType::Watch))
            return MIREL_HOST_UNAVAILABLE;
        std::lock_guard lock(m_mutex);
        m_socket = *path;
        m_connected = true;
        m_stopping = false;
        m_stop = std::move(stop);
        m_watch = std::move(watch);
        m_watcher = std::thread([this] { Watch(); });
        return MIREL_OPERATION_SUCCESS;
    }

    void SetAbortHandler(MirelAbortHandlerProc handler) {
        std::lock_guard lock(m_mutex);
        m_handler = handler;
        m_changed.notify_all();
    }

    int Send(const char* name, const void* params, unsigned paramsLen, void* result,
             unsigned capacity, unsigned* resultLen, unsigned* lastError) {
        if (resultLen)
            *resultLen = 0;
        if (lastError)
            *lastError = 0;
        if (!name || (paramsLen > 0 && !params) || (capacity > 0 && !result) ||
            std::strlen(name) >= mirel::wire::kNameSize || paramsLen > mirel::wire::kMaxParams ||
            capacity > mirel::wire::kMaxResult) {
            return MIREL_INVALID_ARGUMENT;
        }
        mirel::RequestSpec request{.module = {},
                                   .name = name,
                                   .params = mirel::Bytes(params, paramsLen),
                                   .resultCapacity = capacity,
                                   .resultInit = mirel::Bytes(result, capacity)};
        mirel::Reply reply;
        bool pooled = false;
        UniqueFd fd = TakeConnection(&pooled);
        if (!fd)
            return MIREL_HOST_UNAVAILABLE;
        mirel::CallStatus status = mirel::Call(fd.Get(), request, reply);
        // The host closes a connection that stayed idle too long; a kept one that it closed just
        // as the request went out never had the request read, so it goes again on a fresh one.
        if (status == mirel::CallStatus::HostGone && pooled) {
            fd = TakeConnection(nullptr);
            if (!fd)
                return MIREL_HOST_UNAVAILABLE;
            reply = {};
            status = mirel::Call(fd.Get(), request, reply);
        }
        switch (status) {
            case mirel::CallStatus::Ok:
                break;
            case mirel::CallStatus::HostGone:
                return MIREL_HOST_UNAVAILABLE;
            case mirel::CallStatus::BadInput:
                return MIREL_INVALID_ARGUMENT;
            case mirel::CallStatus::Refused:
            case mirel::CallStatus::Malformed:
                return MIREL_PROTOCOL_ERROR;
        }
        if (!reply.result.empty())
            std::memcpy(result, reply.result.data(), reply.result.size());
        if (resultLen)
            *resultLen = static_cast<unsigned>(reply.result.size());
        if (lastError)
            *lastError = reply.lastError;
        ReturnConnection(std::move(fd));
        return reply.status;
    }

  private:
    static constexpr std::size_t kIdleLimit = 8;

    // One connection per call in flight, so that calls from several threads never wait for each
    // other; finished ones are kept for the next call. With pooled, a kept one may be answered
    // (*pooled then true); one that the host has closed or told to go meanwhile is dropped.
    UniqueFd TakeConnection(bool* pooled) {
        std::filesystem::path socket;
        {
            std::lock_guard lock(m_mutex);
            if (!m_connected)
                return UniqueFd();
            while (pooled && !m_idle.empty()) {
                UniqueFd fd = std::move(m_idle.back());
                m_idle.pop_back();
                // The host never writes on a kept connection unless it is ending it.
                pollfd p{fd.Get(), POLLIN, 0};
                if (::poll(&p, 1, 0) != 0)
                    continue;
                *pooled = true;
                return fd;
            }
            socket = m_socket;
        }
        return mirel::ConnectUnix(socket);
    }

    void ReturnConnection(UniqueFd fd) {
        std::lock_guard lock(m_mutex);
        if (m_connected && m_idle.size() < kIdleLimit)
            m_idle.push_back(std::move(fd));
    }

    // The library's own thread: the host never writes on the watch connection, so it becomes
    // readable only when the host goes away.
    void Watch() {
        for (;;) {
            pollfd fds[2] = {{m_watch.Get(), POLLIN, 0}, {m_stop.Get(), POLLIN, 0}};
            int r = ::poll(fds, 2, -1);
            if (r < 0 && errno == EINTR)
                continue;
            if (r > 0 && (fds[1].revents & POLLIN))
                return;
            break;
        }
        MirelAbortHandlerProc handler = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_connected = false;
            m_idle.clear();
            // A loss before any handler was set is reported as soon as one is.
            m_changed.wait(lock, [this] { return m_handler || m_stopping; });
            if (m_stopping)
                return;
            handler = m_handler;
        }
        handler();
    }

    // Whether the watch connection is still open; called with m_mutex held.
    bool WatchAlive() const {
        pollfd p{m_watch.Get(), POLLIN, 0};
        return m_watch && ::poll(&p, 1, 0) == 0;
    }

    void StopWatcher() {
        if (!m_watcher.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_changed.notify_all();
        }
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_stop.Get(), &one, sizeof(one));
        // The handler may call back into the library from the watcher itself; that thread ends on
        // its own once the handler returns.
        if (m_watcher.get_id() == std::this_thread::get_id()) {
            m_watcher.detach();
        } else {
            m_watcher.join();
        }
        std::lock_guard lock(m_mutex);
        m_connected = false;
        m_idle.clear();
        m_watch.Reset();
    }

    std::mutex m_initMutex;  // one Initialize at a time
    std::mutex m_mutex;      // everything below
    std::condition_variable m_changed;
    bool m_connected = false;
    bool m_stopping = false;
    std::filesystem::path m_socket;
    std::vector<UniqueFd> m_idle;
    MirelAbortHandlerProc m_handler = nullptr;
    UniqueFd m_watch;  // the host never writes here: readable means it went away
    UniqueFd m_stop;   // wakes the watcher when the library stops it
    std::thread m_watcher;
};

Client& TheClient() {
    static Client client;
    return client;
}

}  // namespace

extern "C" {

int Mirel_Initialize(void) {
    return TheClient().Initialize();
}

int Mirel_SetAbortHandler(MirelAbortHandlerProc handler) {
    TheClient().SetAbortHandler(handler);
    return MIREL_OPERATION_SUCCESS;
}

int Mirel_SendRequest(const char* name, const void* params, unsigned paramsLen, void* result,
                      unsigned capacity, unsigned* resultLen, unsigned* lastError) {
    return TheClient().Send(name, params, paramsLen, result, capacity, resultLen, lastError);
}

}  // extern "C"
