#include "frame_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace mirel {

namespace {

enum class Fill { Ok, Eof, Error, TimedOut };

using Clock = std::chrono::steady_clock;

// The time left until deadline in whole milliseconds, never negative.
int MsUntil(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 0x7FFFFFFF));
}

// Fills buffer completely. Before its first byte the wait is bounded by firstWaitMs (none when it
// is negative); from the first byte on, *deadline (set then, frameMs ahead, when it is unset)
// bounds the rest.
Fill ReadFully(int fd, std::byte* buffer, std::size_t size, int firstWaitMs, int frameMs,
               std::optional<Clock::time_point>* deadline, std::size_t* got) {
    *got = 0;
    while (*got < size) {
        int wait = deadline->has_value() ? MsUntil(**deadline) : firstWaitMs;
        if (wait >= 0) {
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, wait);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return Fill::Error;
            if (r == 0)
                return Fill::TimedOut;
        }
        ssize_t n = ::recv(fd, buffer + *got, size - *got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fill::Error;
        if (n == 0)
            return Fill::Eof;
        if (!deadline->has_value())
            *deadline = Clock::now() + std::chrono::milliseconds(frameMs);
        *got += static_cast<std::size_t>(n);
    }
    return Fill::Ok;
}

}  // namespace

ReadStatus ReadFrame(int fd, Frame& frame, int frameMs, int firstByteMs) {
    wire::FrameHeader header{};
    std::size_t got = 0;
    std::optional<Clock::time_point> deadline;
    switch (ReadFully(fd, reinterpret_cast<std::byte*>(&header), sizeof(header), firstByteMs,
                      frameMs, &deadline, &got)) {
        case Fill::Ok:
            break;
        case Fill::Eof:
            return got == 0 ? ReadStatus::Closed : ReadStatus::Broken;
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
    if (header.length > wire::MaxPayload(frame.type))
        return ReadStatus::TooLarge;
    frame.payload.resize(header.length);
    if (header.length == 0)
        return ReadStatus::Ok;
    switch (ReadFully(fd, frame.payload.data(), header.length, frameMs, frameMs, &deadline, &got)) {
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
    iovec vectors[8];
    std::size_t count = 0;
    vectors[count++] = {&header, sizeof(header)};
    for (const auto& part : parts) {
        if (part.empty())
            continue;
        if (count == std::size(vectors))
            return false;
        vectors[count++] = {const_cast<std::byte*>(part.data()), part.size()};
    }
    std::size_t index = 0;
    while (index < count) {
        msghdr message{};
        message.msg_iov = vectors + index;
        message.msg_iovlen = count - index;
        ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        auto sent = static_cast<std::size_t>(n);
        while (index < count && sent >= vectors[index].iov_len)
            sent -= vectors[index++].iov_len;
        if (index < count) {
            vectors[index].iov_base = static_cast<char*>(vectors[index].iov_base) + sent;
            vectors[index].iov_len -= sent;
        }
    }
    return true;
}

}  // namespace mirel
