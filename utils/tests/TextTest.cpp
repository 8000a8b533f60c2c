// Times and decimals in the user's locale, and the conversions of the texts sent to the service.

#include <gmock/gmock.h>

#include "TrayTestSupport.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(DoubleByteTextTest, unit);
PAVREL_SUITE_LABELS(TextTest, unit);

namespace {

using pavra_test::MachineWith;
using pavra_test::TrayTest;
using ::testing::HasSubstr;

// SetUserString writes under this per-user key, and the formatting functions take their locale and
// overrides from it.
const wchar_t s_szInternational[] = L"Control Panel\\International";

class TextTest : public TrayTest {};

struct TimeCase {
    int nSeconds;
    const wchar_t* szUnitedStates;  // ":" without a leading zero
    const wchar_t* szItalian;       // "." with a leading zero
};

// The results show hours and minutes of the span modulo one day, with the seconds dropped. So 59
// gives 0:00, 86400 wraps to 0:00, and 90000 (25 h) gives 1:00. Any negative span gives "N/A ".
TEST_F(TextTest, FormatsTimeSpansInTheUsersLocale) {
    // clang-format off
    const TimeCase cases[] = {
        {-1, L"N/A ", L"N/A "},
        {-3600, L"N/A ", L"N/A "},
        {0, L"0:00", L"00.00"},
        {59, L"0:00", L"00.00"},
        {3900, L"1:05", L"01.05"},
        {7200, L"2:00", L"02.00"},
        {86400, L"0:00", L"00.00"},
        {90000, L"1:00", L"01.00"},
        {86399, L"23:59", L"23.59"},
    };
    // clang-format on
    for (const TimeCase& c : cases)
        EXPECT_EQ(FormatTimeSpan(c.nSeconds), c.szUnitedStates) << c.nSeconds;
    // Only the Locale value changes, yet the separator and the leading zero both follow it.
    SetUserString(s_szInternational, L"Locale", L"00000410");
    for (const TimeCase& c : cases)
        EXPECT_EQ(FormatTimeSpan(c.nSeconds), c.szItalian) << c.nSeconds;
}

TEST_F(TextTest, TheUsersOwnTimeValuesOverrideTheLocale) {
    // iTLZero forces the leading zero in the default locale. sTime "h" replaces the separator, so
    // 3900 s = 1 h 5 min gives "01h05".
    SetUserString(s_szInternational, L"iTLZero", L"1");
    EXPECT_EQ(FormatTimeSpan(0), L"00:00");
    SetUserString(s_szInternational, L"sTime", L"h");
    EXPECT_EQ(FormatTimeSpan(3900), L"01h05");
}

TEST_F(TextTest, LocalizesEveryDecimalPoint) {
    std::wstring sText = L"1.5 of 12.25";
    // The default locale already uses '.', so the text stays the same.
    LocalizeDecimalPoint(sText);
    EXPECT_EQ(sText, L"1.5 of 12.25");
    SetUserString(s_szInternational, L"Locale", L"00000407");
    LocalizeDecimalPoint(sText);
    EXPECT_EQ(sText, L"1,5 of 12,25");
    // A separator of several characters replaces each point as a whole, so ".." becomes two copies
    // of it.
    SetUserString(s_szInternational, L"sDecimal", L" dec ");
    sText = L"..";
    LocalizeDecimalPoint(sText);
    EXPECT_EQ(sText, L" dec  dec ");
}

TEST_F(TextTest, ConvertsTextsBelow255CharactersAndRefusesLongerOnes) {
    std::wstring sWide(254, L'w');
    char szAnsi[300];
    std::memset(szAnsi, '#', sizeof(szAnsi));
    // 254 characters and the NUL fill exactly 255 bytes, and the call answers 0.
    EXPECT_EQ(WidetoMultiString(sWide.c_str(), szAnsi, 255), 0);
    EXPECT_EQ(std::string(szAnsi), std::string(254, 'w'));
    EXPECT_THAT(ReadLog(), ::testing::Not(HasSubstr("too long")));

    sWide += L'w';
    std::memset(szAnsi, '#', sizeof(szAnsi));
    // 255 characters are refused even with a 300-byte buffer: the call answers -1, writes nothing
    // (the first byte is still '#') and logs exactly one line.
    EXPECT_EQ(WidetoMultiString(sWide.c_str(), szAnsi, 300), -1);
    EXPECT_EQ(szAnsi[0], '#');
    EXPECT_EQ(ReadLog(), "the src string is too long.\r\n");

    ClearLog();
    std::string sAnsi(254, 'a');
    wchar_t szWide[300];
    std::wmemset(szWide, L'#', 300);
    // The log gives the target length, the source length and the length needed, which is 255 here:
    // 254 characters plus the NUL.
    EXPECT_EQ(MultitoWideString(sAnsi.c_str(), szWide, 255), 0);
    EXPECT_EQ(std::wstring(szWide), std::wstring(254, L'a'));
    EXPECT_EQ(ReadLog(),
              "MultitoWideString: deslen=255, srclen=254\r\n"
              "MultitoWideString: need desination len=255\r\n");

    ClearLog();
    sAnsi += 'a';
    std::wmemset(szWide, L'#', 300);
    EXPECT_EQ(MultitoWideString(sAnsi.c_str(), szWide, 300), -1);
    EXPECT_EQ(szWide[0], L'#');
    EXPECT_EQ(ReadLog(), "the src string is too long.\r\n");
}

TEST_F(TextTest, ATextThatDoesNotFitIsCutAndTerminatedWithinItsCapacity) {
    char szAnsi[8];
    std::memset(szAnsi, '#', sizeof(szAnsi));
    // With a capacity of 4, the result is three characters and the NUL. The call still answers 0,
    // and byte 4 is left as it was.
    EXPECT_EQ(WidetoMultiString(L"abcdefghij", szAnsi, 4), 0);
    EXPECT_STREQ(szAnsi, "abc");
    EXPECT_EQ(szAnsi[4], '#');

    wchar_t szWide[8];
    std::wmemset(szWide, L'#', 8);
    EXPECT_EQ(MultitoWideString("abcdefghij", szWide, 4), 0);
    EXPECT_STREQ(szWide, L"abc");
    EXPECT_EQ(szWide[4], L'#');
}

TEST_F(TextTest, UsesTheMachinesCodePage) {
    char szAnsi[16] = {};
    EXPECT_EQ(WidetoMultiString(L"caf\u00E9 \u20AC", szAnsi, 16), 0);
    // In this machine's code page é and the euro sign each become one byte, 0xE9 and 0x80.
    EXPECT_STREQ(szAnsi, "caf\xE9 \x80");
    wchar_t szWide[16] = {};
    EXPECT_EQ(MultitoWideString("\xE9t\xE9", szWide, 16), 0);
    EXPECT_STREQ(szWide, L"\u00E9t\u00E9");
}

// A double-byte code page: the cut never splits a character.
class DoubleByteTextTest : public TrayTest {
  protected:
    DoubleByteTextTest() : TrayTest(MachineWith(platform::WindowsVersion::Xp, 936)) {}
};

std::string Repeat(const std::string& sText, int nTimes) {
    std::string sOut;
    for (int i = 0; i < nTimes; ++i)
        sOut += sText;
    return sOut;
}

// Each case fills a 32-byte field, so 31 bytes are left for text. Sixteen two-byte characters are
// 32 bytes, so 15 fit. "a" plus 15 makes exactly 31. "ab" plus 14 makes 30, because a 15th
// character would need 2 bytes. The last case uses that spare byte for one single-byte "c": 2 + 28
// + 1 = 31.
TEST_F(DoubleByteTextTest, CutsBetweenCharacters) {
    const std::wstring sHan(16, L'\u4E2D');
    const std::string sHanAnsi = platform::WideToAnsi(L"\u4E2D");
    ASSERT_EQ(sHanAnsi.size(), 2u);
    struct {
        std::wstring sText;
        std::string sExpected;
    } cases[] = {
        {sHan, Repeat(sHanAnsi, 15)},                 // 32 bytes: the last character goes
        {L"a" + sHan, "a" + Repeat(sHanAnsi, 15)},    // 31 bytes fit exactly
        {L"ab" + sHan, "ab" + Repeat(sHanAnsi, 14)},  // a single byte of room is left empty
        {L"ab" + sHan.substr(0, 14) + L"c", "ab" + Repeat(sHanAnsi, 14) + "c"},
    };
    for (const auto& c : cases) {
        char szField[40];
        std::memset(szField, '#', sizeof(szField));
        EXPECT_EQ(WidetoMultiString(c.sText.c_str(), szField, 32), 0);
        EXPECT_EQ(std::string(szField), c.sExpected);
    }
}

TEST_F(DoubleByteTextTest, ConvertsDoubleByteTextBothWays) {
    const std::wstring sText = L"\u7535\u6E90\u65B9\u6848 1";  // four characters, a blank, a digit
    char szAnsi[64] = {};
    EXPECT_EQ(WidetoMultiString(sText.c_str(), szAnsi, 64), 0);
    // Four two-byte characters plus the blank and the digit give 4 × 2 + 2 = 10 bytes.
    EXPECT_EQ(std::strlen(szAnsi), 10u);
    wchar_t szWide[64] = {};
    EXPECT_EQ(MultitoWideString(szAnsi, szWide, 64), 0);
    EXPECT_EQ(std::wstring(szWide), sText);
    // Seven wide characters are needed: six and the NUL.
    EXPECT_THAT(ReadLog(), HasSubstr("MultitoWideString: deslen=64, srclen=10\r\n"
                                     "MultitoWideString: need desination len=7\r\n"));
    // 254 characters of two bytes each: converted, cut to the 127 that fit 255 bytes.
    std::wstring sLong(254, L'\u4E2D');
    char szField[255];
    // The 255-character limit counts characters, so all 254 are accepted. Their 508 bytes are then
    // cut to the 127 characters that fit with the NUL.
    EXPECT_EQ(WidetoMultiString(sLong.c_str(), szField, 255), 0);
    EXPECT_EQ(std::strlen(szField), 254u);
    EXPECT_EQ(platform::AnsiToWide(szField), std::wstring(127, L'\u4E2D'));
}

}  // namespace
