/*
 * Tests the shared base of the configuration classes: the DBGOUT logger, the version each class
 * reports, and the search for a logged-on user's registry hive and local app-data folder. DBGOUT
 * formats a wide string, converts it to the code page and appends it with CRLF to the log, but
 * only when the log folder exists. ProfilePathTest adds accounts and their hives under HKEY_USERS,
 * edits those hives, then calls GetCurrentUserSubkeyProfilePath through its Find helper.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LibraryTestSupport.h"
#include "PavlibCfg.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(LibraryLogTest, unit);
PAVREL_SUITE_LABELS(ProfilePathTest, unit);
PAVREL_SUITE_LABELS(VersionTest, unit);

namespace {

using ::testing::HasSubstr;

class LibraryLogTest : public LibraryMachineTest {};

TEST_F(LibraryLogTest, AppendsEachLineInTextModeInTheCodePage) {
    MakeLogFolder();
    // The accented character is written as one code-page byte, and each call ends its own line
    // with CRLF.
    CPavlibBase::DBGOUT(L"first %s %d", L"caf\u00e9", 7);
    CPavlibBase::DBGOUT(L"second");
    EXPECT_EQ(Log(), "first caf\xe9 7\r\nsecond\r\n");
}

TEST_F(LibraryLogTest, CutsALongLineTo1022Characters) {
    MakeLogFolder();
    // 1500 characters are cut to 1022 before the line end is added.
    CPavlibBase::DBGOUT(L"%s", std::wstring(1500, L'a').c_str());
    EXPECT_EQ(Log(), std::string(1022, 'a') + "\r\n");
}

TEST_F(LibraryLogTest, WritesNothingWhenTheFolderIsMissing) {
    // DBGOUT does not create the missing folder, so the line is dropped.
    CPavlibBase::DBGOUT(L"lost");
    EXPECT_FALSE(std::filesystem::exists(LogFolder()));
}

TEST(VersionTest, EveryConfigurationClassReports1000) {
    // Both classes report 1000 when called through a CPavlibBase pointer.
    std::unique_ptr<CPavlibBase> pCfg = std::make_unique<CPavlibCfg>();
    std::unique_ptr<CPavlibBase> pProfile = std::make_unique<CPavlibProfile>();
    EXPECT_EQ(pCfg->GetVersion(), 1000u);
    EXPECT_EQ(pProfile->GetVersion(), 1000u);
}

class ProfilePathTest : public LibraryMachineTest {
  protected:
    static std::wstring ExplorerKey(const std::wstring& sSid) {
        return sSid + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
    }

    // Calls the lookup with MAX_PATH-sized buffers and copies back the sub key, folder and
    // returned size only for the outputs asked for. It returns the lookup's answer, 1 when the
    // user was found.
    int Find(const wchar_t* szUser, std::wstring* pSubKey = nullptr, std::wstring* pPath = nullptr,
             platform::DWORD* pcbPath = nullptr) {
        wchar_t szSubKey[platform::MAX_PATH] = {};
        wchar_t szPath[platform::MAX_PATH] = {};
        platform::DWORD cbPath = sizeof(szPath) / 2;
        CPavlibCfg base;
        int nFound =
            base.GetCurrentUserSubkeyProfilePath(szUser, szSubKey, nullptr, szPath, &cbPath);
        if (pSubKey)
            *pSubKey = szSubKey;
        if (pPath)
            *pPath = szPath;
        if (pcbPath)
            *pcbPath = cbPath;
        return nFound;
    }
};

TEST_F(ProfilePathTest, FindsTheUserPastAHiveWithoutAnExplorerKey) {
    const std::wstring sAnna = AddUser(L"anna");
    const std::wstring sBob = AddUser(L"bob");
    // Anna's hive comes first under HKEY_USERS; it loses its Explorer key.
    ASSERT_TRUE(platform::RunAsAccount(L"anna"));
    // Removing the Explorer key and its Shell Folders sub key from the first hive makes the search
    // step past that hive.
    ASSERT_EQ(platform::RegDeleteKeyW(platform::HKEY_USERS,
                                      (ExplorerKey(sAnna) + L"\\Shell Folders").c_str()),
              platform::ERROR_SUCCESS);
    ASSERT_EQ(platform::RegDeleteKeyW(platform::HKEY_USERS, ExplorerKey(sAnna).c_str()),
              platform::ERROR_SUCCESS);
    ASSERT_TRUE(platform::RunAsServiceAccount());
    WriteString(platform::HKEY_USERS, ExplorerKey(sBob) + L"\\Shell Folders", L"Local AppData",
                L"C:\\Users\\bob\\Local");

    std::wstring sSubKey;
    std::wstring sPath;
    platform::DWORD cbPath = 0;
    // The name matches regardless of case. The sub key is the hive's PowerPolicies key, and the
    // size comes back in bytes, at least two per character.
    ASSERT_EQ(Find(L"BOB", &sSubKey, &sPath, &cbPath), 1);
    EXPECT_EQ(sSubKey, sBob + L"\\Control Panel\\PowerCfg\\PowerPolicies");
    EXPECT_EQ(sPath, L"C:\\Users\\bob\\Local");
    EXPECT_GE(cbPath, 2 * sPath.size());
    // The hive that lost its Explorer key no longer yields its user.
    EXPECT_EQ(Find(L"anna"), 0);
}

TEST_F(ProfilePathTest, OnlyLoggedOnUsersAreFound) {
    // An account added as not logged on is not found, just like an unknown name.
    AddUser(L"carol", false);
    EXPECT_EQ(Find(L"carol"), 0);
    EXPECT_EQ(Find(L"nobody"), 0);
}

TEST_F(ProfilePathTest, AFolderThatDoesNotFitDoesNotSpoilTheNextHive) {
    const std::wstring sAnna = AddUser(L"anna");
    const std::wstring sBob = AddUser(L"bob");
    // Both hives name the same logon user; the first one's folder is too long for the buffer.
    WriteString(platform::HKEY_USERS, ExplorerKey(sAnna), L"Logon User Name", L"bob");
    WriteString(platform::HKEY_USERS, ExplorerKey(sAnna) + L"\\Shell Folders", L"Local AppData",
                std::wstring(400, L'x'));
    std::wstring sSubKey;
    std::wstring sPath;
    ASSERT_EQ(Find(L"bob", &sSubKey, &sPath), 1);
    EXPECT_EQ(sSubKey, sBob + L"\\Control Panel\\PowerCfg\\PowerPolicies");
    EXPECT_THAT(sPath, HasSubstr(L"bob"));
}

}  // namespace
