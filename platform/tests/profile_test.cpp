/*
 * Tests the private profile functions on INI files of a temporary machine, whose C: drive maps to
 * a host folder. It checks how values, section lists and key lists are read, cut to the buffer and
 * parsed as integers. It checks how writes edit a file in place, keeping untouched lines, the
 * file's UTF-16 byte order or the machine's ANSI code page. Writers share a lock file beside each
 * INI, and a ProfileWriteGroup holds a thread's writes per file until Commit, while other threads
 * keep seeing the old file. The last tests fork a separate writer program, kill it at random
 * moments and check that each file stays whole and never goes back, and that concurrent writers
 * lose no update.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "file_test_util.h"
#include "platform/text.h"
#include "profile_store.h"
#include "temp_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(ProfileCodePageTest, unit);
PAVREL_SUITE_LABELS(ProfileConcurrencyTest, process, slow, threads);
PAVREL_SUITE_LABELS(ProfileCrashTest, process, slow, threads);
PAVREL_SUITE_LABELS(ProfileTest, unit);

namespace platform {
namespace {

using testing::Listing;
using testing::ReadBytes;
using testing::WriteBytes;

// What GetPrivateProfileStringW stored, with the embedded NULs of a list.
struct Returned {
    // The count the call returned, without the terminating NUL of a value or the last NUL of a
    // list.
    DWORD result;
    std::wstring text;
};

// Calls GetPrivateProfileStringW on a buffer filled with '*' and keeps exactly the size characters
// it was given, so both embedded NULs and unwritten filler are visible; comparing through
// text.c_str() looks only up to the first NUL.
Returned GetString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                   DWORD size, const wchar_t* file) {
    std::vector<wchar_t> buffer(size + 1, L'*');
    DWORD result = GetPrivateProfileStringW(section, key, defaultValue, buffer.data(), size, file);
    return {result, std::wstring(buffer.data(), size)};
}

// A list as GetPrivateProfileStringW stores it, padded to the buffer size with what follows.
std::wstring Stored(std::wstring_view text, DWORD size) {
    std::wstring out(text);
    out.resize(size, L'*');
    return out;
}

// The Windows path the functions see; Host() is where the same file lies on the host.
constexpr wchar_t kFile[] = L"C:\\Cfg\\test.ini";

class ProfileTest : public ::testing::Test {
  protected:
    // Creates the Cfg folder first, since a write into a missing folder fails with
    // ERROR_PATH_NOT_FOUND rather than creating it.
    void SetUp() override { std::filesystem::create_directories(Host().parent_path()); }
    std::filesystem::path Host() const { return m_machine.Drive("Cfg/test.ini"); }
    // Replaces the file's bytes directly, without the profile functions or their lock.
    void Given(const std::string& bytes) { WriteBytes(Host(), bytes); }

    testing::TempMachine m_machine;
};

// Two sections differ only in case, so lookups must take the first; a line without '=', a
// half-quoted value and a bracketed name with spaces are the edge cases.
const char kSample[] =
    "; a comment line\r\n"
    "[Main]\r\n"
    "  Name  =  Pavrel  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "\r\n"
    "[ Spaced Section ]\r\n"
    "Key = v=w\r\n"
    "[main]\r\n"
    "Name=second\r\n";

TEST_F(ProfileTest, ReadsValuesAsWindowsDoes) {
    Given(kSample);
    // Names and values are trimmed, one pair of matching quotes is removed while a lone quote
    // stays, a present key with nothing after '=' or with no '=' at all gives an empty value
    // rather than the default, and the default itself loses its trailing spaces. A null default
    // reads as empty. The second [main] is never consulted, so Name stays Pavrel.
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* defaultValue;
        const wchar_t* value;
    } cases[] = {
        {L"Main", L"Name", nullptr, L"Pavrel"},
        {L"MAIN", L"nAME", nullptr, L"Pavrel"},  // names match without regard to case
        {L" Main ", L" Name ", nullptr, L"Pavrel"},
        {L"Main", L"Quoted", nullptr, L"  spaced  "},
        {L"Main", L"Single", nullptr, L"x"},
        {L"Main", L"Half", nullptr, L"\"open"},
        {L"Main", L"Empty", L"default", L""},
        {L"Main", L"NoEquals", L"default", L""},
        {L"Main", L"Missing", L"default  ", L"default"},
        {L"Main", L"Missing", nullptr, L""},
        {L"Missing", L"Name", L"d", L"d"},
        {L"Spaced Section", L"key", nullptr, L"v=w"},
        {L"", L"Name", L"d", L"d"},
    };
    for (const auto& c : cases) {
        auto got = GetString(c.section, c.key, c.defaultValue, 64, kFile);
        std::wstring value(c.value);
        // The count equals the value's length, without the terminator.
        EXPECT_EQ(got.result, value.size()) << c.section << "/" << c.key;
        EXPECT_EQ(got.text.c_str(), value) << c.section << "/" << c.key;
    }
    // A missing file gives the default and sets ERROR_FILE_NOT_FOUND.
    auto missing = GetString(L"Main", L"Name", L"none", 64, L"C:\\Cfg\\missing.ini");
    EXPECT_EQ(missing.text.c_str(), std::wstring(L"none"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(ProfileTest, ListsSectionsAndKeysAndCutsThemAsWindowsDoes) {
    Given(kSample);
    // Every section header is listed, including two that differ only in case: 26 characters with
    // the closing double NUL.
    const std::wstring sections(L"Main\0Spaced Section\0main\0\0", 26);
    // Keys of the first matching section only, without the second [main]'s Name: 4+1, 6+1, 6+1,
    // 4+1, 5+1 and 8+1 make 39, and the final NUL gives 40.
    const std::wstring keys(L"Name\0Quoted\0Single\0Half\0Empty\0NoEquals\0\0", 40);
    // When a list does not fit, its last name is cut, it still ends in two NULs and the count is
    // size minus 2: size 25 keeps "mai" and answers 23, size 8 keeps "S" and answers 6. Size 26
    // fits exactly and answers 25. Sizes 2 and 1 store only NULs and answer 0, and a missing
    // section stores an empty list, ignoring the default.
    struct Case {
        const wchar_t* section;
        DWORD size;
        DWORD result;
        std::wstring stored;
    } cases[] = {
        {nullptr, 64, 25, Stored(sections, 64)},
        {nullptr, 26, 25, sections},
        {nullptr, 25, 23, std::wstring(L"Main\0Spaced Section\0mai\0\0", 25)},
        {nullptr, 8, 6, std::wstring(L"Main\0S\0\0", 8)},
        {nullptr, 2, 0, std::wstring(L"\0\0", 2)},
        {nullptr, 1, 0, std::wstring(L"\0", 1)},
        {L"main", 64, 39, Stored(keys, 64)},
        {L"main", 10, 8, std::wstring(L"Name\0Quo\0\0", 10)},
        {L"nothing", 8, 0, Stored(std::wstring(L"\0\0", 2), 8)},
    };
    for (const auto& c : cases) {
        // A null key asks for the section's key list; with a null section as well, for the section
        // list.
        auto got = GetString(c.section, nullptr, L"ignored", c.size, kFile);
        EXPECT_EQ(got.result, c.result) << (c.section ? c.section : L"(sections)") << c.size;
        EXPECT_EQ(got.text, c.stored) << (c.section ? c.section : L"(sections)") << c.size;
    }
}

TEST_F(ProfileTest, CutsAValueThatDoesNotFit) {
    Given(kSample);
    // clang-format off
    struct Case {
        DWORD size;
        DWORD result;
        const wchar_t* text;
    } cases[] = {
        {7, 6, L"Pavrel"},
        {6, 5, L"Pavre"},
        {2, 1, L"P"},
        {1, 0, L""},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A cut value keeps size minus 1 characters and a terminator and answers that count: size
        // 6 gives "Pavre" and 5, size 1 an empty string and 0, while size 7 just fits Pavrel.
        auto got = GetString(L"Main", L"Name", nullptr, c.size, kFile);
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(got.text.c_str(), std::wstring(c.text));
    }
    wchar_t untouched = L'*';
    // A zero-size buffer is never written and the call answers 0.
    EXPECT_EQ(GetPrivateProfileStringW(L"Main", L"Name", nullptr, &untouched, 0, kFile), 0u);
    EXPECT_EQ(untouched, L'*');
}

TEST_F(ProfileTest, ParsesIntegersAsWindowsDoes) {
    // Leading blanks and quotes go, a sign and a 0x or 0X prefix are taken, digits stop at the
    // first other character and leading zeros stay decimal; "0xZZ" and "0x" read as 0. Values wrap
    // at 32 bits, so 4294967297, 2^32 plus 1, gives 1. Only text with no number at its start, even
    // "- 5" with a blank after the sign, gives the default.
    struct Case {
        const wchar_t* text;
        UINT value;
    } cases[] = {
        {L"42", 42},
        {L"  42", 42},
        {L"-5", static_cast<UINT>(-5)},
        {L"+8", 8},
        {L"0x1F", 31},
        {L"0X10", 16},
        {L"-0x10", static_cast<UINT>(-16)},
        {L"12abc", 12},
        {L"007", 7},
        {L"0xZZ", 0},
        {L"0x", 0},
        {L"4294967297", 1},  // wraps at 32 bits
        {L"\"9\"", 9},       // the quotes go first
        {L"abc", 77},        // no digits: the default
        {L"", 77},
        {L"- 5", 77},
    };
    for (const auto& c : cases) {
        // Each case rewrites the same key; the read spells both names differently.
        ASSERT_TRUE(WritePrivateProfileStringW(L"Numbers", L"Value", c.text, kFile));
        EXPECT_EQ(GetPrivateProfileIntW(L"numbers", L"VALUE", 77, kFile), c.value) << c.text;
    }
    // A default of -1 comes back as UINT 0xFFFFFFFF.
    EXPECT_EQ(GetPrivateProfileIntW(L"Numbers", L"Missing", -1, kFile), static_cast<UINT>(-1));
    EXPECT_EQ(GetPrivateProfileIntW(L"Numbers", L"Value", 3, L"C:\\Cfg\\none.ini"), 3u);
}

TEST_F(ProfileTest, WritesCreateTheFileAndTheSectionAndChangeValuesInPlace) {
    // Each write's resulting bytes: a new key goes at the end of its section and a new section at
    // the end of the file, a known key keeps the file's spelling, values are stored verbatim, a
    // null value removes the key, a null key removes the whole section, and removing something
    // absent changes nothing.
    struct Step {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
        const char* file;
    } steps[] = {
        {L"S", L"k", L"v", "[S]\r\nk=v\r\n"},
        {L"S", L"k2", L"w", "[S]\r\nk=v\r\nk2=w\r\n"},
        {L"s", L"K", L"new", "[S]\r\nk=new\r\nk2=w\r\n"},  // the file's spelling stays
        {L"T", L"x", L"1", "[S]\r\nk=new\r\nk2=w\r\n[T]\r\nx=1\r\n"},
        {L"S", L"k3", L" spaced ", "[S]\r\nk=new\r\nk2=w\r\nk3= spaced \r\n[T]\r\nx=1\r\n"},
        {L"S", L"k", nullptr, "[S]\r\nk2=w\r\nk3= spaced \r\n[T]\r\nx=1\r\n"},
        {L"S", L"absent", nullptr, "[S]\r\nk2=w\r\nk3= spaced \r\n[T]\r\nx=1\r\n"},
        {L"s", nullptr, nullptr, "[T]\r\nx=1\r\n"},
        {L"absent", nullptr, nullptr, "[T]\r\nx=1\r\n"},
        {L"T", L"empty", L"", "[T]\r\nx=1\r\nempty=\r\n"},
    };
    for (const auto& s : steps) {
        EXPECT_TRUE(WritePrivateProfileStringW(s.section, s.key, s.value, kFile));
        EXPECT_EQ(ReadBytes(Host()), s.file);
    }
    // Reads match without regard to case after all the edits.
    EXPECT_EQ(GetString(L"t", L"X", nullptr, 64, kFile).text.c_str(), std::wstring(L"1"));
}

TEST_F(ProfileTest, AWriteOfNothingMakesAnEmptyFile) {
    // An empty section with null key and value makes the file when it is missing and leaves an
    // existing one byte for byte.
    EXPECT_TRUE(WritePrivateProfileStringW(L"", nullptr, nullptr, kFile));
    EXPECT_TRUE(std::filesystem::exists(Host()));
    EXPECT_EQ(ReadBytes(Host()), "");
    Given("[A]\r\nb=c\r\n");
    EXPECT_TRUE(WritePrivateProfileStringW(L"", nullptr, nullptr, kFile));
    EXPECT_EQ(ReadBytes(Host()), "[A]\r\nb=c\r\n");
}

TEST_F(ProfileTest, KeepsTheLinesAWriteDoesNotTouch) {
    // LF line ends, a blank line, a header with text after its bracket and a last line without a
    // line end.
    Given("; keep me\n[A]\n  a = 1 \n\n[B]\tx\nb=2");
    EXPECT_TRUE(WritePrivateProfileStringW(L"A", L"new", L"n", kFile));
    EXPECT_TRUE(WritePrivateProfileStringW(L"B", L"b", L"3", kFile));
    EXPECT_TRUE(WritePrivateProfileStringW(L"C", L"c", L"4", kFile));
    // Untouched lines keep their LF ends while new and rewritten lines get CRLF; A's new key goes
    // before the blank line, the header with a tab and x after it still counts as section B, and
    // b=2 without a line end becomes b=3 with one.
    EXPECT_EQ(ReadBytes(Host()),
              "; keep me\n[A]\n  a = 1 \nnew=n\r\n\n[B]\tx\nb=3\r\n[C]\r\nc=4\r\n");
}

TEST_F(ProfileTest, RefusesWritesThatCannotBeDone) {
    Given("[A]\r\nb=c\r\n");
    // A value, section or key holding a line break is refused, as the first case would otherwise
    // add an [Other] section; so are a null section with a key and a null file, and a missing
    // folder gives ERROR_PATH_NOT_FOUND and is not created.
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
        const wchar_t* file;
        DWORD error;
    } cases[] = {
        {L"A", L"b", L"x\r\n[Other]\r\nb=y", kFile, ERROR_INVALID_PARAMETER},
        {L"A\nB", L"b", L"x", kFile, ERROR_INVALID_PARAMETER},
        {L"A", L"b\n", L"x", kFile, ERROR_INVALID_PARAMETER},
        {nullptr, L"b", L"x", kFile, ERROR_INVALID_PARAMETER},
        {L"A", L"b", L"x", nullptr, ERROR_INVALID_PARAMETER},
        {L"A", L"b", L"x", L"C:\\Missing\\test.ini", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Clearing the error first keeps a stale code from passing the check.
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileStringW(c.section, c.key, c.value, c.file));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(ReadBytes(Host()), "[A]\r\nb=c\r\n");
    EXPECT_FALSE(std::filesystem::exists(m_machine.Drive("Missing")));
    ::chmod(Host().c_str(), 0444);
    EXPECT_FALSE(WritePrivateProfileStringW(L"A", L"b", L"x", kFile));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadBytes(Host()), "[A]\r\nb=c\r\n");
    // With all arguments null the call succeeds even on the read-only file.
    EXPECT_TRUE(WritePrivateProfileStringW(nullptr, nullptr, nullptr, kFile));  // a flush
}

TEST_F(ProfileTest, LeavesNothingButTheFileInItsFolder) {
    Given("");
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(WritePrivateProfileStringW(L"A", L"b", std::to_wstring(i).c_str(), kFile));
    }
    // The writers' lock file stays beside the file; no temporary file is left, and there is no
    // lock file anywhere else.
    EXPECT_EQ(Listing(Host().parent_path()), (std::set<std::string>{".test.ini.lock", "test.ini"}));
    EXPECT_FALSE(std::filesystem::exists(m_machine.Folder() / "run" / "locks"));
}

TEST_F(ProfileTest, ReadsUtf16FilesAndWritesThemBackInTheirOwnByteOrder) {
    // "[Main]\r\nName=Café\r\n" after each byte-order mark, and what a write of two keys gives.
    auto utf16 = [](std::u16string_view text, bool big) {
        std::string bytes = big ? "\xfe\xff" : "\xff\xfe";
        for (char16_t unit : text) {
            char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xff);
            bytes += big ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
    };
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        // The comment line, non-ASCII and ending in LF alone, must come through the rewrite
        // unchanged.
        Given(utf16(u"; \u03a9\n[Main]\r\nName=Caf\u00e9\r\n", big));
        EXPECT_EQ(GetString(L"main", L"name", nullptr, 64, kFile).text.c_str(),
                  std::wstring(L"Caf\u00e9"));
        EXPECT_TRUE(WritePrivateProfileStringW(L"Main", L"Name", L"\u7535", kFile));
        EXPECT_TRUE(WritePrivateProfileStringW(L"Other", L"Key", L"1", kFile));
        // The rewrite keeps the mark and byte order, changes Name in place and appends the new
        // section.
        EXPECT_EQ(ReadBytes(Host()),
                  utf16(u"; \u03a9\n[Main]\r\nName=\u7535\r\n[Other]\r\nKey=1\r\n", big));
        EXPECT_EQ(GetString(L"Main", L"Name", nullptr, 64, kFile).text.c_str(),
                  std::wstring(L"\u7535"));
    }
}

TEST_F(ProfileTest, RefusesAFileTooLargeForAnIniFileAndLeavesIt) {
    // 5 << 20 is 5 MiB of comment after a small valid section.
    std::string large = "[A]\r\nb=c\r\n" + std::string(5 << 20, ';');
    Given(large);
    SetLastError(0);
    // Even the key at the very start is not read: the default comes back with
    // ERROR_FILE_TOO_LARGE.
    EXPECT_EQ(GetString(L"A", L"b", L"default", 64, kFile).text.c_str(), std::wstring(L"default"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
    EXPECT_FALSE(WritePrivateProfileStringW(L"A", L"b", L"x", kFile));
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
    {
        // Inside a group the write is refused at once too, and the group's Commit still succeeds.
        ProfileWriteGroup group;
        EXPECT_FALSE(WritePrivateProfileStringW(L"A", L"b", L"x", kFile));
        EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
        EXPECT_EQ(group.Commit(), ERROR_SUCCESS);
    }
    // The large file is left exactly as it was.
    EXPECT_EQ(ReadBytes(Host()), large);
}

TEST_F(ProfileTest, AWriterThatCannotHaveTheLockWithinTheBusyLimitFailsAndChangesNothing) {
    Given("[A]\r\nb=c\r\n");
    // A reader's lock on all of the file, taken through a descriptor open only for reading,
    // holds up no writer: the writers lock a file of their own.
    int reader = ::open(Host().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    // An open-file-description lock over the whole file, since l_len 0 reaches to its end.
    ASSERT_EQ(::fcntl(reader, F_OFD_SETLK, &lock), 0);
    EXPECT_TRUE(WritePrivateProfileStringW(L"A", L"b", L"c", kFile)) << GetLastError();
    ::close(reader);
    // Another writer holding the writers' lock past the busy limit fails the write.
    int writer = ::open(detail::WritersLockFileOf(Host()).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    lock.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(writer, F_OFD_SETLK, &lock), 0);
    SetLastError(0);
    // The write gives up after the busy limit with ERROR_LOCK_VIOLATION.
    EXPECT_FALSE(WritePrivateProfileStringW(L"A", L"b", L"x", kFile));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    ::close(writer);
    EXPECT_EQ(ReadBytes(Host()), "[A]\r\nb=c\r\n");
    // Once the lock is released, writing works again.
    EXPECT_TRUE(WritePrivateProfileStringW(L"A", L"b", L"x", kFile));
}

// --- writes gathered into one replace per file ---------------------------------------------------

ino_t InodeOf(const std::filesystem::path& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(ProfileTest, AGroupReplacesEachFileOnceWithAllItsWritesWhenItEnds) {
    Given("[List]\r\nScheme0=7\r\nSchemeName0=Seven\r\n");
    const auto other = m_machine.Drive("Cfg/other.ini");
    const wchar_t kOther[] = L"C:\\Cfg\\other.ini";
    const ino_t before = InodeOf(Host());
    // Reads on a fresh thread, which has no group, so it sees only the files as stored.
    auto readElsewhere = [](const wchar_t* file) {
        std::wstring name;
        std::thread([&] {
            name = GetString(L"List", L"SchemeName0", L"", 64, file).text.c_str();
        }).join();
        return name;
    };
    {
        ProfileWriteGroup group;
        // The moves of a list repair: each entry's id and name, then a shorter list.
        EXPECT_TRUE(WritePrivateProfileStringW(L"List", L"Scheme0", L"9", kFile));
        EXPECT_TRUE(WritePrivateProfileStringW(L"List", L"SchemeName0", L"Nine", kFile));
        EXPECT_TRUE(WritePrivateProfileStringW(L"List", L"SchemeName0", L"Nine", kOther));
        EXPECT_TRUE(WritePrivateProfileStringW(L"List", L"Gone", nullptr, kFile));
        // The thread reads its writes; everyone else the files as they were.
        EXPECT_EQ(GetPrivateProfileIntW(L"List", L"Scheme0", 0, kFile), 9u);
        EXPECT_EQ(GetString(L"List", L"SchemeName0", L"", 64, kOther).text.c_str(),
                  std::wstring(L"Nine"));
        EXPECT_EQ(readElsewhere(kFile), L"Seven");
        // Nothing has been written to other.ini yet, so the empty default comes back.
        EXPECT_EQ(readElsewhere(kOther), L"");
        // Neither file has been replaced or changed so far.
        EXPECT_EQ(InodeOf(Host()), before);
        EXPECT_EQ(ReadBytes(Host()), "[List]\r\nScheme0=7\r\nSchemeName0=Seven\r\n");
        EXPECT_EQ(ReadBytes(other), "");
        {
            // A nested group's Commit writes nothing yet; its write waits for the outer group.
            ProfileWriteGroup nested;
            EXPECT_TRUE(WritePrivateProfileStringW(L"List", L"Number", L"1", kFile));
            EXPECT_EQ(nested.Commit(), ERROR_SUCCESS);
        }
        EXPECT_EQ(InodeOf(Host()), before);
        // Only the outer Commit replaces each file, once.
        EXPECT_EQ(group.Commit(), ERROR_SUCCESS);
    }
    // All writes land in order, removing the absent key Gone changes nothing, and the nested write
    // comes last.
    EXPECT_EQ(ReadBytes(Host()), "[List]\r\nScheme0=9\r\nSchemeName0=Nine\r\nNumber=1\r\n");
    EXPECT_EQ(ReadBytes(other), "[List]\r\nSchemeName0=Nine\r\n");
    EXPECT_EQ(readElsewhere(kFile), L"Nine");
    // No temporary file remains, only each INI and its lock file.
    EXPECT_EQ(
        Listing(Host().parent_path()),
        (std::set<std::string>{".other.ini.lock", ".test.ini.lock", "other.ini", "test.ini"}));
}

TEST_F(ProfileTest, AWriterOfAnotherThreadWaitsForAGroupAndLosesNothing) {
    Given("[A]\r\nkept=1\r\n");
    std::thread other;
    {
        ProfileWriteGroup group;
        EXPECT_TRUE(WritePrivateProfileStringW(L"A", L"mine", L"1", kFile));
        // The other thread's writes wait while the group is open, so this thread's later write to
        // section B still belongs to the group.
        other = std::thread([] {
            EXPECT_TRUE(WritePrivateProfileStringW(L"A", L"theirs", L"2", kFile));
            EXPECT_TRUE(WritePrivateProfileStringW(L"A", L"kept", nullptr, kFile));
        });
        EXPECT_TRUE(WritePrivateProfileStringW(L"B", L"mine", L"3", kFile));
        EXPECT_EQ(group.Commit(), ERROR_SUCCESS);
    }
    other.join();
    // The group's writes come first, then the other thread's: theirs is added and kept removed.
    EXPECT_EQ(ReadBytes(Host()), "[A]\r\nmine=1\r\ntheirs=2\r\n[B]\r\nmine=3\r\n");
}

TEST_F(ProfileTest, AGroupKeepsWhatAWriterWithoutTheLockChangedMeanwhile) {
    Given("[A]\r\nkept=1\r\n");
    {
        ProfileWriteGroup group;
        EXPECT_TRUE(WritePrivateProfileStringW(L"A", L"mine", L"1", kFile));
        // An unlocked change to the file made while the group is open.
        Given("[A]\r\nkept=1\r\ntheirs=2\r\n");
    }
    // Commit applies the group's edits to the file as it is now, keeping theirs=2 and appending
    // mine=1 after it.
    EXPECT_EQ(ReadBytes(Host()), "[A]\r\nkept=1\r\ntheirs=2\r\nmine=1\r\n");
}

// A group edits one parsed text many times, where separate writes parse the file anew each time:
// both must find the same lines, also with sections and keys twice in the file and edits that
// move the lines of the sections below them.
TEST_F(ProfileTest, ManyEditsOfOneGroupFindTheSameLinesAsSeparateWrites) {
    const std::string kStart =
        "[A]\r\nk1=1\r\nk1=dup\r\n\r\n[B]\r\nx=1\r\n[a]\r\nk1=second\r\nk2=2\r\n[C]\r\ny=3";
    const wchar_t kSeparate[] = L"C:\\Cfg\\separate.ini";
    Given(kStart);
    // The same starting text in a second file that only separate writes touch.
    WriteBytes(m_machine.Drive("Cfg/separate.ini"), kStart);
    const wchar_t* const kSections[] = {L"A", L"a", L"B", L"C", L"D"};
    const wchar_t* const kKeys[] = {L"k1", L"K2", L"x", L"y", L"new"};
    // A fixed seed makes the 300 steps the same in every run.
    std::mt19937 random(5);
    {
        ProfileWriteGroup group;
        for (int step = 0; step < 300; ++step) {
            const wchar_t* section = kSections[random() % 5];
            const wchar_t* key = kKeys[random() % 5];
            std::wstring value = std::to_wstring(step);
            // A what of 0 removes the whole section, 1 and 2 remove the key, and 3 to 9 write the
            // value.
            unsigned what = random() % 10;
            const wchar_t* writtenKey = what == 0 ? nullptr : key;
            const wchar_t* writtenValue = what < 3 ? nullptr : value.c_str();
            // The separate writes are another thread's, which has no group.
            BOOL separate = FALSE;
            // Runs on another thread so that each of these writes parses the separate file anew,
            // outside the group.
            std::thread([&] {
                separate = WritePrivateProfileStringW(section, writtenKey, writtenValue, kSeparate);
            }).join();
            // Both writes must succeed or fail alike.
            EXPECT_EQ(WritePrivateProfileStringW(section, writtenKey, writtenValue, kFile),
                      separate);
            for (const wchar_t* s : kSections) {
                for (const wchar_t* k : kKeys) {
                    // Every section and key must read the same from both files, the group's
                    // pending state of kFile included.
                    ASSERT_EQ(GetString(s, k, L"-", 16, kFile).text,
                              GetString(s, k, L"-", 16, kSeparate).text)
                        << "step " << step;
                }
                // The key lists must agree as well.
                ASSERT_EQ(GetString(s, nullptr, L"", 64, kFile).text,
                          GetString(s, nullptr, L"", 64, kSeparate).text)
                    << "step " << step;
            }
        }
        EXPECT_EQ(group.Commit(), ERROR_SUCCESS);
    }
    // After the commit both files hold the same bytes.
    EXPECT_EQ(ReadBytes(Host()), ReadBytes(m_machine.Drive("Cfg/separate.ini")));
}

TEST_F(ProfileTest, AGroupRefusesAWriteAsItIsMadeAndReplacesTheOtherFiles) {
    Given("[A]\r\nb=c\r\n");
    ::chmod(Host().c_str(), 0444);
    ProfileWriteGroup group;
    SetLastError(0);
    // A refused write fails at once with its own error rather than at Commit.
    EXPECT_FALSE(WritePrivateProfileStringW(L"A", L"b", L"x", kFile));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(WritePrivateProfileStringW(L"A", L"b", L"x", L"C:\\Missing\\test.ini"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(WritePrivateProfileStringW(L"A", L"b", L"x", L"C:\\Cfg\\new.ini"));
    // Commit still succeeds and writes the new file whose write was accepted, while the read-only
    // one keeps its bytes.
    EXPECT_EQ(group.Commit(), ERROR_SUCCESS);
    EXPECT_EQ(ReadBytes(Host()), "[A]\r\nb=c\r\n");
    EXPECT_EQ(ReadBytes(m_machine.Drive("Cfg/new.ini")), "[A]\r\nb=x\r\n");
}

TEST(ProfileCodePageTest, StoresTextInTheAnsiCodePage) {
    // In code page 1252 the accented letter and the euro sign each become one byte, while Ω, which
    // 1252 lacks, becomes '?' and reads back as '?'. In 936 each character takes two bytes, and
    // second bytes equal to '[', '\' or ']' must not be taken as brackets or as anything but part
    // of their character.
    struct Case {
        unsigned codePage;
        const wchar_t* section;
        const wchar_t* value;
        const char* file;
    } cases[] = {
        {1252, L"Caf\u00e9", L"\u20ac 5", "[Caf\xe9]\r\nName=\x80 5\r\n"},
        {1252, L"Greek", L"\u03a9", "[Greek]\r\nName=?\r\n"},
        // "电源" and three characters whose second bytes are "[", "\" and "]".
        {936, L"\u7535\u6e90", L"\u4e55\u4e57\u4e5a",
         "[\xb5\xe7\xd4\xb4]\r\nName=\x81[\x81\\\x81]\r\n"},
    };
    for (const auto& c : cases) {
        MachineOptions options;
        options.codePage = c.codePage;
        // A fresh machine per case with its own code page and no fixture, so the Cfg folder is
        // made here.
        testing::TempMachine machine(options);
        std::filesystem::create_directories(machine.Drive("Cfg"));
        ASSERT_TRUE(WritePrivateProfileStringW(c.section, L"Name", c.value, kFile));
        EXPECT_EQ(ReadBytes(machine.Drive("Cfg/test.ini")), c.file);
        // Only the character the code page lacks reads back as '?'.
        std::wstring expected = std::wstring(c.value) == L"\u03a9" ? L"?" : c.value;
        EXPECT_EQ(GetString(c.section, L"name", nullptr, 64, kFile).text.c_str(), expected);
        // A second write parses the stored bytes again and must leave Name intact.
        EXPECT_TRUE(WritePrivateProfileStringW(c.section, L"Other", L"1", kFile));
        EXPECT_EQ(GetString(c.section, L"Name", nullptr, 64, kFile).text.c_str(), expected);
    }
}

// --- writers in other processes ------------------------------------------------------------------

// Starts the writer program; it dies with this process whatever happens to the test.
pid_t StartWriter(std::vector<std::string> args) {
    // The child asks to get SIGKILL when its parent dies, then execs INI_WRITER_PATH with the
    // arguments; args is taken by value so its strings give the mutable char pointers argv needs,
    // and exit code 127 marks a failed exec.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::vector<char*> argv{const_cast<char*>(INI_WRITER_PATH)};
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(INI_WRITER_PATH, argv.data());
        ::_exit(127);
    }
    return pid;
}

// The writer's exit code, or -1 (after killing it) when it has not ended within the bound.
int WaitForWriter(pid_t pid, std::chrono::seconds bound) {
    // Polls every 5 ms until the deadline; a writer ended by a signal also gives -1.
    auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A whole blob file must start with these bytes: the Keep section written before the writer runs,
// then the Blob key.
const char kKept[] = "[Keep]\r\nOther=unchanged\r\n[Data]\r\nBlob=";

// The sequence number of a whole file as the blob writer makes them, or none for anything else.
std::optional<unsigned> WholeBlobFile(const std::string& bytes) {
    std::string_view rest(bytes);
    if (!rest.starts_with(kKept) || !rest.ends_with("\r\n"))
        return std::nullopt;
    rest.remove_prefix(sizeof kKept - 1);
    rest.remove_suffix(2);
    unsigned n = 0;
    std::size_t length = 0;
    int used = 0;
    // sscanf gets a short NUL-terminated copy instead of scanning the whole payload.
    std::string head(rest.substr(0, 40));
    if (std::sscanf(head.c_str(), "%u:%zu:%n", &n, &length, &used) != 2)
        return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(used));
    // There must be room for the payload and at least the closing colon.
    if (rest.size() < length + 1)
        return std::nullopt;
    std::string_view payload = rest.substr(0, length);
    if (payload.find_first_not_of(static_cast<char>('A' + n % 26)) != std::string_view::npos) {
        return std::nullopt;
    }
    if (rest.substr(length) != ":" + std::to_string(n))
        return std::nullopt;
    return n;
}

// Starts the writer in the mode on the file and kills it pauseUs after its first write, somewhere
// in the middle of one of the following ones; whether it had started.
bool KillWriterAfterItsFirstWrite(const char* mode, const std::wstring& path, int pauseUs) {
    // The writer gets the pipe's write end by its number; the parent closes its own copy so only
    // the child holds it, waits up to 10 seconds for the pipe to become readable, then waits
    // pauseUs and kills and reaps the child.
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    pid_t pid = StartWriter({mode, ToUtf8(path), std::to_string(ready[1])});
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    bool started = ::poll(&wait, 1, 10000) == 1;
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return started;
}

// Starts the blob writer on the file again and again and kills it at a random moment of its
// writes; answers how the file was found afterwards, or an empty text when it was always whole.
std::string KillWritersRepeatedly(const std::wstring& path, const std::filesystem::path& host,
                                  int rounds, unsigned seed) {
    std::mt19937 random(seed);
    // Kills fall 0 to 3000 microseconds after the first write.
    std::uniform_int_distribution<int> pause(0, 3000);
    unsigned last = 0;
    for (int round = 0; round < rounds; ++round) {
        bool started = KillWriterAfterItsFirstWrite("blob", path, pause(random));
        std::string where = "round " + std::to_string(round) + ": ";
        if (!started)
            return where + "the writer did not start";
        std::string bytes = ReadBytes(host);
        auto n = WholeBlobFile(bytes);
        // A file that is not whole means a write was left half done on disk.
        if (!n)
            return where + "a torn file of " + std::to_string(bytes.size()) + " bytes";
        // Equal numbers across rounds are allowed, but a smaller one means an older file replaced
        // a newer one.
        if (*n < last)
            return where + "an older file came back";
        last = *n;
    }
    return "";
}

TEST(ProfileCrashTest, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
    testing::TempMachine machine;
    std::filesystem::create_directories(machine.Drive("crash"));
    // Four files at once, each with its own writer, for 200 kills in all.
    constexpr int kFiles = 4;
    std::vector<std::string> outcomes(kFiles);
    std::vector<std::thread> killers;
    for (int i = 0; i < kFiles; ++i) {
        std::wstring path = L"C:\\crash\\state" + std::to_wstring(i) + L".ini";
        // Creates each file with the Keep section that the blob parser expects at its start.
        ASSERT_TRUE(WritePrivateProfileStringW(L"Keep", L"Other", L"unchanged", path.c_str()));
        // Each thread gets its own seed, the base plus its index, and writes only its own slot of
        // outcomes.
        killers.emplace_back([&, i, path] {
            auto host = machine.Drive("crash/state" + std::to_string(i) + ".ini");
            outcomes[static_cast<std::size_t>(i)] =
                KillWritersRepeatedly(path, host, 50, 20240611u + static_cast<unsigned>(i));
        });
    }
    for (auto& killer : killers)
        killer.join();
    std::set<std::string> expected;
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(outcomes[static_cast<std::size_t>(i)], "") << "file " << i;
        std::wstring path = L"C:\\crash\\state" + std::to_wstring(i) + L".ini";
        std::vector<wchar_t> blob(50000);
        // After all the kills the blob is still long, over 20000 characters in a 50000-character
        // buffer.
        EXPECT_GT(GetPrivateProfileStringW(L"Data", L"Blob", L"", blob.data(),
                                           static_cast<DWORD>(blob.size()), path.c_str()),
                  20000u);
        EXPECT_EQ(GetString(L"Keep", L"Other", nullptr, 32, path.c_str()).text.c_str(),
                  std::wstring(L"unchanged"));
        // A temporary name that a killed writer may have left goes with the next write.
        EXPECT_TRUE(WritePrivateProfileStringW(L"Keep", L"Other", L"done", path.c_str()));
        expected.insert("state" + std::to_string(i) + ".ini");
        expected.insert(".state" + std::to_string(i) + ".ini.lock");
    }
    // Only the INIs and their lock files remain.
    EXPECT_EQ(Listing(machine.Drive("crash")), expected);
}

// The group writer's number when every entry of the list has it, or none for a list whose ids
// and names disagree.
std::optional<unsigned> WholeList(const std::wstring& path) {
    // Example: Number 3 counts as whole only when Scheme0 to Scheme9 all read 3 and SchemeName0 to
    // SchemeName9 all read "Name 3".
    unsigned n = GetPrivateProfileIntW(L"List", L"Number", 0, path.c_str());
    for (int j = 0; j < 10; ++j) {
        std::wstring slot = std::to_wstring(j);
        std::vector<wchar_t> name(64);
        GetPrivateProfileStringW(L"List", (L"SchemeName" + slot).c_str(), L"", name.data(), 64,
                                 path.c_str());
        if (GetPrivateProfileIntW(L"List", (L"Scheme" + slot).c_str(), 0, path.c_str()) != n ||
            std::wstring(name.data()) != L"Name " + std::to_wstring(n)) {
            return std::nullopt;
        }
    }
    return n;
}

TEST(ProfileCrashTest, AWriterKilledAtAnyMomentOfAGroupLeavesAllItsWritesOrNone) {
    testing::TempMachine machine;
    std::filesystem::create_directories(machine.Drive("crash"));
    const std::wstring path = L"C:\\crash\\lists.ini";
    std::mt19937 random(20261217u);
    std::uniform_int_distribution<int> pause(0, 2000);
    unsigned last = 0;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        // A kill in the middle of a group must leave either all of the list's changes or none.
        ASSERT_TRUE(KillWriterAfterItsFirstWrite("group", path, pause(random)));
        auto n = WholeList(path);
        ASSERT_TRUE(n) << platform::testing::ReadBytes(machine.Drive("crash/lists.ini"));
        // The number never goes back across rounds.
        ASSERT_GE(*n, last);
        last = *n;
    }
    // A normal write afterwards clears any temporary file a killed writer left, so only the INI
    // and its lock remain.
    EXPECT_TRUE(WritePrivateProfileStringW(L"List", L"Done", L"1", path.c_str()));
    EXPECT_EQ(Listing(machine.Drive("crash")),
              (std::set<std::string>{".lists.ini.lock", "lists.ini"}));
}

TEST(ProfileConcurrencyTest, WritersInSeveralProcessesAndThreadsLoseNoUpdate) {
    testing::TempMachine machine;
    std::filesystem::create_directories(machine.Drive("race"));
    const std::wstring path = L"C:\\race\\counters.ini";
    // Two forked writers and two threads each increment their own key 40 times by reading it and
    // writing it back; each key has one writer, so a count below 40 means one writer's file
    // replace dropped another's change.
    constexpr int kCount = 40;
    std::vector<pid_t> writers;
    for (const char* key : {"Process0", "Process1"}) {
        writers.push_back(
            StartWriter({"increment", ToUtf8(path), "Counters", key, std::to_string(kCount)}));
    }
    std::vector<std::thread> threads;
    for (const wchar_t* key : {L"Thread0", L"Thread1"}) {
        threads.emplace_back([&path, key] {
            for (int i = 0; i < kCount; ++i) {
                UINT value = GetPrivateProfileIntW(L"Counters", key, 0, path.c_str());
                WritePrivateProfileStringW(L"Counters", key, std::to_wstring(value + 1).c_str(),
                                           path.c_str());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (pid_t pid : writers)
        EXPECT_EQ(WaitForWriter(pid, std::chrono::seconds(60)), 0);
    for (const wchar_t* key : {L"Process0", L"Process1", L"Thread0", L"Thread1"}) {
        // Every counter, read with -1 as default, must reach exactly 40.
        EXPECT_EQ(GetPrivateProfileIntW(L"Counters", key, -1, path.c_str()),
                  static_cast<UINT>(kCount))
            << key;
    }
}

}  // namespace
}  // namespace platform
