/*
 * Checks how Windows-style paths map to host paths under a temporary machine's drive.
 * NormalizeWindowsPath turns forward slashes into backslashes, upper-cases the drive letter, drops
 * trailing separators, resolves "." and "..", puts C: in front of a rooted path and trims trailing
 * dots and spaces. ToHostPath refuses paths it cannot place on the drive and reports a Win32 code
 * through its out parameter. Existing components are matched without regard to case, and
 * ToWindowsPath maps host paths back.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(PathsTest, unit);

namespace platform {
namespace {

TEST(PathsTest, NormalisesSeparatorsAndDots) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"C:/temp1234567890/pavlib.log", L"C:\\temp1234567890\\pavlib.log"},
        {L"c:\\Program Files\\Tavrin\\Pavlib\\", L"C:\\Program Files\\Tavrin\\Pavlib"},
        {L"C:\\a\\.\\b\\..\\c", L"C:\\a\\c"},
        {L"\\Windows", L"C:\\Windows"},
        {L"C:\\", L"C:\\"},
        {L"C:\\name. ", L"C:\\name"},
    };
    for (const auto& c : cases) {
        auto out = NormalizeWindowsPath(c.in);
        // ASSERT stops the loop before an empty result is dereferenced below.
        ASSERT_TRUE(out) << c.in;
        EXPECT_EQ(*out, c.out);
    }
}

TEST(PathsTest, RefusesPathsThatLeaveTheDrive) {
    // ToHostPath resolves against this machine's drive, so one must exist even for refusals.
    testing::TempMachine machine;
    // clang-format off
    struct Case {
        const wchar_t* in;
        DWORD error;
    } cases[] = {
        {L"C:\\..\\etc\\passwd", ERROR_BAD_PATHNAME},
        {L"C:\\a\\..\\..\\x", ERROR_BAD_PATHNAME},
        {L"D:\\cfg\\x.ini", ERROR_PATH_NOT_FOUND},
        {L"\\\\server\\share\\x", ERROR_BAD_PATHNAME},
        {L"\\\\.\\pavlibebl", ERROR_BAD_PATHNAME},
        {L"C:\\a<b", ERROR_INVALID_NAME},
        {L"C:\\a:stream", ERROR_INVALID_NAME},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Starting at 0 shows a refusal that left the code unset.
        DWORD error = 0;
        EXPECT_FALSE(ToHostPath(c.in, &error)) << c.in;
        EXPECT_EQ(error, c.error) << c.in;
    }
}

TEST(PathsTest, FindsExistingComponentsWithoutRegardToCase) {
    testing::TempMachine machine;
    std::filesystem::create_directories(machine.Drive("Program Files/Tavrin"));
    std::ofstream(machine.Drive("Program Files/Tavrin/PavlibCfg.ini")) << "x";

    auto host = ToHostPath(L"c:\\PROGRAM FILES\\tavrin\\pavlibcfg.INI");
    ASSERT_TRUE(host);
    EXPECT_EQ(*host, machine.Drive("Program Files/Tavrin/PavlibCfg.ini"));
    // A missing tail keeps the spelling it was given, below the matched folders.
    host = ToHostPath(L"C:\\program files\\TAVRIN\\New\\File.ini");
    ASSERT_TRUE(host);
    EXPECT_EQ(*host, machine.Drive("Program Files/Tavrin/New/File.ini"));

    EXPECT_EQ(ToWindowsPath(machine.Drive("Program Files/Tavrin")), L"C:\\Program Files\\Tavrin");
    // A host path outside the machine's drive has no Windows name.
    EXPECT_FALSE(ToWindowsPath("/etc/passwd"));
}

}  // namespace
}  // namespace platform
