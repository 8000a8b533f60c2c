/*
 * Carries single request and answer exchanges between processes of one account over Unix sockets
 * kept in the account's station folder. Writer and Reader move fixed-size little-endian fields
 * into and out of byte vectors, and WriteFrame and ReadFrame wrap each payload in a 12-byte header
 * of magic, type, a zero reserved word and length. On the serving side, StartServer binds
 * <pid>.sock and starts a listener thread. That thread hands each accepted connection to a
 * detached worker, which checks the peer's uid, reads one frame, dispatches it through Handle to
 * the given handlers and writes one reply whose type has kReply set. On the client side, each
 * request function builds a payload, Exchange connects to the peer's socket and expects the
 * matching reply type, and ReadAnswer or a local Reader decodes the result. The process holds at
 * most one server, in g_server under g_serverMutex, and StopServer joins its listener, drains its
 * workers and removes its socket file.
 */
#include "station.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/text.h"
#include "platform/ui/desktop_session.h"
#include "platform/unix_socket.h"

namespace platform::ui::station {
namespace {

// Every frame must start with this word; ReadFrame rejects any other, so a connection speaking
// something else is dropped after its first 12 bytes.
constexpr std::uint32_t kMagic = 0x53575650;  // "PVWS"
// Header layout: 4-byte magic, 2-byte type, 2-byte reserved, 4-byte payload length, so 4 + 2 + 2 +
// 4 = 12.
constexpr std::size_t kHeaderSize = 12;
// ReadFrame refuses a header announcing more than this before allocating, so a peer cannot make it
// reserve an arbitrary buffer.
constexpr std::size_t kMaxPayload = 4096;
// Cap on each UTF-8 name in a find request, checked by both Find and Handle; it fits easily in the
// 16-bit length fields.
constexpr std::size_t kMaxName = 1024;
// Used for the socket send and receive timeouts, which Timeouts turns into 5 whole seconds, and
// for the bounded waits in ReadFrame.
constexpr int kTimeoutMs = 5000;
// Listen closes new connections unanswered while this many workers run.
constexpr int kMaxWorkers = 16;
// A reply's type is the request type with this bit set, e.g. kSend (3) is answered as 0x8003;
// Exchange rejects a reply whose type does not match.
constexpr std::uint16_t kReply = 0x8000;

// Travels in the header's type field; Handle gives no reply to any other value.
enum Request : std::uint16_t {
    kFind = 1,
    kPost = 2,
    kSend = 3,
    kIsWindow = 4,
    kDeleteIcon = 5,
    kEndSession = 6,
};

// --- frames
// ---------------------------------------------------------------------------------------

class Writer {
  public:
    // Fields are appended in call order with no padding, so the encoding is exactly the sequence
    // of writes.
    void U8(std::uint8_t v) { m_bytes.push_back(v); }
    void U16(std::uint16_t v) { Put(v, 2); }
    void U32(std::uint32_t v) { Put(v, 4); }
    void U64(std::uint64_t v) { Put(v, 8); }
    // A signed value travels as its two's-complement bit pattern; Reader::I64 casts it back.
    void I64(std::int64_t v) { Put(static_cast<std::uint64_t>(v), 8); }
    void Bytes(const std::string& s) { m_bytes.insert(m_bytes.end(), s.begin(), s.end()); }
    const std::vector<std::uint8_t>& Data() const { return m_bytes; }

