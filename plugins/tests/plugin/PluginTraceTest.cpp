/*
 * Checks PluginTrace, which formats a wide printf-style message, converts it to the ANSI code page
 * and appends it with CRLF to the log in the log folder. Longer text is cut to 254 characters, and
 * nothing is written when the folder is missing.
 */
#include <string>

#include "PluginTestSupport.h"
#include "PluginTrace.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(PluginTraceTest, unit);

namespace {

using PluginTraceTest = PluginMachineTest;

TEST_F(PluginTraceTest, KeepsAtMost254CharactersAndTheNewline) {
    MakeLogFolder();
    PluginTrace(L"%s", std::wstring(300, L'a').c_str());
    PluginTrace(L"%s", std::wstring(254, L'b').c_str());
    EXPECT_EQ(Log(), std::string(254, 'a') + "\r\n" + std::string(254, 'b') + "\r\n");
}

TEST_F(PluginTraceTest, AppendsFormattedLinesInTheAnsiCodePage) {
    MakeLogFolder();
    PluginTrace(L"find the subkey&path %d", 3);
    PluginTrace(L"user %s", L"caf\u00e9");
    EXPECT_EQ(Log(), "find the subkey&path 3\r\nuser caf\xe9\r\n");
}

TEST_F(PluginTraceTest, WritesNothingWhenTheFolderIsMissing) {
    PluginTrace(L"nobody reads this");
    EXPECT_FALSE(std::filesystem::exists(LogFolder()));
}

}  // namespace
