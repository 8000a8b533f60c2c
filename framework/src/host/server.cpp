#include "server.h"

#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "caller_identity.h"
#include "platform/base.h"
#include "platform/identity.h"

namespace mirel::host {

namespace {

// Parameter and result buffers are never smaller than this, so a handler that reads or writes a
// whole record without looking at the stated lengths stays inside the host's memory; the client
// still gets only the bytes it asked for.
constexpr std::size_t kBufferFloor = 4096;
static_assert(kBufferFloor >= 1036, "the largest record must fit the buffer floor");

// How long a reply may wait for a client that does not read it.
constexpr int kStallMs = 10000;

bool SendError(int fd, wire::ErrorCode code, std::string_view text) {
    wire::ErrorHead head{static_cast<std::uint32_t>(code)};
    text = text.substr(0, wire::kMaxErrorText);
    return WriteFrame(fd, wire::FrameType::Error, {Bytes(head), Bytes(text.data(), text.size())});
}

void SetSendTimeout(int fd) {
    timeval timeout{kStallMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

// Below this many connections a load is too small to be worth handing back; the memory of a
// larger one is handed back this long after its connections halved, when their threads have
// ended, looked at as often as the accept loop wakes.
constexpr std::size_t kTrimFloor = 8;
constexpr auto kTrimDelay = std::chrono::milliseconds(500);
constexpr int kTrimCheckMs = 1000;

// Workers kept ready for the next request, and how long any other waits for one before it ends.
constexpr std::size_t kKeptWorkers = 2;
constexpr auto kWorkerIdleLimit = std::chrono::milliseconds(2000);

// Whether something (a frame, or the end of the connection) arrives within limitMs.
bool WaitForFrame(int fd, int limitMs) {
    pollfd p{fd, POLLIN, 0};
    int r = 0;
    while ((r = ::poll(&p, 1, limitMs)) < 0 && errno == EINTR) {
    }
    return r != 0;
}

// A burst of clients connecting at once waits in the kernel's queue instead of being refused; the
// kernel caps the figure at its own limit.
constexpr int kListenBacklog = SOMAXCONN;

}  // namespace

struct Server::Connection {
    std::uint64_t id = 0;
    UniqueFd fd;
    PeerCredentials peer;
    std::string account;  // the stamp on every request
};

Server::Server(ServerOptions options, std::vector<PluginModule*> plugins, EventHub& hub)
    : m_options(std::move(options)),
      m_plugins(std::move(plugins)),
      m_hub(hub),
      m_hostUid(::getuid()),
      m_workers(kKeptWorkers, kWorkerIdleLimit, [this] { NoteWorkerEnded(); }) {}

Server::~Server() {
    if (m_listener)
        ::unlink(m_options.socketPath.c_str());
}

bool Server::Listen(std::string* error) {
    int code = 0;
    ::unlink(m_options.socketPath.c_str());
    m_listener = ListenUnix(m_options.socketPath, kListenBacklog, &code);
    // Every local user may connect: who is calling is the kernel's word, not the socket's mode.
    if (m_listener && ::chmod(m_options.socketPath.c_str(), 0666) != 0) {
        code = errno;
        m_listener.Reset();
    }
    if (!m_listener) {
        if (error) {
            *error =
                "cannot listen on " + m_options.socketPath.string() + ": " + std::strerror(code);
        }
        return false;
    }
    return true;
}

void Server::Serve(int stopFd) {
    for (;;) {
        pollfd fds[2] = {{m_listener.Get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        int r = ::poll(fds, 2, kTrimCheckMs);
        TrimIfDue();
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[1].revents & POLLIN))
            return;
        if (fds[0].revents & POLLIN)
            Accept();
    }
}

void Server::Accept() {
    UniqueFd fd(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd)
        return;
    SetSendTimeout(fd.Get());
    std::optional<PeerCredentials> peer = PeerOf(fd.Get());
    if (!peer)
        return;
    auto connection = std::make_shared<Connection>();
    connection->peer = *peer;
    // The service account and root are known by their uid; an administrator's account needs a
    // look-up, made only when the users' connections are all taken. Until then an administrator's
    // connection counts as a user's, which leaves the reserve untouched.
    bool privileged = peer->uid == 0 || peer->uid == m_hostUid;
    {
        std::unique_lock lock(m_mutex);
        if (m_stopping)
            return;
        std::size_t sameUser = 0;
        std::size_t users = 0;
        for (const auto& [id, open] : m_open) {
            sameUser += open.uid == peer->uid ? 1 : 0;
            users += open.privileged ? 0 : 1;
        }
        if (m_open.size() >= m_options.maxConnections) {
            SendError(fd.Get(), wire::ErrorCode::Busy, "the host serves too many connections");
            return;
        }
        // A subscription or a watch is a connection like any other: it counts here too.
        if (sameUser >= m_options.maxConnectionsPerUser) {
            SendError(fd.Get(), wire::ErrorCode::Busy, "this user holds too many connections");
            return;
        }
        const std::size_t userSlots = m_options.maxConnections > m_options.reservedConnections
                                          ? m_options.maxConnections - m_options.reservedConnections
                                          : 0;
        if (users >= userSlots && !privileged) {
            lock.unlock();
            privileged = IsAdministrator(peer->uid);
            lock.lock();
            if (m_stopping)
                return;
            if (!privileged || m_open.size() >= m_options.maxConnections) {
                SendError(fd.Get(), wire::ErrorCode::Busy, "the host serves too many connections");
                return;
            }
        }
        connection->id = m_nextId++;
        m_open.emplace(connection->id, OpenConnection{fd.Get(), peer->uid, privileged});
        m_peakSinceTrim = std::max(m_peakSinceTrim, m_open.size());
    }
    connection->fd = std::move(fd);
    if (!StartDetachedThread([this, connection] { Run(connection); })) {
        std::fprintf(stderr, "mirel-host: no thread for a new connection\n");
        Finished(connection->id);
    }
}

bool Server::IsAdministrator(uid_t uid) const {
    auto account = platform::FindAccountByUid(static_cast<unsigned>(uid));
    return account && (account->kind == platform::AccountKind::Administrator ||
                       account->kind == platform::AccountKind::Service);
}

void Server::NoteClosed() {
    // Every connection's thread used memory of its own (its database connection among it); what
    // they freed stays with the process until it is handed back. Once the connections have halved
    // since the most there were, a trim is due, made when the threads have had time to end.
    std::lock_guard lock(m_mutex);
    if (m_peakSinceTrim < kTrimFloor || m_open.size() * 2 > m_peakSinceTrim)
        return;
    m_peakSinceTrim = m_open.size();
    m_trimDue = std::chrono::steady_clock::now() + kTrimDelay;
}

void Server::NoteWorkerEnded() {
    std::lock_guard lock(m_mutex);
    m_trimDue = std::chrono::steady_clock::now() + kTrimDelay;
}

void Server::TrimIfDue() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_trimDue || std::chrono::steady_clock::now() < *m_trimDue)
            return;
        m_trimDue.reset();
    }
    ::malloc_trim(0);
}

