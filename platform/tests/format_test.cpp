/*
 * Checks the wide formatting functions against Windows runtime rules, UTF-16 and UTF-8 round
 * trips, case-insensitive comparison including non-ASCII letters, and GUID text in its braced and
 * bare forms.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include "platform/guid.h"
#include "platform/text.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(FormatTest, unit);
PAVREL_SUITE_LABELS(GuidTest, unit);
PAVREL_SUITE_LABELS(TextTest, unit);

namespace platform {
namespace {

TEST(FormatTest, WideStringConversionsFollowTheWindowsRuntime) {
    EXPECT_EQ(FormatToString(L"%s\\%s", L"Software", L"Tavrin"), L"Software\\Tavrin");
    // In a wide format %S takes narrow text, as on Windows, while %hs is always narrow and %ls
    // always wide.
    EXPECT_EQ(FormatToString(L"%S|%hs|%ls", "narrow", "half", L"wide"), L"narrow|half|wide");
    EXPECT_EQ(FormatToString(L"[%5s][%-5s][%.2s]", L"ab", L"ab", L"abcdef"), L"[   ab][ab   ][ab]");
    // In the same way, %c takes a wide character and %C a narrow one.
    EXPECT_EQ(FormatToString(L"%c%C", L'\u20AC', 'x'), L"\u20ACx");
    EXPECT_EQ(FormatToString(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)");
}

TEST(FormatTest, IntegersUseWindowsWidths) {
    // %ld is Windows' 32-bit long: a negative int passed for it prints as negative.
    EXPECT_EQ(FormatToString(L"%ld %lu %d", -5, 7u, 42), L"-5 7 42");
    EXPECT_EQ(FormatToString(L"0x%x %08X %I64d", 0x80004005u, 0xABu, 1LL << 40),
              L"0x80004005 000000AB 1099511627776");
    EXPECT_EQ(FormatToString(L"%%%d%%", 100), L"%100%");
    // 2.25 is exact in binary, so the tie rounds to the even digit and prints 2.2.
    EXPECT_EQ(FormatToString(L"%.1f", 2.25), L"2.2");
}

TEST(FormatTest, CutsAtCapacityAndSaysSo) {
    wchar_t buffer[6];
    EXPECT_EQ(FormatW(buffer, 6, L"%s", L"abc"), 3);
    EXPECT_STREQ(buffer, L"abc");
    // "Scheme12" needs 9 slots with its terminator; the 6 available hold "Schem" and the
    // terminator, and -1 reports the cut.
    EXPECT_EQ(FormatW(buffer, 6, L"Scheme%d", 12), -1);
    EXPECT_STREQ(buffer, L"Schem");
    // With no room at all the result is also -1.
    EXPECT_EQ(FormatW(buffer, 0, L"x"), -1);
}

TEST(FormatTest, PercentNWritesNothing) {
    int target = 7;
    // %n consumes its pointer argument but stores nothing through it.
    EXPECT_EQ(FormatToString(L"a%nb", &target), L"ab");
    EXPECT_EQ(target, 7);
}

TEST(TextTest, Utf16CountsSurrogatePairs) {
    // U+1F600 takes two UTF-16 units, so "a" followed by it is 3.
    EXPECT_EQ(ToUtf16(L"a\U0001F600").size(), 3u);
    EXPECT_EQ(FromUtf16(ToUtf16(L"x\U0001F600\u00E9")), L"x\U0001F600\u00E9");
    EXPECT_EQ(FromUtf8(ToUtf8(L"\u00C4\u4E2D\U0001F600")), L"\u00C4\u4E2D\U0001F600");
}

TEST(TextTest, CaseFoldingCoversNonAsciiNames) {
    EXPECT_TRUE(EqualsNoCase(L"Program Files", L"PROGRAM files"));
    EXPECT_TRUE(EqualsNoCase(L"\u00E4rger", L"\u00C4RGER"));
    EXPECT_FALSE(EqualsNoCase(L"abc", L"abd"));
    EXPECT_LT(CompareNoCase(L"apple", L"Banana"), 0);
    EXPECT_EQ(wcsicmp(L".default", L".DEFAULT"), 0);
}

TEST(GuidTest, RoundTripsBothForms) {
    GUID g{};
    ASSERT_TRUE(GuidFromString(L"{381b4222-f694-41f0-9685-ff5bb260df2e}", &g));
    EXPECT_EQ(g.Data1, 0x381B4222u);
    EXPECT_EQ(g.Data4[7], 0x2E);
    EXPECT_EQ(GuidToString(g), L"{381B4222-F694-41F0-9685-FF5BB260DF2E}");
    EXPECT_EQ(GuidToString(g, false), L"381B4222-F694-41F0-9685-FF5BB260DF2E");
    GUID h{};
    ASSERT_TRUE(GuidFromString(L"381B4222-F694-41F0-9685-FF5BB260DF2E", &h));
    EXPECT_EQ(g, h);
    for (const wchar_t* bad :
         {L"", L"{381B4222-F694-41F0-9685-FF5BB260DF2}", L"381B4222-F694-41F0-9685-FF5BB260DF2G",
          L"{381B4222F69441F09685FF5BB260DF2E}"}) {
        // Refused: empty text, one digit short, a non-hex digit, and no dashes.
        EXPECT_FALSE(GuidFromString(bad, &h)) << bad;
    }
    wchar_t text[39];
    // The braced form is 38 characters, so with the terminator it needs 39; given only 38, the
    // call returns 0.
    EXPECT_EQ(StringFromGUID2(g, text, 39), 39);
    EXPECT_EQ(StringFromGUID2(g, text, 38), 0);
}

}  // namespace
}  // namespace platform
