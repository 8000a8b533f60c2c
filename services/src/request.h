// The requests the service reads from its request board and the answers it writes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "board.h"

namespace schemesvc {

inline constexpr std::uint32_t kDeviceStateChange = 2;
inline constexpr std::uint32_t kApplyScheme = 3;

// Answer codes: 1 says the command was carried out and `value` is its result; any other code is
// a failure notice, whose `value` here tells why (an HRESULT).
inline constexpr std::uint32_t kDone = 1;
inline constexpr std::uint32_t kFailureNotice = 0;

struct Request {
    std::uint32_t command = 0;
    std::uint32_t value = 0;
    std::wstring payload;
    // The client's tag for this request, 0 when it sent none; the answer carries it back in the
    // header's third word, so that a client never takes a late answer for the one it waits for.
    std::uint32_t tag = 0;
};

struct Answer {
    std::uint32_t code = kFailureNotice;
    std::uint32_t value = 0;
};

// The request on a whole request board: the header, the UTF-16 payload up to its terminator, and
// the four bytes of the tag right after the terminator (when the board has room for them). None,
// with the reason, when the header's byte count reaches past the board or the payload has no
// terminator within the board.
std::optional<Request> ParseRequest(std::span<const std::byte, kBoardSize> board, std::string* why);

}  // namespace schemesvc
