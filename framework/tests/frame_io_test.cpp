/*
 * Unit tests of WriteFrame and ReadFrame over a connected pair of local stream sockets, with no
 * host involved. Frames are written on one end with WriteFrame, or as raw bytes when a header must
 * be wrong, and read back on the other. ReadStatus tells a whole frame (Ok) from a header it
 * rejects (Malformed or TooLarge), an end between frames (Closed), an end inside a frame (Broken),
 * and a deadline that passed (TimedOut). The deadlines are given to ReadFrame in milliseconds: the
 * third argument bounds the whole frame and the fourth the wait for its first byte.
 */
#include "frame_io.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/unique_fd.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(FrameIo, unit);
PAVREL_SUITE_LABELS(FrameIoBadHeader, unit);

namespace mirel {
namespace {

using platform::UniqueFd;

// Two connected ends: what is written to one is read from the other, and closing one is seen as
// end of stream on the other.
struct SocketPair {
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        a.Reset(fds[0]);
        b.Reset(fds[1]);
    }
    UniqueFd a, b;
};

void SendRaw(int fd, const void* data, std::size_t size) {
    ASSERT_EQ(::send(fd, data, size, 0), static_cast<ssize_t>(size));
}

TEST(FrameIo, FrameArrivesWhole) {
    SocketPair pair;
    std::string payload = "hello";
    wire::ErrorHead head{7};
    // The payload is given as a list of pieces that must arrive joined in order, here the
    // ErrorHead and then the text.
    ASSERT_TRUE(WriteFrame(pair.a.Get(), wire::FrameType::Error,
                           {Bytes(head), Bytes(payload.data(), payload.size())}));
    Frame frame;
    ASSERT_EQ(ReadFrame(pair.b.Get(), frame), ReadStatus::Ok);
    EXPECT_EQ(frame.type, wire::FrameType::Error);
    ASSERT_EQ(frame.payload.size(), sizeof(head) + payload.size());
    EXPECT_EQ(std::memcmp(frame.payload.data() + sizeof(head), payload.data(), payload.size()), 0);
}

// The size bound depends on the frame type: an AssumeAccount payload may not exceed
// kMaxAccountName, and a Subscribe frame takes no payload, so even one byte is refused.
TEST(FrameIo, RefusesToWritePastTheTypesBound) {
    SocketPair pair;
    std::string big(wire::kMaxAccountName + 1, 'x');
    EXPECT_FALSE(
        WriteFrame(pair.a.Get(), wire::FrameType::AssumeAccount, {Bytes(big.data(), big.size())}));
    EXPECT_FALSE(WriteFrame(pair.a.Get(), wire::FrameType::Subscribe, {Bytes(big.data(), 1)}));
}

struct BadHeader {
    const char* what;
    wire::FrameHeader header;
    ReadStatus expected;
};

void PrintTo(const BadHeader& c, std::ostream* os) {
    *os << c.what;
}

class FrameIoBadHeader : public ::testing::TestWithParam<BadHeader> {};

// Only the header is sent, never any payload, so each status here must be decided from the header
// alone.
TEST_P(FrameIoBadHeader, IsRecognisedWithoutReadingThePayload) {
    SocketPair pair;
    SendRaw(pair.a.Get(), &GetParam().header, sizeof(wire::FrameHeader));
    Frame frame;
    EXPECT_EQ(ReadFrame(pair.b.Get(), frame), GetParam().expected) << GetParam().what;
}

constexpr auto kRequest = static_cast<std::uint16_t>(wire::FrameType::Request);

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameIoBadHeader,
    ::testing::Values(
        BadHeader{"magic", {0x12345678, wire::kVersion, kRequest, 0}, ReadStatus::Malformed},
        BadHeader{"version", {wire::kMagic, 2, kRequest, 0}, ReadStatus::Malformed},
        BadHeader{"type 0", {wire::kMagic, wire::kVersion, 0, 0}, ReadStatus::Malformed},
        BadHeader{"type 99", {wire::kMagic, wire::kVersion, 99, 0}, ReadStatus::Malformed},
        BadHeader{"oversized",
                  {wire::kMagic, wire::kVersion, kRequest, wire::kMaxPayload + 1},
                  ReadStatus::TooLarge},
        BadHeader{
            "4 GiB", {wire::kMagic, wire::kVersion, kRequest, 0xFFFFFFFF}, ReadStatus::TooLarge},
        BadHeader{"payload on an empty type",
                  {wire::kMagic, wire::kVersion,
                   static_cast<std::uint16_t>(wire::FrameType::Subscribe), 1},
                  ReadStatus::TooLarge}));

// Closing before any byte is Closed; 7 header bytes followed by a close is Broken.
TEST(FrameIo, EndsBetweenFramesAsClosedAndInsideAFrameAsBroken) {
    {
        SocketPair pair;
        pair.a.Reset();
        Frame frame;
        EXPECT_EQ(ReadFrame(pair.b.Get(), frame), ReadStatus::Closed);
    }
    {
        SocketPair pair;
        wire::FrameHeader header{wire::kMagic, wire::kVersion, kRequest, 10};
        SendRaw(pair.a.Get(), &header, 7);
        pair.a.Reset();
        Frame frame;
        EXPECT_EQ(ReadFrame(pair.b.Get(), frame), ReadStatus::Broken);
    }
}

// The header is complete and announces 10 payload bytes that never come; the 20 ms deadline ends
// the read.
TEST(FrameIo, AFrameBegunButNeverFinishedTimesOut) {
    SocketPair pair;
    wire::FrameHeader header{wire::kMagic, wire::kVersion, kRequest, 10};
    SendRaw(pair.a.Get(), &header, sizeof(header));
    Frame frame;
    EXPECT_EQ(ReadFrame(pair.b.Get(), frame, 20), ReadStatus::TimedOut);
}

// Each byte comes 30 ms after the last, well within 100 ms, but the header's bytes together take
// far longer, so the deadline must cover the whole frame rather than each wait.
TEST(FrameIo, AFrameSentAByteAtATimeMustStillEndInTime) {
    SocketPair pair;
    wire::FrameHeader header{wire::kMagic, wire::kVersion, kRequest, 10};
    std::thread trickle([&] {
        const auto* bytes = reinterpret_cast<const std::byte*>(&header);
        for (std::size_t i = 0; i < sizeof(header); ++i) {
            SendRaw(pair.a.Get(), bytes + i, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    Frame frame;
    EXPECT_EQ(ReadFrame(pair.b.Get(), frame, 100), ReadStatus::TimedOut);
    trickle.join();
}

// Nothing is sent: the 20 ms first-byte deadline ends the read long before the 1000 ms frame
// deadline would.
TEST(FrameIo, TheFirstByteMayHaveADeadlineOfItsOwn) {
    SocketPair pair;
    Frame frame;
    EXPECT_EQ(ReadFrame(pair.b.Get(), frame, 1000, 20), ReadStatus::TimedOut);
}

}  // namespace
}  // namespace mirel
