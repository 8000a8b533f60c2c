/*
 * Checks how text converts between wide characters and code pages: the ANSI and OEM code pages
 * come from the machine options a TempMachine is built with, and the conversion calls are tested
 * for default characters, size queries, cut buffers, invalid input and bad arguments. ToBytes and
 * ToWide wrap the usual two calls, first asking for the size and then filling a buffer of that
 * size. WithCodePage builds the options for a machine with a chosen code page. Tests that pass
 * CP_ACP or call AnsiToWide and WideToAnsi need a TempMachine alive while they run.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(CodePageTest, unit);

namespace platform {
namespace {

// "电源管理方案" ("power scheme") and its bytes in code page 936.
const wchar_t kChinese[] = L"\u7535\u6e90\u7ba1\u7406\u65b9\u6848";
const char kChineseGbk[] = "\xb5\xe7\xd4\xb4\xb9\xdc\xc0\xed\xb7\xbd\xb0\xb8";

// Options that differ from the defaults only in the code page.
MachineOptions WithCodePage(unsigned codePage) {
    MachineOptions options;
    options.codePage = codePage;
    return options;
}

// Calls once with no buffer to get the byte count, then fills a string of that size; because the
// length is given, no terminator is counted or written. Empty input or a failed size query leaves
// needed at 0 and returns an empty string.
std::string ToBytes(UINT codePage, const std::wstring& text, BOOL* usedDefault = nullptr) {
    int needed = WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, usedDefault);
    std::string out(static_cast<std::size_t>(needed), '\0');
    if (needed > 0) {
        EXPECT_EQ(WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()),
                                      out.data(), needed, nullptr, usedDefault),
                  needed);
    }
    return out;
}

// Same two-call pattern in the other direction; flags are passed to both calls so a size query and
// the fill treat invalid bytes alike.
std::wstring ToWide(UINT codePage, const std::string& bytes, DWORD flags = 0) {
    int needed = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()),
                                     nullptr, 0);
    std::wstring out(static_cast<std::size_t>(needed), L'\0');
    if (needed > 0) {
        EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()),
                                      out.data(), needed),
                  needed);
    }
    return out;
}

// The braces end the default machine (1252 and 437) before the 936 one is made, so the last checks
// see only the second machine's setting.
TEST(CodePageTest, AnsiCodePageIsTheMachineSetting) {
    {
        testing::TempMachine machine;
        EXPECT_EQ(GetACP(), 1252u);
        EXPECT_EQ(GetOEMCP(), 437u);
    }
    testing::TempMachine machine(WithCodePage(936));
    EXPECT_EQ(GetACP(), 936u);
    EXPECT_EQ(GetOEMCP(), 936u);
    EXPECT_EQ(AnsiToWide(kChineseGbk), kChinese);
}

TEST(CodePageTest, EuroIsByte80In1252BothWays) {
    testing::TempMachine machine;
    char bytes[4] = {};
    BOOL used = TRUE;
    // With length -1 the terminator is converted and counted: one byte for the euro plus one gives
    // 2. used starts TRUE so the FALSE result shows it was written.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u20ac", -1, bytes, 4, nullptr, &used), 2);
    EXPECT_EQ(std::string(bytes), "\x80");
    EXPECT_FALSE(used);
    wchar_t wide[4] = {};
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "\x80", -1, wide, 4), 2);
    EXPECT_EQ(std::wstring(wide), L"\u20ac");
}

// Only the explicit page 1252 is used, so no machine setting is needed; each byte maps to the wide
// character of the same value and back.
TEST(CodePageTest, BytesThat1252LeavesUndefinedSurviveARoundTrip) {
    const std::string undefined = "\x81\x8d\x8f\x90\x9d";
    EXPECT_EQ(ToWide(1252, undefined), L"\u0081\u008d\u008f\u0090\u009d");
    EXPECT_EQ(ToBytes(1252, ToWide(1252, undefined)), undefined);
}

TEST(CodePageTest, ChineseTextConvertsBothWaysIn936) {
    testing::TempMachine machine(WithCodePage(936));
    std::wstring text = std::wstring(kChinese) + L" ok \u20ac";
    std::string bytes = std::string(kChineseGbk) + " ok \x80";
    // Under a 936 machine CP_ACP and 936 must give identical results; the euro maps to byte 0x80
    // here as well.
    for (UINT codePage : {CP_ACP, 936u}) {
        EXPECT_EQ(ToBytes(codePage, text), bytes);
        EXPECT_EQ(ToWide(codePage, bytes), text);
    }
    EXPECT_EQ(WideToAnsi(text), bytes);
}

// Each case converts a terminated string: a null default gives '?', a given default may be one or
// two bytes, and used reports whether any substitution happened.
TEST(CodePageTest, MissingCharactersBecomeTheDefaultCharacter) {
    struct Case {
        UINT codePage;
        const wchar_t* text;
        const char* defaultChar;
        const char* bytes;
        BOOL used;
    } cases[] = {
        {1252, L"a\u03a9b", nullptr, "a?b", TRUE},  // Greek omega
        {1252, L"a\u03a9b", "#", "a#b", TRUE},
        {1252, L"caf\u00e9", nullptr, "caf\xe9", FALSE},
        {936, L"\u0e01\u7535", nullptr, "?\xb5\xe7", TRUE},  // a Thai letter
        {936, L"\u0e01", "\xb5\xe7", "\xb5\xe7", TRUE},      // a double-byte default
        {1252, L"\xd800x", nullptr, "?x", TRUE},             // a lone surrogate
    };
    for (const auto& c : cases) {
        char out[16] = {};
        // Starting at -1 shows that used was written in every case.
        BOOL used = -1;
        int n =
            WideCharToMultiByte(c.codePage, 0, c.text, -1, out, sizeof out, c.defaultChar, &used);
        // The count includes the terminator, e.g. "a?b" gives 3 + 1 = 4.
        EXPECT_EQ(n, static_cast<int>(std::string(c.bytes).size()) + 1) << c.bytes;
        EXPECT_EQ(std::string(out), c.bytes);
        EXPECT_EQ(used, c.used) << c.bytes;
    }
}

// With -1 the terminator is counted: six characters plus one gives 7, and 12 bytes plus one gives
// 13. In UTF-8 each of these six characters takes three bytes, so 6 * 3 + 1 = 19.
TEST(CodePageTest, SizeQueriesCountTheTerminatorOnlyWithMinusOne) {
    EXPECT_EQ(MultiByteToWideChar(936, 0, kChineseGbk, -1, nullptr, 0), 7);
    EXPECT_EQ(MultiByteToWideChar(936, 0, kChineseGbk, 12, nullptr, 0), 6);
    EXPECT_EQ(WideCharToMultiByte(936, 0, kChinese, -1, nullptr, 0, nullptr, nullptr), 13);
    EXPECT_EQ(WideCharToMultiByte(936, 0, kChinese, 6, nullptr, 0, nullptr, nullptr), 12);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kChinese, -1, nullptr, 0, nullptr, nullptr), 19);
}

// Every size from 1 to 12 is short of the 13 needed, so each call fails; only whole two-byte
// characters are stored, e.g. size 5 stores 4 bytes and out[4] keeps its '*'.
TEST(CodePageTest, ADoubleByteTextCutAtTheBufferNeverSplitsACharacter) {
    for (int size = 1; size <= 12; ++size) {
        char out[16];
        std::fill(std::begin(out), std::end(out), '*');
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(936, 0, kChinese, -1, out, size, nullptr, nullptr), 0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        std::size_t whole = static_cast<std::size_t>(size / 2 * 2);
        EXPECT_EQ(std::string(out, whole), std::string(kChineseGbk, whole)) << size;
        EXPECT_EQ(out[whole], '*') << "a half character was stored with size " << size;
    }
    // Three wide characters fit of the 7 needed; the call fails but the first three are written.
    wchar_t wide[3];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(936, 0, kChineseGbk, -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::wstring(wide, 3), std::wstring(kChinese, 3));
}

TEST(CodePageTest, InvalidInputBecomesReplacementCharacters) {
    // "\xff" and "a" are split into two literals so the hex escape cannot take in the a.
    struct Case {
        UINT codePage;
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {936, "\xb5", L"\ufffd"},        // a lead byte at the end
        {936, "\xb5\x0a", L"\ufffd\n"},  // a lead byte before a line end
        {936,
         "\xff"
         "a",
         L"\ufffd"
         L"a"},                                            // a byte that is no character
        {CP_UTF8, "\xc3(", L"\ufffd("},                    // a cut sequence
        {CP_UTF8, "\xc0\xaf", L"\ufffd\ufffd"},            // an overlong form
        {CP_UTF8, "\xed\xa0\x80", L"\ufffd\ufffd\ufffd"},  // an encoded surrogate
        {CP_UTF8, "\xe2\x82\xac", L"\u20ac"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToWide(c.codePage, c.bytes), c.text);
        // Only cases whose expected text has no U+FFFD count as valid; with MB_ERR_INVALID_CHARS
        // the others must fail with ERROR_NO_UNICODE_TRANSLATION instead of being replaced.
        bool valid = c.text.find(L'\ufffd') == std::wstring::npos;
        wchar_t out[8];
        SetLastError(0);
        int n = MultiByteToWideChar(c.codePage, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                    static_cast<int>(c.bytes.size()), out, 8);
        EXPECT_EQ(n != 0, valid);
        if (!valid) {
            EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        }
    }
}

TEST(CodePageTest, RefusesBadArguments) {
    char bytes[8];
    wchar_t wide[8];
    BOOL used = FALSE;
    // Every call runs while the array is built, before the loop checks that each returned 0.
    struct Case {
        const char* what;
        int result;
    } cases[] = {
        {"null source", MultiByteToWideChar(1252, 0, nullptr, -1, wide, 8)},
        {"empty source", MultiByteToWideChar(1252, 0, "a", 0, wide, 8)},
        {"unknown code page", MultiByteToWideChar(12345, 0, "a", -1, wide, 8)},
        {"null target", MultiByteToWideChar(1252, 0, "a", -1, nullptr, 8)},
        {"default for UTF-8", WideCharToMultiByte(CP_UTF8, 0, L"a", -1, bytes, 8, nullptr, &used)},
        {"unknown wide page", WideCharToMultiByte(12345, 0, L"a", -1, bytes, 8, nullptr, nullptr)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, 0) << c.what;
    }
    // Cleared first so the error checked comes from this call alone.
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, nullptr, -1, bytes, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace platform
