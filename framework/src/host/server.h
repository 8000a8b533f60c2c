// The host's socket service: one thread per connection, each turning Request frames into calls of
// the plugins' MX_HandleRequest (run by the worker pool) and Subscribe into an event stream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "event_hub.h"
#include "frame_io.h"
#include "plugin_module.h"
#include "socket_path.h"
#include "worker_pool.h"

namespace mirel::host {

struct ServerOptions {
    std::filesystem::path socketPath;
    // The test option: a peer with the host's own uid may name its account (AssumeAccount).
    bool allowPeerAccount = false;
    std::size_t maxConnections = 256;
    // No local user fills the host: each uid holds at most this many connections, and the users
    // together leave this many of maxConnections to the service account and the administrators,
    // so that they are served however many connections the users hold.
    std::size_t maxConnectionsPerUser = 64;
    std::size_t reservedConnections = 8;
    // A connection that has sent a request and then stays silent this long is closed. Watching
    // and subscribed connections only wait for the host and are kept; they count against their
    // user's share like any other.
    int idleLimitMs = 60000;
    // A frame must be complete this long after its first byte, and the first frame of a
    // connection this long after the connection was made, so no client holds a thread with a
    // frame it never finishes or a connection it never uses.
    int frameDeadlineMs = 10000;
};

class Server {
  public:
    Server(ServerOptions options, std::vector<PluginModule*> plugins, EventHub& hub);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Listen(std::string* error);
    // Accepts connections until stopFd becomes readable.
    void Serve(int stopFd);
    // Stops accepting, ends every connection and waits up to `wait` for their threads. False when
    // some thread is still inside a plugin when the time is up.
    bool Shutdown(std::chrono::milliseconds wait);

  private:
    struct Connection;

    void Accept();
    void Run(const std::shared_ptr<Connection>& connection);
    bool Request(Connection& connection, const Frame& frame);
    bool AssumeAccount(Connection& connection, const Frame& frame);
    void StreamEvents(Connection& connection);
    void HoldWatch(Connection& connection);
    int Dispatch(const wire::RequestHead& head, MirelRequest& request, std::uint32_t capacity,
                 std::uint32_t* lastError) const;
    void Finished(std::uint64_t id);
    // Whether the machine maps the uid to an administrator's account, which may use the
    // connections the users leave free.
    bool IsAdministrator(uid_t uid) const;
    // Marks the memory of a load to be handed back once its connections have mostly closed, and
    // hands it back (on the accept loop) when that is due.
    void NoteClosed();
    void NoteWorkerEnded();
    void TrimIfDue();

    ServerOptions m_options;
    std::vector<PluginModule*> m_plugins;
    EventHub& m_hub;
    UniqueFd m_listener;
    uid_t m_hostUid;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    struct OpenConnection {
        int fd;
        uid_t uid;
        bool privileged;
    };
    std::map<std::uint64_t, OpenConnection> m_open;  // by id, for Shutdown and the per-uid limit
    std::size_t m_peakSinceTrim = 0;  // the most connections open since the last trim
    std::optional<std::chrono::steady_clock::time_point> m_trimDue;
    // Last, so that it goes first: its workers end before anything they might touch.
    WorkerPool m_workers;
    std::uint64_t m_nextId = 1;
    bool m_stopping = false;
};

}  // namespace mirel::host
