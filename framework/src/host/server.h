// The host's socket service: one thread per connection, each turning Request frames into calls of
// the plugins' MX_HandleRequest and Subscribe into an event stream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "event_hub.h"
#include "frame_io.h"
#include "plugin_module.h"
#include "unix_socket.h"

namespace mirel::host {

struct ServerOptions {
    std::filesystem::path socketPath;
    // The test option: a peer with the host's own uid may name its account (AssumeAccount).
    bool allowPeerAccount = false;
    std::size_t maxConnections = 256;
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
    int Dispatch(const wire::RequestHead& head, MirelRequest& request, std::uint32_t capacity,
                 std::uint32_t* lastError) const;
    void Finished(std::uint64_t id);

    ServerOptions m_options;
    std::vector<PluginModule*> m_plugins;
    EventHub& m_hub;
    UniqueFd m_listener;
    uid_t m_hostUid;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::map<std::uint64_t, int> m_open;  // id → descriptor, for Shutdown
    std::uint64_t m_nextId = 1;
    bool m_stopping = false;
};

}  // namespace mirel::host
