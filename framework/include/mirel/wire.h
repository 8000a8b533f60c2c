// The wire protocol between the service host and its clients, over a Unix stream socket.
//
// Everything travels in frames: a 12-byte header (magic, version, type, payload length) and a
// payload of at most kMaxPayload bytes, all little-endian. The fixed part of each payload is one of
// the records below, copied as it lies in memory, so its layout is checked at compile time.
//
// A client sends Request frames and gets one Response per Request, in order. Subscribe turns the
// connection into an event stream: the host answers Subscribed and then sends an Event frame for
// every event of every plugin until the connection ends. Watch turns it into a connection that
// only tells the client when the host goes away: the host sends nothing on it and ends it when it
// stops. The first frame of a connection must come soon after the connection is made, so a client
// that only watches says so. A frame the host cannot accept (bad magic
// or version, unknown type, oversized, inconsistent lengths, a name without its NUL) earns an Error
// frame, after which the host ends that connection; nothing else is affected.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mirel::wire {

static_assert(std::endian::native == std::endian::little,
              "frames are copied as they lie in memory, which needs a little-endian host");

inline constexpr std::uint32_t kMagic = 0x4C52494D;  // "MIRL"
inline constexpr std::uint16_t kVersion = 1;
// The socket's file name in the machine's run/ folder.
inline constexpr char kSocketName[] = "mirel.sock";

inline constexpr std::size_t kModuleSize = 64;
inline constexpr std::size_t kNameSize = 32;
inline constexpr std::size_t kEventNameSize = 64;
inline constexpr std::uint32_t kMaxParams = 16 * 1024;
inline constexpr std::uint32_t kMaxResult = 16 * 1024;
inline constexpr std::uint32_t kMaxEventData = 64;
inline constexpr std::uint32_t kMaxAccountName = 255;
inline constexpr std::uint32_t kMaxErrorText = 512;

enum class FrameType : std::uint16_t {
    Request = 1,         // client → host: RequestHead, params, initial result bytes
    Response = 2,        // host → client: ResponseHead, result bytes
    Subscribe = 3,       // client → host: empty
    Subscribed = 4,      // host → client: empty
    Event = 5,           // host → client: EventHead, data
    AssumeAccount = 6,   // client → host: an account name (test option of the host, see below)
    AccountAssumed = 7,  // host → client: empty
    Error = 8,           // host → client: ErrorHead, text; the host then ends the connection
    Watch = 9,           // client → host: empty; nothing more is sent either way
};

struct FrameHeader {
    std::uint32_t magic;
    std::uint16_t version;
    std::uint16_t type;
    std::uint32_t length;  // payload bytes after the header
};

// The module names the plugin by its module id; empty asks every plugin in load order until one
// knows the request. The result buffer that the plugin sees has resultCapacity bytes: the first
// resultInitLen of them come from the frame, the rest are zero; a plugin that writes nothing leaves
// them, so a client that sends its buffer gets it back unchanged.
struct RequestHead {
    char module[kModuleSize];  // NUL-terminated within the field
    char name[kNameSize];      // NUL-terminated within the field
    std::uint32_t paramsLen;
    std::uint32_t resultCapacity;
    std::uint32_t resultInitLen;  // at most resultCapacity
};

// resultLen bytes of result follow; never more than the request's resultCapacity.
struct ResponseHead {
    std::int32_t status;      // the plugin's status, see mirel/plugin.h
    std::uint32_t lastError;  // the request thread's last error after the plugin returned
    std::uint32_t resultLen;
};

struct EventHead {
    char module[kModuleSize];   // NUL-terminated within the field
    char name[kEventNameSize];  // NUL-terminated within the field
    std::uint32_t dataLen;      // at most kMaxEventData
};

enum class ErrorCode : std::uint32_t {
    MalformedFrame = 1,  // bad magic, version, type or lengths
    FrameTooLarge = 2,
    BadName = 3,         // a module or request name without its NUL
    AccountRefused = 4,  // AssumeAccount without the host's test option, or from another uid
    EventOverflow = 5,   // a subscriber fell too far behind
    Busy = 6,            // too many connections
    Idle = 7,            // a connection without a subscription stayed silent too long
};

// A text of at most kMaxErrorText bytes follows (no NUL).
struct ErrorHead {
    std::uint32_t code;
};

// AssumeAccount, a test option: a host started with --allow-peer-account lets a peer whose uid is
// the host's own name the account that its requests are stamped with (1 to kMaxAccountName bytes,
// no NUL). Without the option, or from any other uid, the host answers Error AccountRefused.

static_assert(sizeof(FrameHeader) == 12 && offsetof(FrameHeader, version) == 4 &&
              offsetof(FrameHeader, type) == 6 && offsetof(FrameHeader, length) == 8);
static_assert(sizeof(RequestHead) == 108 && offsetof(RequestHead, name) == 64 &&
              offsetof(RequestHead, paramsLen) == 96 &&
              offsetof(RequestHead, resultCapacity) == 100 &&
              offsetof(RequestHead, resultInitLen) == 104);
static_assert(sizeof(ResponseHead) == 12 && offsetof(ResponseHead, lastError) == 4 &&
              offsetof(ResponseHead, resultLen) == 8);
static_assert(sizeof(EventHead) == 132 && offsetof(EventHead, name) == 64 &&
              offsetof(EventHead, dataLen) == 128);
static_assert(sizeof(ErrorHead) == 4);

// The largest payload a frame of this type may carry; 0 for types that carry none.
constexpr std::uint32_t MaxPayload(FrameType type) {
    switch (type) {
        case FrameType::Request:
            return sizeof(RequestHead) + kMaxParams + kMaxResult;
        case FrameType::Response:
            return sizeof(ResponseHead) + kMaxResult;
        case FrameType::Event:
            return sizeof(EventHead) + kMaxEventData;
        case FrameType::AssumeAccount:
            return kMaxAccountName;
        case FrameType::Error:
            return sizeof(ErrorHead) + kMaxErrorText;
        case FrameType::Subscribe:
        case FrameType::Subscribed:
        case FrameType::AccountAssumed:
        case FrameType::Watch:
            return 0;
    }
    return 0;
}
inline constexpr std::uint32_t kMaxPayload = MaxPayload(FrameType::Request);

constexpr bool KnownType(std::uint16_t type) {
    return type >= static_cast<std::uint16_t>(FrameType::Request) &&
           type <= static_cast<std::uint16_t>(FrameType::Watch);
}

// Whether a fixed text field holds its terminating NUL.
template <std::size_t N>
bool Terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

}  // namespace mirel::wire
