/*
 * Reads one frame as a header and then its payload, through a StreamReader that bounds both the
 * wait for the first byte and the time for the whole frame. Writes one frame by gathering the
 * header and the non-empty parts into a single vectored send.
 */
#include "frame_io.h"

#include <iterator>

#include "platform/unix_socket.h"

namespace mirel {

using platform::Fill;

ReadStatus ReadFrame(int fd, Frame& frame, int frameMs, int firstByteMs) {
    wire::FrameHeader header{};
    platform::StreamReader reader(fd, firstByteMs, frameMs);
    switch (reader.Read(std::as_writable_bytes(std::span(&header, 1)))) {
        case Fill::Ok:
            break;
        case Fill::Eof:
            // End of stream before any byte of the header is a clean close between frames; after
            // part of it, the frame was cut.
            return reader.Begun() ? ReadStatus::Broken : ReadStatus::Closed;
        case Fill::TimedOut:
            return ReadStatus::TimedOut;
        case Fill::Error:
            return ReadStatus::Broken;
    }
    if (header.magic != wire::kMagic || header.version != wire::kVersion ||
        !wire::KnownType(header.type)) {
        return ReadStatus::Malformed;
    }
    frame.type = static_cast<wire::FrameType>(header.type);
    // The length is checked before resize, so a hostile length never causes a large allocation.
    if (header.length > wire::MaxPayload(frame.type))
        return ReadStatus::TooLarge;
    frame.payload.resize(header.length);
    if (header.length == 0)
        return ReadStatus::Ok;
    switch (reader.Read(frame.payload)) {
        case Fill::Ok:
            return ReadStatus::Ok;
        case Fill::TimedOut:
            return ReadStatus::TimedOut;
        case Fill::Eof:
        case Fill::Error:
            break;
    }
    return ReadStatus::Broken;
}

bool WriteFrame(int fd, wire::FrameType type,
                std::initializer_list<std::span<const std::byte>> parts) {
    std::size_t length = 0;
    for (const auto& part : parts)
        length += part.size();
    if (length > wire::MaxPayload(type))
        return false;
    wire::FrameHeader header{wire::kMagic, wire::kVersion, static_cast<std::uint16_t>(type),
                             static_cast<std::uint32_t>(length)};
    // The header and at most seven non-empty parts fit. More than that returns false before
    // anything is sent.
    iovec vectors[8];
    std::size_t count = 0;
    vectors[count++] = {&header, sizeof(header)};
    for (const auto& part : parts) {
        // Empty parts are skipped because their data may be null.
        if (part.empty())
            continue;
        if (count == std::size(vectors))
            return false;
        vectors[count++] = {const_cast<std::byte*>(part.data()), part.size()};
    }
    return platform::SendAll(fd, std::span(vectors, count));
}

}  // namespace mirel
