// Reading and writing whole frames of the wire protocol on a stream socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "mirel/wire.h"

namespace mirel {

struct Frame {
    wire::FrameType type = wire::FrameType::Error;
    std::vector<std::byte> payload;
};

enum class ReadStatus {
    Ok,
    Closed,     // the peer ended the connection between frames
    Broken,     // the connection failed or ended inside a frame
    TimedOut,   // a frame was begun but not finished in time
    Malformed,  // bad magic, version or type
    TooLarge,   // a length beyond the type's bound; the payload is not read
};

// Reads one frame. The wait for its first byte is bounded by firstByteMs (without limit when it is
// negative: a client may stay idle); once a frame has begun, the whole of it must arrive within
// frameMs, so a peer cannot hold a reader with half a frame forever, not even by sending a byte
// now and then.
[[nodiscard]] ReadStatus ReadFrame(int fd, Frame& frame, int frameMs = 10000, int firstByteMs = -1);

// Writes one frame made of the given payload parts, without raising SIGPIPE. False when the
// connection failed; a payload beyond the type's bound is refused.
[[nodiscard]] bool WriteFrame(int fd, wire::FrameType type,
                              std::initializer_list<std::span<const std::byte>> parts = {});

// Views of a record or a buffer as payload bytes.
template <typename T>
std::span<const std::byte> Bytes(const T& value) {
    return std::as_bytes(std::span<const T, 1>(&value, 1));
}
inline std::span<const std::byte> Bytes(const void* data, std::size_t size) {
    return {static_cast<const std::byte*>(data), size};
}

}  // namespace mirel
