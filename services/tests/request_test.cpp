/*
 * Tests ParseRequest on board images built by BoardWith, each a header with command 3, value 4 and
 * a chosen byte count, followed by UTF-16 units at the payload offset. Each case says whether
 * parsing succeeds and which payload results, and every refusal must give a reason.
 */
#include "request.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>

#include "test_labels.h"

PAVREL_SUITE_LABELS(ParseRequestTest, unit);

namespace schemesvc {
namespace {

using BoardBytes = std::array<std::byte, kBoardSize>;

BoardBytes BoardWith(std::uint32_t payloadBytes, const std::u16string& units) {
    BoardBytes board{};
    const BoardHeader header{3, 4, payloadBytes};
    std::memcpy(board.data(), &header, sizeof(header));
    // The units take 2 bytes each and the rest of the value-initialised board stays zero, so a
    // payload without its own terminator is still followed by a zero unit unless the units reach
    // the board's end.
    std::memcpy(board.data() + kPayloadOffset, units.data(), units.size() * 2);
    return board;
}

struct ParseCase {
    const char* name;
    std::uint32_t payloadBytes;
    std::u16string units;  // written at offset 12, terminator included when there is one
    bool parses;
    std::wstring payload;
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

class ParseRequestTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseRequestTest, ReadsThePayloadUpToItsTerminator) {
    const ParseCase& c = GetParam();
    std::string why;
    // why is shown only when the outcome differs from the case's expectation.
    auto request = ParseRequest(BoardWith(c.payloadBytes, c.units), &why);
    ASSERT_EQ(request.has_value(), c.parses) << why;
    if (request) {
        EXPECT_EQ(request->command, 3u);
        EXPECT_EQ(request->value, 4u);
        EXPECT_EQ(request->payload, c.payload);
    } else {
        EXPECT_FALSE(why.empty());
    }
}

const std::u16string kFullBoard(505, u'A');

// CountPastTheBoard claims 1014 bytes, 2 more than the 1012 that fit after the header, and is
// refused even though its text is terminated. NoTerminator's 506 units take the place where
// FillsTheBoard has its terminator, so no zero unit is left on the board.
INSTANTIATE_TEST_SUITE_P(
    Payloads, ParseRequestTest,
    ::testing::Values(ParseCase{"Folder", 18, std::u16string(u"C:\\cfg\0", 7), true, L"C:\\cfg"},
                      ParseCase{"Empty", 2, std::u16string(1, u'\0'), true, L""},
                      // 505 characters and the terminator fill the board to its last byte.
                      ParseCase{"FillsTheBoard", 1012, kFullBoard + u'\0', true,
                                std::wstring(505, L'A')},
                      ParseCase{"CountPastTheBoard", 1014, std::u16string(u"x\0", 2), false, L""},
                      ParseCase{"HugeCount", 0xFFFFFFFFu, std::u16string(u"x\0", 2), false, L""},
                      ParseCase{"NoTerminator", 1012, std::u16string(506, u'A'), false, L""}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace schemesvc
