/*
 * Checks SidFromString and SidToString on well-formed SID text and on malformed SID text.
 */
#include "platform/sid.h"

#include <gtest/gtest.h>

#include "test_labels.h"

PAVREL_SUITE_LABELS(SidTest, unit);

namespace platform {
namespace {

TEST(SidTest, RoundTripsTheStringForm) {
    for (const wchar_t* text : {L"S-1-5-18", L"S-1-5-21-1004336348-1177238915-682003330-1003"}) {
        auto binary = SidFromString(text);
        ASSERT_TRUE(binary) << text;
        EXPECT_EQ(GetLengthSid(binary->data()), binary->size());
        EXPECT_EQ(SidToString(binary->data()), text);
    }
    // 12 bytes is an 8-byte header (revision, count, six-byte authority) plus 4 bytes for the one
    // subauthority 18.
    EXPECT_EQ(SidFromString(L"S-1-5-18")->size(), 12u);
}

TEST(SidTest, RefusesMalformedText) {
    // 4294967296 is 2^32, one past a 32-bit subauthority. The last text has 16 subauthorities, one
    // more than a SID holds.
    for (const wchar_t* text :
         {L"", L"S-1", L"S-2-5-18", L"S-1-5-", L"S-1-5-x", L"X-1-5-18", L"S-1-5-4294967296",
          L"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"}) {
        EXPECT_FALSE(SidFromString(text)) << text;
    }
}

}  // namespace
}  // namespace platform
