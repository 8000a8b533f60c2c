/*
 * Decodes a copied request board into a Request. The header is taken out with memcpy. The payload
 * is scanned as UTF-16 units from the payload offset up to the first zero unit. The tag is read
 * from the four bytes right after that terminator.
 */
#include "request.h"

#include <cstring>

#include "platform/text.h"

namespace schemesvc {

std::optional<Request> ParseRequest(std::span<const std::byte, kBoardSize> board,
                                    std::string* why) {
    BoardHeader header;
    std::memcpy(&header, board.data(), sizeof(header));
    // With 1024 bytes and a 12-byte header, any count above 1012 is refused; past this check the
    // count is not used, and the terminator decides where the payload ends.
    if (header.payloadBytes > kBoardSize - kPayloadOffset) {
        *why =
            "payload of " + std::to_string(header.payloadBytes) + " bytes reaches past the board";
        return std::nullopt;
    }
    std::u16string text;
    for (std::size_t at = kPayloadOffset; at + 2 <= kBoardSize; at += 2) {
        char16_t unit;
        std::memcpy(&unit, board.data() + at, sizeof(unit));
        if (unit == u'\0') {
            Request request{header.code, header.value, platform::FromUtf16(text)};
            // A terminator at 1018 leaves bytes 1020 to 1023 for the tag; one at 1020 or 1022
            // leaves the tag at 0.
            if (at + 2 + sizeof(request.tag) <= kBoardSize)
                std::memcpy(&request.tag, board.data() + at + 2, sizeof(request.tag));
            return request;
        }
        text.push_back(unit);
    }
    *why = "payload has no terminator within the board";
    return std::nullopt;
}

}  // namespace schemesvc
