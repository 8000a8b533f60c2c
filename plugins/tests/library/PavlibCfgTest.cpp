/*
 * Tests CPavlibCfg, which keeps one INI file path and reads and writes typed values in that file,
 * and CPavlibProfile, which places its INI file in a user's local app-data folder or in a given
 * folder and creates it. MakeFile and FileText map a Windows path to the host drive to create or
 * read a file directly. Initialize sets the full path first and returns 1 only when the file
 * exists, so tests call it again after MakeFile. Each Put writes the file at once, so a second
 * object reading the same file sees the values.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "LibraryTestSupport.h"
#include "PavlibCfg.h"
#include "platform/files.h"
#include "platform/module_table.h"
#include "platform/paths.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(CfgPathJoinTest, unit);
PAVREL_SUITE_LABELS(GetHexTest, unit);
PAVREL_SUITE_LABELS(PavlibCfgTest, unit);
PAVREL_SUITE_LABELS(PavlibProfileTest, unit);
PAVREL_SUITE_LABELS(ProfileWithoutAccountTest, unit);

namespace {

using ::testing::HasSubstr;

// A file on the drive, with its folders.
void MakeFile(const std::wstring& sWindowsPath, const std::string& sText = "") {
    // An ASSERT inside a void helper ends only the helper, not the calling test.
    auto host = platform::ToHostPath(sWindowsPath);
    ASSERT_TRUE(host.has_value());
    std::filesystem::create_directories(host->parent_path());
    std::ofstream(*host, std::ios::binary) << sText;
}

std::string FileText(const std::wstring& sWindowsPath) {
    auto host = platform::ToHostPath(sWindowsPath);
    std::ifstream in(*host, std::ios::binary);
    // Reads the whole file as raw bytes so the CRLF line ends stay visible.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PavlibCfgTest : public LibraryMachineTest {};

struct JoinCase {
    const char* name;
    const wchar_t* szCfgPath;
    const wchar_t* szExpected;
};

void PrintTo(const JoinCase& c, std::ostream* out) {
    *out << c.name;
}

class CfgPathJoinTest : public PavlibCfgTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(CfgPathJoinTest, AppendsTheNameToTheInstallFolderAsItStands) {
    // The name is appended directly after the configured folder with no separator added, so a
    // folder without a final backslash runs into the name.
    SetCfgPath(GetParam().szCfgPath);
    CPavlibCfg cfg;
    // Returns 0 while the file is missing, yet the full path is already set.
    EXPECT_EQ(cfg.Initialize(L"PavlibCfg.ini"), 0);
    EXPECT_STREQ(cfg.GetFullPath(), GetParam().szExpected);
    MakeFile(GetParam().szExpected);
    EXPECT_EQ(cfg.Initialize(L"PavlibCfg.ini"), 1);
    // InitializeInstallPath also answers 1 once the file exists.
    EXPECT_EQ(cfg.InitializeInstallPath(L"PavlibCfg.ini"), 1);
}

INSTANTIATE_TEST_SUITE_P(CfgPaths, CfgPathJoinTest,
                         ::testing::Values(JoinCase{"WithSeparator", L"C:\\Program Files\\X\\",
                                                    L"C:\\Program Files\\X\\PavlibCfg.ini"},
                                           JoinCase{"WithoutSeparator", L"C:\\Program Files\\X",
                                                    L"C:\\Program Files\\XPavlibCfg.ini"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(PavlibCfgTest, WithoutAnInstallFolderNothingIsSet) {
    CPavlibCfg cfg;
    EXPECT_EQ(cfg.Initialize(L"PavlibCfg.ini"), 0);
    EXPECT_STREQ(cfg.GetFullPath(), L"");

    SetCfgPath(L"C:\\Pavlib\\");
    // The folder is 10 characters, so 250 more make 260, which is too long; the path built from
    // a.ini stays.
    ASSERT_EQ(cfg.Initialize(L"a.ini"), 0);
    // A path of 260 characters or more keeps the one before.
    EXPECT_EQ(cfg.Initialize(std::wstring(260 - 10, L'n').c_str()), 0);
    EXPECT_STREQ(cfg.GetFullPath(), L"C:\\Pavlib\\a.ini");
}

TEST_F(PavlibCfgTest, ValuesGoToTheFileAtOnce) {
    SetCfgPath(L"C:\\Pavlib\\");
    MakeFile(L"C:\\Pavlib\\PavlibCfg.ini");
    CPavlibCfg cfg;
    ASSERT_EQ(cfg.Initialize(L"PavlibCfg.ini"), 1);
    // Each Put writes the file immediately, adding a section for each new name in CRLF text.
    // PutHex writes the value in lowercase 0x form.
    EXPECT_NE(cfg.PutInt(L"PavraCfg", L"AutoRun", -3), 0);
    EXPECT_NE(cfg.PutString(L"PavlibCfg", L"UserScheme", L"UserSchemes.ini"), 0);
    EXPECT_NE(cfg.PutHex(L"Kolt", L"Base", 0x1F), 0);
    EXPECT_EQ(FileText(L"C:\\Pavlib\\PavlibCfg.ini"),
              "[PavraCfg]\r\nAutoRun=-3\r\n[PavlibCfg]\r\nUserScheme=UserSchemes.ini\r\n"
              "[Kolt]\r\nBase=0x1f\r\n");

    CPavlibCfg other;
    ASSERT_EQ(other.Initialize(L"PavlibCfg.ini"), 1);
    // Section and key names match regardless of case, and a missing key gives the default.
    EXPECT_EQ(other.GetInt(L"pavracfg", L"autorun", 0), -3);
    EXPECT_EQ(other.GetInt(L"PavraCfg", L"Missing", 42), 42);
    wchar_t szValue[8] = {};
    // An 8-character buffer holds 7 characters and the terminator, so the value is cut and 7 is
    // returned. A missing key copies the default and returns its length, 4, and a zero-size buffer
    // returns 0.
    EXPECT_EQ(other.GetString(L"PavlibCfg", L"UserScheme", L"", szValue, 8), 7);
    EXPECT_STREQ(szValue, L"UserSch");
    EXPECT_EQ(other.GetString(L"PavlibCfg", L"Missing", L"dflt", szValue, 8), 4);
    EXPECT_STREQ(szValue, L"dflt");
    EXPECT_EQ(other.GetString(L"PavlibCfg", L"UserScheme", L"", szValue, 0), 0);
    EXPECT_EQ(other.GetHex(L"Kolt", L"Base", -1), 0x1F);
}

struct HexCase {
    const char* name;
    const char* szText;
    int nExpected;
};

void PrintTo(const HexCase& c, std::ostream* out) {
    *out << c.name;
}

class GetHexTest : public PavlibCfgTest, public ::testing::WithParamInterface<HexCase> {};

// Only a lowercase 0x followed by at least one hex digit is read, and reading stops at the first
// non-hex character. 0xffffffff wraps to -1 in an int, and any other text gives the default.
TEST_P(GetHexTest, ReadsOnlyLowerCase0xAndHexDigits) {
    SetCfgPath(L"C:\\Pavlib\\");
    MakeFile(L"C:\\Pavlib\\KoltCfg.ini", std::string("[S]\r\nK=") + GetParam().szText + "\r\n");
    CPavlibCfg cfg;
    ASSERT_EQ(cfg.Initialize(L"KoltCfg.ini"), 1);
    EXPECT_EQ(cfg.GetHex(L"S", L"K", -7), GetParam().nExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, GetHexTest,
    ::testing::Values(HexCase{"Hex", "0x10", 16}, HexCase{"Decimal", "10", -7},
                      HexCase{"UpperX", "0X10", -7}, HexCase{"NoDigits", "0xZZ", -7},
                      HexCase{"PrefixOnly", "0x", -7}, HexCase{"Short", "7", -7},
                      HexCase{"AllBits", "0xffffffff", -1}, HexCase{"TrailingText", "0x1Fg", 0x1F}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PavlibCfgTest, GetHexOfAMissingKeyIsTheDefault) {
    SetCfgPath(L"C:\\Pavlib\\");
    CPavlibCfg cfg;
    // The file is never made, so Initialize returns 0 and GetHex falls back to the default.
    cfg.Initialize(L"KoltCfg.ini");
    EXPECT_EQ(cfg.GetHex(L"S", L"K", 5), 5);
}

TEST_F(PavlibCfgTest, CopiesCarryThePath) {
    SetCfgPath(L"C:\\Pavlib\\");
    CPavlibCfg cfg;
    cfg.Initialize(L"a.ini");
    // Copy construction and assignment both carry the full path.
    CPavlibCfg copy(cfg);
    CPavlibCfg assigned;
    assigned = cfg;
    EXPECT_STREQ(copy.GetFullPath(), L"C:\\Pavlib\\a.ini");
    EXPECT_STREQ(assigned.GetFullPath(), L"C:\\Pavlib\\a.ini");
}

TEST_F(PavlibCfgTest, TheLibraryFindsItsOwnFolder) {
    wchar_t szPath[platform::MAX_PATH] = {};
    CPavlibCfg cfg;
    // Before the module's location is registered, GetDllPath returns nullptr.
    EXPECT_EQ(cfg.GetDllPath(szPath, platform::MAX_PATH), nullptr);

    std::string why;
    ASSERT_TRUE(platform::RegisterModuleLocation(
        L"C:\\Program Files\\Tavrin\\Pavlib\\PavlibDLL.DLL", WATTPLUG_LIBRARY, &why))
        << why;
    // On success the buffer itself is returned, holding the module's folder without a trailing
    // separator. GetHomePath gives the folder above it.
    EXPECT_EQ(cfg.GetDllPath(szPath, platform::MAX_PATH), szPath);
    EXPECT_STREQ(szPath, L"C:\\Program Files\\Tavrin\\Pavlib");
    EXPECT_EQ(cfg.GetHomePath(szPath, platform::MAX_PATH), szPath);
    EXPECT_STREQ(szPath, L"C:\\Program Files\\Tavrin");
    // A buffer that would cut the name gives no folder at all.
    EXPECT_EQ(cfg.GetDllPath(szPath, 20), nullptr);
}

class PavlibProfileTest : public LibraryMachineTest {
  protected:
    PavlibProfileTest() : LibraryMachineTest({.os = platform::WindowsVersion::Vista}) {}
};

TEST_F(PavlibProfileTest, ALocalFileGoesIntoTheProcesssLocalAppData) {
    AddUser(L"u");
    // Running as this account makes its local app data the home of a profile initialized without a
    // folder.
    ASSERT_TRUE(platform::RunAsAccount(L"u"));
    const std::wstring sFile =
        L"C:\\Users\\u\\AppData\\Local\\Tavrin\\Pavlib\\Cfg\\PavrelProfile.ini";
    ASSERT_FALSE(platform::PathFileExistsW(L"C:\\Users\\u\\AppData\\Local\\Tavrin"));

    CPavlibProfile profile;
    wchar_t szHome[platform::MAX_PATH] = {};
    EXPECT_STREQ(profile.GetHomePath(szHome, platform::MAX_PATH),
                 L"C:\\Users\\u\\AppData\\Local\\Tavrin\\Pavlib\\Cfg");
    // Initialize creates the missing folders and an empty file, and returns 1.
    EXPECT_EQ(profile.Initialize(L"PavrelProfile.ini", nullptr, 0), 1);
    EXPECT_STREQ(profile.GetFullPath(), sFile.c_str());
    EXPECT_TRUE(platform::PathFileExistsW(sFile.c_str()));
    EXPECT_EQ(FileText(sFile), "");

    // An existing file is kept as it is.
    EXPECT_NE(profile.PutInt(L"Scheme0", L"IfShow", 1), 0);
    CPavlibProfile again;
    // A second profile finds the existing file and reads the written value back.
    EXPECT_EQ(again.Initialize(L"PavrelProfile.ini", nullptr, 0), 1);
    EXPECT_EQ(again.GetInt(L"Scheme0", L"IfShow", 0), 1);
}

TEST_F(PavlibProfileTest, AGivenFolderLosesOneFinalSeparator) {
    CPavlibProfile profile;
    // One final backslash is dropped before the name is added with its own separator. A folder
    // without a final backslash gets the separator, and missing parent folders are created.
    EXPECT_EQ(profile.Initialize(L"UserSchemes.ini", L"C:\\cfg\\", 0), 1);
    EXPECT_STREQ(profile.GetFullPath(), L"C:\\cfg\\UserSchemes.ini");
    EXPECT_TRUE(platform::PathFileExistsW(L"C:\\cfg\\UserSchemes.ini"));

    CPavlibProfile nested;
    EXPECT_EQ(nested.Initialize(L"x.ini", L"C:\\a\\b\\c", 0), 1);
    EXPECT_STREQ(nested.GetFullPath(), L"C:\\a\\b\\c\\x.ini");
}

TEST_F(PavlibProfileTest, AUserNameFindsThatUsersFolder) {
    AddUser(L"anna");
    CPavlibProfile profile;
    // With the third argument 1, the second is a user name, matched regardless of case, and that
    // user's local app data is used. An unknown name fails with 0.
    EXPECT_EQ(profile.Initialize(L"PavrelProfile.ini", L"Anna", 1), 1);
    EXPECT_STREQ(profile.GetFullPath(),
                 L"C:\\Users\\anna\\AppData\\Local\\Tavrin\\Pavlib\\Cfg\\PavrelProfile.ini");

    CPavlibProfile unknown;
    EXPECT_EQ(unknown.Initialize(L"PavrelProfile.ini", L"nobody", 1), 0);
}

TEST_F(PavlibProfileTest, AFileThatCannotBeMadeFails) {
    // A file stands where the folder would be.
    MakeFile(L"C:\\blocked");
    CPavlibProfile profile;
    // A file in the folder's place stops the folders from being made, so Initialize returns 0; a
    // folder bearing the file's name stops the file in the same way.
    EXPECT_EQ(profile.Initialize(L"x.ini", L"C:\\blocked\\cfg", 0), 0);
    // So does a folder of the file's name.
    MakeFile(L"C:\\cfg\\dir.ini\\inside");
    EXPECT_EQ(profile.Initialize(L"dir.ini", L"C:\\cfg", 0), 0);
}

class ProfileWithoutAccountTest : public LibraryMachineTest {
  protected:
    ProfileWithoutAccountTest() : LibraryMachineTest({}, false) {}
};

TEST_F(ProfileWithoutAccountTest, WithoutALocalAppDataThereIsNoLocalFile) {
    MakeLogFolder();
    CPavlibProfile profile;
    wchar_t szHome[platform::MAX_PATH] = {};
    EXPECT_EQ(profile.GetHomePath(szHome, platform::MAX_PATH), nullptr);
    // Without a home folder, Initialize fails with 0 and creates no file at the root either, and
    // the failed folder lookup is logged.
    EXPECT_EQ(profile.Initialize(L"PavrelProfile.ini", nullptr, 0), 0);
    EXPECT_FALSE(platform::PathFileExistsW(L"C:\\PavrelProfile.ini"));
    EXPECT_FALSE(platform::PathFileExistsW(L"\\PavrelProfile.ini"));
    EXPECT_THAT(Log(), HasSubstr("SHGetFolderPath failed for -2147467259\r\n"));
}

}  // namespace
