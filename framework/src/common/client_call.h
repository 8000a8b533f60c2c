// The client's side of the wire protocol: one request and its response, naming an account (the
// host's test option) and subscribing to events, on a connected socket.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame_io.h"
#include "mirel/wire.h"

namespace mirel {

enum class CallStatus {
    Ok,
    HostGone,   // the connection failed or ended
    Refused,    // the host answered with an Error frame and ended the connection
    Malformed,  // the host's answer does not fit the protocol
    BadInput,   // the request cannot be put into a frame (name, lengths)
};

struct Reply {
    std::int32_t status = 0;
    std::uint32_t lastError = 0;
    std::vector<std::byte> result;  // never more than the capacity asked for
};

struct RequestSpec {
    std::string_view module;  // empty: the first plugin that knows the request
    std::string_view name;    // at most 31 bytes
    std::span<const std::byte> params;
    std::uint32_t resultCapacity = 0;
    std::span<const std::byte> resultInit;  // at most resultCapacity bytes
};

[[nodiscard]] CallStatus Call(int fd, const RequestSpec& request, Reply& reply,
                              std::string* message = nullptr);
[[nodiscard]] CallStatus AssumeAccount(int fd, std::string_view account,
                                       std::string* message = nullptr);
// After Ok, every frame on fd is an Event (or a final Error).
[[nodiscard]] CallStatus Subscribe(int fd, std::string* message = nullptr);

// "code N: text" of an Error frame's payload.
std::string DescribeError(const Frame& frame);

}  // namespace mirel