  private:
    // Emits the low byte first, e.g. U32(0x01020304) appends 04 03 02 01.
    void Put(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    std::vector<std::uint8_t> m_bytes;
};

// Reads fields in the order they were written, advancing m_at; a read that would pass the end
// fails without moving, and Done tells whether the payload was consumed exactly, which every
// decoder here requires so that trailing bytes are refused.
class Reader {
  public:
    // Holds a reference, so the vector must outlive the reader.
    explicit Reader(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
    bool U8(std::uint8_t* v) { return Get(v, 1); }
    bool U16(std::uint16_t* v) { return Get(v, 2); }
    bool U32(std::uint32_t* v) { return Get(v, 4); }
    bool U64(std::uint64_t* v) { return Get(v, 8); }
    bool I64(std::int64_t* v) {
        std::uint64_t u = 0;
        if (!Get(&u, 8)) {
            return false;
        }
        *v = static_cast<std::int64_t>(u);
        return true;
    }
    bool Bytes(std::size_t n, std::string* s) {
        // m_at never exceeds the size, so the subtraction cannot wrap and an oversized n simply
        // fails.
        if (m_bytes.size() - m_at < n) {
            return false;
        }
        s->assign(reinterpret_cast<const char*>(m_bytes.data() + m_at), n);
        m_at += n;
        return true;
    }
    bool Done() const { return m_at == m_bytes.size(); }

  private:
    template <class T>
    bool Get(T* v, int n) {
        // Same bound as Bytes; the bytes are then assembled low byte first into a 64-bit value and
        // narrowed to T.
        if (m_bytes.size() - m_at < static_cast<std::size_t>(n)) {
            return false;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < n; ++i) {
            value |= static_cast<std::uint64_t>(m_bytes[m_at + i]) << (8 * i);
        }
        m_at += static_cast<std::size_t>(n);
        *v = static_cast<T>(value);
        return true;
    }
    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_at = 0;
};

// Header and payload go out as two parts of one SendAll call; the header Writer lives until the
// call returns, so its buffer stays valid.
bool WriteFrame(int fd, std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    Writer header;
    header.U32(kMagic);
    header.U16(type);
    // Reserved word; ReadFrame refuses a frame where it is not zero.
    header.U16(0);
    header.U32(static_cast<std::uint32_t>(payload.size()));
    iovec parts[2] = {{const_cast<std::uint8_t*>(header.Data().data()), header.Data().size()},
                      {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
    return SendAll(fd, parts);
}

// Reads one frame. With unbounded the wait for its first byte has no limit (a sent message may
// take its time); with a wake descriptor, wake-ups run onWake while waiting.
bool ReadFrame(int fd, std::uint16_t* type, std::vector<std::uint8_t>* payload, bool unbounded,
               int wakeFd = -1, const std::function<void()>& onWake = {}) {
    // The first limit bounds the wait for the first byte (-1 means none, as the comment above
    // describes), the second bounds the remaining reads.
    StreamReader stream(fd, unbounded ? -1 : kTimeoutMs, kTimeoutMs);
    if (wakeFd >= 0) {
        stream.WakeOn(wakeFd, onWake);
    }
    std::vector<std::uint8_t> header(kHeaderSize);
    if (stream.Read(std::as_writable_bytes(std::span(header))) != Fill::Ok) {
        return false;
    }
    Reader reader(header);
    std::uint32_t magic = 0;
    std::uint16_t reserved = 0;
    std::uint32_t length = 0;
    // Results are not checked because the header vector holds exactly the 12 bytes these four
    // reads consume.
    reader.U32(&magic);
    reader.U16(type);
    reader.U16(&reserved);
    reader.U32(&length);
    // Length is checked before the payload is allocated, e.g. a header announcing 5000 bytes fails
    // here since 5000 > 4096.
    if (magic != kMagic || reserved != 0 || length > kMaxPayload) {
        return false;
    }
    payload->assign(length, 0);
    return stream.Read(std::as_writable_bytes(std::span(*payload))) == Fill::Ok;
}

// Applies kTimeoutMs as both receive and send timeouts on a connected socket, so a stalled peer
// cannot block a send or receive on it indefinitely.
void Timeouts(int fd) {
    timeval timeout{kTimeoutMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

// An absent name becomes an empty string; Find sends has-flags beside the names so that absent and
// empty stay distinct.
std::string NameOf(const std::optional<std::wstring>& text) {
    return text ? ToUtf8(*text) : std::string();
}

// --- server
// -----------------------------------------------------------------------------------------

struct Server {
    Handlers handlers;
    int listenFd = -1;
    // Stop pipe: a byte written to stop[1] makes stop[0] readable, which ends Listen's poll.
    int stop[2] = {-1, -1};
    std::filesystem::path socketPath;
    std::thread listener;
    // Running workers; Listen increments it before starting one, and each worker decrements it
    // under workersMutex when done.
    std::atomic<int> workers{0};
    // Signalled when a worker has answered its request.
    std::mutex workersMutex;
    std::condition_variable workerDone;
};

// Guards g_server, the single running server of this process; StartServer and StopServer read and
// replace it under this lock.
std::mutex g_serverMutex;
std::shared_ptr<Server> g_server;

// Answer payload: a 4-byte error then an 8-byte value, 12 bytes, the layout ReadAnswer expects.
std::vector<std::uint8_t> AnswerFrame(const Answer& answer) {
    Writer out;
    out.U32(answer.error);
    out.I64(answer.value);
    return out.Data();
}

// One request: the answer's payload, or none for a malformed request.
std::optional<std::vector<std::uint8_t>> Handle(const Handlers& handlers, std::uint16_t type,
                                                const std::vector<std::uint8_t>& payload) {
    Reader in(payload);
    Writer out;
    switch (type) {
        case kFind: {
            std::uint8_t hasClass = 0;
            std::uint8_t hasTitle = 0;
            std::uint16_t classLength = 0;
            std::uint16_t titleLength = 0;
            std::string cls;
            std::string title;
            // Each length is bounded before its bytes are read and the payload must end exactly
            // after the title; any failure means no reply, and Serve then closes the connection.
            if (!in.U8(&hasClass) || !in.U8(&hasTitle) || !in.U16(&classLength) ||
                !in.U16(&titleLength) || classLength > kMaxName || titleLength > kMaxName ||
                !in.Bytes(classLength, &cls) || !in.Bytes(titleLength, &title) || !in.Done()) {
                return std::nullopt;
            }
            FindQuery query;
            // A zero flag leaves the field absent, while an empty name with its flag set is still
            // a name to match.
            if (hasClass != 0) {
                query.className = FromUtf8(cls);
            }
            if (hasTitle != 0) {
                query.windowName = FromUtf8(title);
            }
            // Without a find handler the reply is 0, the same as no window found.
            out.U32(handlers.find ? handlers.find(query) : 0);
            return out.Data();
        }
        case kPost:
        case kSend: {
            std::uint32_t window = 0;
            std::uint32_t message = 0;
            std::uint64_t wParam = 0;
            std::int64_t lParam = 0;
            if (!in.U32(&window) || !in.U32(&message) || !in.U64(&wParam) || !in.I64(&lParam) ||
                !in.Done()) {
                return std::nullopt;
            }
            // Post and send share one payload layout and differ only in which handler runs.
            const auto& handler = type == kPost ? handlers.post : handlers.send;
            // A missing handler still gets a well-formed answer, carrying error 1400 and value 0.
            return AnswerFrame(handler ? handler(window, message, wParam, lParam)
                                       : Answer{1400, 0});
        }
        case kIsWindow: {
            std::uint32_t window = 0;
            if (!in.U32(&window) || !in.Done()) {
                return std::nullopt;
            }
            // A missing handler reports the window as absent.
            out.U32(handlers.isWindow && handlers.isWindow(window) ? 1 : 0);
            return out.Data();
        }
        case kDeleteIcon: {
            std::uint32_t window = 0;
            std::uint32_t id = 0;
            if (!in.U32(&window) || !in.U32(&id) || !in.Done()) {
                return std::nullopt;
            }
            return AnswerFrame(handlers.deleteIcon ? handlers.deleteIcon(window, id)
                                                   : Answer{1400, 0});
        }
        case kEndSession: {
            std::int64_t flags = 0;
            if (!in.I64(&flags) || !in.Done()) {
                return std::nullopt;
            }
            // The reply carries a zero error whether or not a handler ran.
            if (handlers.endSession) {
                handlers.endSession(flags);
            }
            return AnswerFrame(Answer{});
        }
        default:
            // Unknown request types get no reply.
            return std::nullopt;
    }
}

// Runs on a worker thread for one accepted connection: at most one request is read and answered,
// and the descriptor is closed on every path.
void Serve(const std::shared_ptr<Server>& server, int fd) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    // Only the account's own processes may reach its windows.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid()) {
        Timeouts(fd);
        std::uint16_t type = 0;
        std::vector<std::uint8_t> payload;
        // Bounded read: a peer that connects and sends nothing is dropped once the wait times out.
        if (ReadFrame(fd, &type, &payload, false)) {
            if (auto answer = Handle(server->handlers, type, payload)) {
                // The reply type echoes the request type with kReply set.
                WriteFrame(fd, static_cast<std::uint16_t>(type | kReply), *answer);
            }
        }
    }
    close(fd);
}

// Listener thread loop: waits on the listening socket and the stop pipe together with no timeout,
// and returns once the stop pipe is readable or poll fails for a reason other than a signal.
void Listen(const std::shared_ptr<Server>& server) {
    for (;;) {
        pollfd fds[2] = {{server->listenFd, POLLIN, 0}, {server->stop[0], POLLIN, 0}};
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || (fds[1].revents & POLLIN)) {
            return;
        }
        if (!(fds[0].revents & POLLIN)) {
            continue;
        }
        // SOCK_CLOEXEC keeps accepted sockets from passing into programs this process starts with
        // exec.
        const int fd = accept4(server->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Over the limit the peer sees its connection closed, which Exchange reports as
        // unreachable.
        if (server->workers.load() >= kMaxWorkers) {
            close(fd);
            continue;
        }
        // Counted before the thread starts, so StopServer cannot see zero while a worker is about
        // to run.
        ++server->workers;
        // The lambda keeps its own shared_ptr, so the Server stays alive for every detached worker
        // after StopServer drops its reference.
        std::thread([server, fd] {
            Serve(server, fd);
            // Decrementing and notifying under the mutex StopServer waits with keeps its predicate
            // check from missing the wake-up.
            std::lock_guard lock(server->workersMutex);
            --server->workers;
            server->workerDone.notify_all();
        }).detach();
    }
}

// --- client -------------------------------------------------------------------------------------

std::filesystem::path SocketOf(const std::filesystem::path& folder, int pid) {
    // e.g. pid 4242 gives <folder>/4242.sock; Peers parses these names back.
    return folder / (std::to_string(pid) + ".sock");
}

// Opens a connection to pid's station; an empty descriptor means it could not be reached.
UniqueFd Connect(int pid) {
    const std::optional<std::filesystem::path> folder = StationFolder();
    if (!folder) {
        return UniqueFd();
    }
    const std::filesystem::path path = SocketOf(*folder, pid);
    int error = 0;
    UniqueFd fd = ConnectUnix(path, &error);
    if (!fd) {
        // A process that died without closing its station leaves its socket file behind.
        if ((error == ECONNREFUSED || error == ENOENT) && kill(pid, 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            // Removed only when probing with signal 0 reports ESRCH, meaning no such process; a
            // refused connection to a living process leaves the file in place.
            std::filesystem::remove(path, ignored);
        }
        return fd;
    }
    Timeouts(fd.Get());
    return fd;
}

// One round trip on a fresh connection: connect, send one frame, read one frame, and accept it
// only if its type is the request type with kReply set.
std::optional<std::vector<std::uint8_t>> Exchange(int pid, std::uint16_t type,
                                                  const std::vector<std::uint8_t>& payload,
                                                  bool unbounded = false, int wakeFd = -1,
                                                  const std::function<void()>& onWake = {}) {
    const UniqueFd fd = Connect(pid);
    if (!fd) {
        return std::nullopt;
    }
    std::uint16_t replyType = 0;
    std::vector<std::uint8_t> reply;
    if (WriteFrame(fd.Get(), type, payload) &&
        ReadFrame(fd.Get(), &replyType, &reply, unbounded, wakeFd, onWake) &&
        replyType == (type | kReply)) {
        return reply;
    }
    return std::nullopt;
}

// Decodes the 12-byte answer AnswerFrame writes; an absent reply, or one of any other length,
// gives none.
std::optional<Answer> ReadAnswer(const std::optional<std::vector<std::uint8_t>>& reply) {
    if (!reply) {
        return std::nullopt;
    }
    Reader in(*reply);
    Answer answer;
    if (!in.U32(&answer.error) || !in.I64(&answer.value) || !in.Done()) {
        return std::nullopt;
    }
    return answer;
}

// 4 + 4 + 8 + 8 = 24 bytes, the exact layout Handle decodes for kPost and kSend.
std::vector<std::uint8_t> MessagePayload(std::uint32_t window, std::uint32_t message,
                                         std::uint64_t wParam, std::int64_t lParam) {
    Writer out;
    out.U32(window);
    out.U32(message);
    out.U64(wParam);
    out.I64(lParam);
    return out.Data();
}

// A folder that must belong to this user and be no link, else it is not used.
bool OwnFolder(const std::filesystem::path& path, mode_t mode, std::string* whyNot) {
    // An existing folder is accepted here and checked below; mkdir's mode is reduced by the
    // process umask.
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        if (whyNot != nullptr) {
            *whyNot = "cannot create " + path.string() + ": " + std::strerror(errno);
        }
        return false;
    }
    struct stat info {};
    // lstat rather than stat: a symbolic link at the path is itself no directory, so it is
    // refused.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (whyNot != nullptr) {
            *whyNot = path.string() + " is no folder";
        }
        return false;
    }
    // The sticky bit marks the shared ui folder, which may belong to another account and is
    // accepted without the ownership check.
    if ((mode & S_ISVTX) != 0) {
        // The shared folder: anyone may add an account folder, nobody may remove another's.
        if (info.st_uid == getuid()) {
            // Only the owner may change the mode; reapplying it restores the bits the umask
            // removed at creation.
            chmod(path.c_str(), mode);
        }
        return true;
    }
    // 077 covers every group and other permission bit, e.g. a folder with mode 0750, or one owned
    // by another user, is refused.
    if (info.st_uid != getuid() || (info.st_mode & 077) != 0) {
        if (whyNot != nullptr) {
            *whyNot = path.string() + " does not belong to this user alone";
        }
        return false;
    }
    return true;
}

}  // namespace

// Key is the account's sid when known, else uid-<uid> (e.g. uid-1000); the path is <run>/ui/<key>,
// with ui shared and sticky and the key folder private.
std::optional<std::filesystem::path> StationFolder(std::string* whyNot) {
    Machine* machine = Machine::Current(whyNot);
    if (machine == nullptr) {
        return std::nullopt;
    }
    const std::optional<Account> account = ProcessAccount();
    const std::string key =
        account && !account->sid.empty() ? ToUtf8(account->sid) : "uid-" + std::to_string(getuid());
    const std::filesystem::path shared = machine->RunFolder() / "ui";
    if (!OwnFolder(shared, 01777, whyNot)) {
        return std::nullopt;
    }
    const std::filesystem::path folder = shared / key;
    if (!OwnFolder(folder, 0700, whyNot)) {
        return std::nullopt;
    }
    return folder;
}

// A second call while a server runs returns true and leaves the new handlers unused.
bool StartServer(Handlers handlers, std::string* error) {
    std::lock_guard lock(g_serverMutex);
    if (g_server) {
        return true;
    }
    const std::optional<std::filesystem::path> folder = StationFolder(error);
    if (!folder) {
        return false;
    }
    auto server = std::make_shared<Server>();
    server->handlers = std::move(handlers);
    server->socketPath = SocketOf(*folder, getpid());
    // The socket is made under a temporary name and renamed when it listens, so that a peer never
    // takes a socket that is not listening yet for a stale one.
    const std::filesystem::path temporary = *folder / ("." + std::to_string(getpid()) + ".tmp");
    std::error_code ignored;
    // Clears a leftover temporary socket of this name so that binding it can succeed.
    std::filesystem::remove(temporary, ignored);
    int failure = 0;
    // The listen backlog is 16 pending connections.
    UniqueFd listener = ListenUnix(temporary, 16, &failure);
    // The socket is made private before it appears under its public name, and rename replaces any
    // stale <pid>.sock in one step.
    if (!listener || chmod(temporary.c_str(), 0600) != 0 ||
        rename(temporary.c_str(), server->socketPath.c_str()) != 0 ||
        pipe2(server->stop, O_CLOEXEC) != 0) {
        // failure holds ListenUnix's error when that step failed; otherwise errno from whichever
        // later call failed is used.
        if (failure == 0) {
            failure = errno;
        }
        if (error != nullptr) {
            *error = std::string("cannot serve the window station: ") + std::strerror(failure);
        }
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    // The Server now owns the descriptor, which StopServer closes.
    server->listenFd = listener.Release();
    server->listener = std::thread([server] { Listen(server); });
    g_server = std::move(server);
    return true;
}

// Takes the server out of g_server under the lock, so a second call finds none and returns.
void StopServer(const std::function<void()>& serveWhileWaiting) {
    std::shared_ptr<Server> server;
    {
        std::lock_guard lock(g_serverMutex);
        server = std::move(g_server);
    }
    if (!server) {
        return;
    }
    // One byte on the stop pipe makes Listen return; joining it ensures no worker starts
    // afterward.
    const char stop = 1;
    [[maybe_unused]] ssize_t written = write(server->stop[1], &stop, 1);
    if (server->listener.joinable()) {
        server->listener.join();
    }
    // The requests taken are answered before the process may end: a peer that asked it to end its
    // session learns that it was reached. A request may wait for the caller's own thread, which
    // serves it meanwhile; each worker's socket limits how long one can take.
    std::unique_lock lock(server->workersMutex);
    // Rechecks every 10 ms instead of waiting only for the notification, so serveWhileWaiting
    // keeps running between checks; the lock is released around it so finishing workers can
    // decrement.
    while (server->workers.load() > 0) {
        if (serveWhileWaiting) {
            lock.unlock();
            serveWhileWaiting();
            lock.lock();
        }
        server->workerDone.wait_for(lock, std::chrono::milliseconds(10),
                                    [&] { return server->workers.load() == 0; });
    }
    lock.unlock();
    // Descriptors and the socket file are released only after the last worker has finished.
    close(server->listenFd);
    close(server->stop[0]);
    close(server->stop[1]);
    std::error_code ignored;
    std::filesystem::remove(server->socketPath, ignored);
}

// Keeps folder entries named <digits>.sock, e.g. 4242.sock gives 4242, skips this process's own
// socket and returns the ids in ascending order; without a folder the list is empty.
std::vector<int> Peers() {
    std::vector<int> pids;
    const std::optional<std::filesystem::path> folder = StationFolder();
    if (!folder) {
        return pids;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(*folder, error)) {
        const std::string name = entry.path().filename().string();
        // At least one character must precede the five-character suffix.
        if (name.size() < 6 || name.substr(name.size() - 5) != ".sock") {
            continue;
        }
        const std::string digits = name.substr(0, name.size() - 5);
        // At most nine digits, so std::stoi cannot exceed the range of int.
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit) ||
            digits.size() > 9) {
            continue;
        }
        const int pid = std::stoi(digits);
        if (pid != getpid()) {
            pids.push_back(pid);
        }
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

// Names longer than kMaxName fail here without contacting the peer, since Handle would refuse
// them; within that bound the 16-bit length casts are exact.
std::optional<std::uint32_t> Find(int pid, const FindQuery& query) {
    const std::string cls = NameOf(query.className);
    const std::string title = NameOf(query.windowName);
    if (cls.size() > kMaxName || title.size() > kMaxName) {
        return std::nullopt;
    }
    Writer out;
    out.U8(query.className ? 1 : 0);
    out.U8(query.windowName ? 1 : 0);
    out.U16(static_cast<std::uint16_t>(cls.size()));
    out.U16(static_cast<std::uint16_t>(title.size()));
    out.Bytes(cls);
    out.Bytes(title);
    // A bounded exchange: the reply must arrive within the timeout.
    const auto reply = Exchange(pid, kFind, out.Data());
    if (!reply) {
        return std::nullopt;
    }
    Reader in(*reply);
    std::uint32_t window = 0;
    // The reply holds just the 4-byte handle, 0 when nothing matched.
    if (!in.U32(&window) || !in.Done()) {
        return std::nullopt;
    }
    return window;
}

std::optional<Answer> Post(int pid, std::uint32_t window, std::uint32_t message,
                           std::uint64_t wParam, std::int64_t lParam) {
    return ReadAnswer(Exchange(pid, kPost, MessagePayload(window, message, wParam, lParam)));
}

// The only request sent with unbounded set, so the read waits as long as the peer takes, running
// onWake whenever wakeFd becomes readable.
std::optional<Answer> Send(int pid, std::uint32_t window, std::uint32_t message,
                           std::uint64_t wParam, std::int64_t lParam, int wakeFd,
                           const std::function<void()>& onWake) {
    return ReadAnswer(Exchange(pid, kSend, MessagePayload(window, message, wParam, lParam), true,
                               wakeFd, onWake));
}

std::optional<bool> IsWindow(int pid, std::uint32_t window) {
    Writer out;
    out.U32(window);
    const auto reply = Exchange(pid, kIsWindow, out.Data());
    if (!reply) {
        return std::nullopt;
    }
    Reader in(*reply);
    std::uint32_t exists = 0;
    if (!in.U32(&exists) || !in.Done()) {
        return std::nullopt;
    }
    // Any nonzero value counts as an existing window.
    return exists != 0;
}

std::optional<Answer> DeleteIcon(int pid, std::uint32_t window, std::uint32_t id) {
    Writer out;
    out.U32(window);
    out.U32(id);
    return ReadAnswer(Exchange(pid, kDeleteIcon, out.Data()));
}

// The 8-byte flags are the whole payload and are passed unchanged to the peer's endSession
// handler.
std::optional<Answer> EndSession(int pid, std::int64_t flags) {
    Writer out;
    out.I64(flags);
    return ReadAnswer(Exchange(pid, kEndSession, out.Data()));
}

}  // namespace platform::ui::station

namespace platform::ui {

// Returns -1 without a station folder, else the number of peers, asked one at a time, that gave a
// well-formed answer; the answer's error is not looked at.
int EndDesktopSession() {
    if (!station::StationFolder()) {
        return -1;
    }
    int told = 0;
    for (int pid : station::Peers()) {
        if (station::EndSession(pid, static_cast<std::int64_t>(0x80000000u))) {
            ++told;
        }
    }
    return told;
}

}  // namespace platform::ui