void Server::Finished(std::uint64_t id) {
    {
        std::lock_guard lock(m_mutex);
        m_open.erase(id);
        if (m_open.empty())
            m_idle.notify_all();
    }
    NoteClosed();
}

void Server::Run(const std::shared_ptr<Connection>& connection) {
    int fd = connection->fd.Get();
    {
        // The look-up reads the machine's database: a worker's job, as every request is.
        if (!m_workers.Run(
                [&] { connection->account = AccountNameForUid(connection->peer.uid); })) {
            SendError(fd, wire::ErrorCode::Busy, "the host has no thread for the connection");
            Finished(connection->id);
            connection->fd.Reset();
            return;
        }
        Frame frame;
        bool open = true;
        // The first frame must begin soon after the connection is made; later ones may wait, up
        // to the idle limit.
        bool first = true;
        while (open) {
            if (!first && !WaitForFrame(fd, m_options.idleLimitMs)) {
                SendError(fd, wire::ErrorCode::Idle, "the connection was idle too long");
                break;
            }
            first = false;
            ReadStatus status =
                ReadFrame(fd, frame, m_options.frameDeadlineMs, m_options.frameDeadlineMs);
            switch (status) {
                case ReadStatus::Ok:
                    break;
                case ReadStatus::Malformed:
                    SendError(fd, wire::ErrorCode::MalformedFrame, "bad frame header");
                    open = false;
                    continue;
                case ReadStatus::TooLarge:
                    SendError(fd, wire::ErrorCode::FrameTooLarge, "frame exceeds its bound");
                    open = false;
                    continue;
                case ReadStatus::TimedOut:
                    SendError(fd, wire::ErrorCode::MalformedFrame, "frame not finished in time");
                    open = false;
                    continue;
                case ReadStatus::Closed:
                case ReadStatus::Broken:
                    open = false;
                    continue;
            }
            switch (frame.type) {
                case wire::FrameType::Request:
                    open = Request(*connection, frame);
                    break;
                case wire::FrameType::AssumeAccount:
                    open = AssumeAccount(*connection, frame);
                    break;
                case wire::FrameType::Subscribe:
                    StreamEvents(*connection);
                    open = false;
                    break;
                case wire::FrameType::Watch:
                    HoldWatch(*connection);
                    open = false;
                    break;
                default:
                    SendError(fd, wire::ErrorCode::MalformedFrame, "not a client frame");
                    open = false;
                    break;
            }
        }
    }
    // Forget the descriptor before closing it, so Shutdown never touches a number that has been
    // reused in the meantime.
    Finished(connection->id);
    connection->fd.Reset();
}

