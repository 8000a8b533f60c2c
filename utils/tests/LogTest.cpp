// The tray application's debug logs.

#include <gmock/gmock.h>

#include "TrayTestSupport.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(LogTest, unit);

namespace {

using pavra_test::TrayTest;
using ::testing::HasSubstr;

class LogTest : public TrayTest {};

TEST_F(LogTest, AppendsOneSingleByteLinePerCall) {
    // Text is formatted from wide arguments and written one byte per character, so ü becomes the
    // single byte 0xFC. Each call adds CRLF.
    WriteDebugLog(L"schemeID=%d, szName=%s", 3, L"B\u00FCro");
    WriteDebugLog(L"Number = %d", 2);
    EXPECT_EQ(ReadLog(), "schemeID=3, szName=B\xFCro\r\nNumber = 2\r\n");
    EXPECT_EQ(ReadLog("pavra2.log"), "");
}

TEST_F(LogTest, TheSecondLogHasItsOwnFile) {
    WriteDebugLog2(L"ID=%d,name=%s,desc=%s", 0, L"Class", L"Class");
    EXPECT_EQ(ReadLog("pavra2.log"), "ID=0,name=Class,desc=Class\r\n");
    EXPECT_EQ(ReadLog(), "");
}

// A line keeps at most 1022 characters before its CRLF; from 1023 on, the rest is dropped.
TEST_F(LogTest, ALineLongerThanItsBufferIsCutBeforeItsNewline) {
    // clang-format off
    struct {
        std::size_t nLength;
        std::size_t nKept;
    } cases[] = {
        {1022, 1022},
        {1023, 1022},
        {5000, 1022},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The log is appended to, so it is cleared before each case.
        ClearLog();
        std::wstring sText(c.nLength, L'x');
        WriteDebugLog(L"%s", sText.c_str());
        EXPECT_EQ(ReadLog(), std::string(c.nKept, 'x') + "\r\n") << c.nLength;
    }
}

TEST_F(LogTest, NothingIsWrittenWithoutTheFolder) {
    std::filesystem::remove_all(LogFolder());
    WriteDebugLog(L"lost");
    WriteDebugLog2(L"lost");
    // Neither log recreates the removed folder, so writes are simply lost.
    EXPECT_FALSE(std::filesystem::exists(LogFolder()));
}

}  // namespace