bool Server::Request(Connection& connection, const Frame& frame) {
    int fd = connection.fd.Get();
    wire::RequestHead head{};
    if (frame.payload.size() < sizeof(head)) {
        SendError(fd, wire::ErrorCode::MalformedFrame, "request too short");
        return false;
    }
    std::memcpy(&head, frame.payload.data(), sizeof(head));
    if (head.paramsLen > wire::kMaxParams || head.resultCapacity > wire::kMaxResult ||
        head.resultInitLen > head.resultCapacity ||
        frame.payload.size() != sizeof(head) + head.paramsLen + head.resultInitLen) {
        SendError(fd, wire::ErrorCode::MalformedFrame, "request lengths do not add up");
        return false;
    }
    if (!wire::Terminated(head.name) || !wire::Terminated(head.module)) {
        SendError(fd, wire::ErrorCode::BadName, "a name without its terminating NUL");
        return false;
    }

    const std::byte* body = frame.payload.data() + sizeof(head);
    std::vector<std::byte> params(std::max<std::size_t>(head.paramsLen, kBufferFloor));
    std::memcpy(params.data(), body, head.paramsLen);
    std::vector<std::byte> result(std::max<std::size_t>(head.resultCapacity, kBufferFloor));
    std::memcpy(result.data(), body + head.paramsLen, head.resultInitLen);
    std::uint32_t resultLen = head.resultCapacity;

    MirelRequest request{};
    request.cbSize = sizeof(MirelRequest);
    std::memcpy(request.name, head.name, sizeof(request.name));
    request.userID = connection.account.c_str();
    request.params = params.data();
    request.paramsLen = head.paramsLen;
    request.result = result.data();
    request.resultLen = &resultLen;

    wire::ResponseHead response{};
    if (!m_workers.Run([&] {
            response.status = Dispatch(head, request, head.resultCapacity, &response.lastError);
        })) {
        SendError(fd, wire::ErrorCode::Busy, "the host has no thread for the request");
        return false;
    }
    // The plugin may claim more than it was given; only the bytes the client asked for go back.
    response.resultLen = std::min(*request.resultLen, head.resultCapacity);
    return WriteFrame(fd, wire::FrameType::Response,
                      {Bytes(response), Bytes(result.data(), response.resultLen)});
}

int Server::Dispatch(const wire::RequestHead& head, MirelRequest& request, std::uint32_t capacity,
                     std::uint32_t* lastError) const {
    std::string_view module(head.module);
    int status = MIREL_REQUEST_UNKNOWN;
    *lastError = platform::ERROR_SUCCESS;
    bool found = false;
    for (PluginModule* plugin : m_plugins) {
        if (!module.empty() && plugin->ModuleId() != module)
            continue;
        found = true;
        *request.resultLen = capacity;
        platform::SetLastError(platform::ERROR_SUCCESS);
        status = plugin->HandleRequest(&request);
        *lastError = platform::GetLastError();
        // Without a module, the first plugin that knows the request answers it.
        if (!module.empty() || status != MIREL_REQUEST_UNKNOWN)
            break;
    }
    if (!found)
        *lastError = platform::ERROR_MOD_NOT_FOUND;
    return status;
}

bool Server::AssumeAccount(Connection& connection, const Frame& frame) {
    int fd = connection.fd.Get();
    if (!MayAssumeAccount(m_options.allowPeerAccount, connection.peer.uid, m_hostUid)) {
        SendError(fd, wire::ErrorCode::AccountRefused,
                  "this host stamps requests with the caller's own account");
        return false;
    }
    std::string name(reinterpret_cast<const char*>(frame.payload.data()), frame.payload.size());
    if (!ValidAssumedName(name)) {
        SendError(fd, wire::ErrorCode::BadName, "an account name is 1 to 255 bytes without NUL");
        return false;
    }
    connection.account = std::move(name);
    return WriteFrame(fd, wire::FrameType::AccountAssumed);
}

void Server::HoldWatch(Connection& connection) {
    // Until the client goes or Shutdown ends reading; anything the client sends ends it too.
    pollfd p{connection.fd.Get(), POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

void Server::StreamEvents(Connection& connection) {
    int fd = connection.fd.Get();
    auto subscriber = m_hub.Subscribe();
    if (!subscriber)
        return;
    std::vector<Event> events;
    bool open = WriteFrame(fd, wire::FrameType::Subscribed);
    while (open) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {subscriber->WakeFd(), POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            // A subscribed connection carries only events: anything the client sends ends it.
            break;
        }
        if (!(fds[1].revents & POLLIN))
            continue;
        if (!subscriber->Take(events)) {
            SendError(fd, wire::ErrorCode::EventOverflow, "events were not read in time");
            break;
        }
        for (const Event& event : events) {
            if (!WriteFrame(fd, wire::FrameType::Event,
                            {Bytes(event.head), Bytes(event.data, event.head.dataLen)})) {
                open = false;
                break;
            }
        }
    }
    m_hub.Unsubscribe(subscriber);
}

bool Server::Shutdown(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_listener.Reset();
    ::unlink(m_options.socketPath.c_str());
    // Reading ends; a request that a plugin is still running can still send its answer.
    for (const auto& [id, open] : m_open)
        ::shutdown(open.fd, SHUT_RD);
    return m_idle.wait_for(lock, wait, [this] { return m_open.empty(); });
}

}  // namespace mirel::host
