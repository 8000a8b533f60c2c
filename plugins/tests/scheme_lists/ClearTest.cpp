// Clearing on XP and Vista: the caller's schemes, list section and files; every listed user's
// schemes, the shared files and the machine's key; and every profile's key and files, for users
// who are logged on (whose hive Windows holds) and users who are logged off.

#include <gtest/gtest.h>

#include <string>

#include "ListTestSupport.h"
#include "platform/token.h"
#include "test_labels.h"

// Exercises the clear calls of CTestSchemeEx (ClearPavrel, ClearPwrSchemes,
// ClearCurrentUserSettings, ClearCfgSettings) and its privilege call against the machine the
// fixtures set up, and runs each ClearTest once for XP and once for Vista. Each test makes users
// with MakeUser, adds schemes through For(user), and puts files and registry keys in place. It
// then empties the log with ClearLog, runs one clear, and checks what is left: the set of schemes,
// each user's list, the files, the keys and the order of the log lines. LogPosition reads the log
// as whole lines, so a test can show that one step came before another. PrivilegeTest runs on XP
// only, switches the running account, and switches back to the service account in TearDown.
PAVREL_SUITE_LABELS(ClearTest, unit);
PAVREL_SUITE_LABELS(PrivilegeTest, unit);

namespace {

using platform::WindowsVersion;

// Each wide character is copied into one char, so only text whose characters fit in a byte comes
// through unchanged. The SIDs and paths compared against the narrow log text are built that way.
std::string Narrow(const std::wstring& sText) {
    return std::string(sText.begin(), sText.end());
}

// Adds helpers that put a user's file or registry key in place, and helpers that read back what a
// clear left behind.
class ClearTest : public SchemeListTest {
  protected:
    // A file in the user's configuration folder, with one line in it.
    static std::wstring PutUserFile(const ListUser& user, const wchar_t* szName) {
        std::wstring sPath = user.sCfgFolder + L"\\" + szName;
        // The folder is made first so that WriteIni has somewhere to create the file. The result
        // is ignored, so a folder that already exists does not stop the write.
        platform::SHCreateDirectoryExW(nullptr, user.sCfgFolder.c_str(), nullptr);
        // Only the file's existence matters to the tests, so a single line is enough to create it.
        WriteIni(sPath, L"Scheme7", L"IfShow", L"1");
        return sPath;
    }
    // The user's own Pavra key, written while his hive is loaded.
    static std::wstring PutUserKey(const ListUser& user) {
        // The key lives under the user's SID below HKEY_USERS, so it can be written and seen only
        // while that user's hive is loaded.
        std::wstring sKey = user.sSid + L"\\Software\\Tavrin\\Pavra";
        platform::HKEY hKey = nullptr;
        // EXPECT rather than ASSERT is used because gtest's ASSERT macros can only be used in
        // functions that return void.
        EXPECT_EQ(platform::RegCreateKeyExW(platform::HKEY_USERS, sKey.c_str(), 0, nullptr, 0,
                                            platform::KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
                  platform::ERROR_SUCCESS);
        platform::DWORD dwValue = 1;
        platform::RegSetValueExW(hKey, L"FirstRun", 0, platform::REG_DWORD,
                                 reinterpret_cast<const platform::BYTE*>(&dwValue),
                                 sizeof(dwValue));
        platform::RegCloseKey(hKey);
        return sKey;
    }
    // Whether Windows has nothing but its own schemes. On Vista the store's slots are gone with
    // the store, so Windows is asked itself.
    bool OnlyWindowsSchemesLeft() const {
        // On XP the existing indexes must equal WindowsSchemes exactly. On Vista the count that
        // VistaSchemeCount reports must be 3.
        return IsVista() ? VistaSchemeCount() == 3 : ExistingSchemes() == WindowsSchemes();
    }
    // The position of a line in the log, or npos.
    std::size_t LogPosition(const std::string& sLine) const {
        // A CRLF is put in front of the log, and the line is wrapped in CRLFs, so only whole lines
        // match. A search for "DeletePwrScheme(7)" therefore skips a "DeletePwrScheme(70)" line,
        // and a match on the log's first line is still found. The position counts the added CRLF,
        // but callers only compare positions with each other or with npos.
        return ("\r\n" + Log()).find("\r\n" + sLine + "\r\n");
    }
};

// 5 and -1 are neither of the choices the other tests pass (0 and 1). ClearPavrel still answers 1,
// but it deletes, removes and logs nothing.
TEST_P(ClearTest, AnyOtherChoiceClearsNothing) {
    ListUser anna = MakeUser(L"anna");
    int nIndex = For(anna).AddPwrScheme(L"Mine", L"", SOURCE, L"anna");
    ASSERT_GE(nIndex, 0);
    std::wstring sFile = PutUserFile(anna, L"PavrelProfile.ini");
    std::set<int> before = ExistingSchemes();
    // The log is emptied here so that the empty-log check covers only the two ClearPavrel calls.
    ClearLog();
    EXPECT_EQ(For(anna).ClearPavrel(5), 1);
    EXPECT_EQ(For(anna).ClearPavrel(-1), 1);
    EXPECT_EQ(ExistingSchemes(), before);
    EXPECT_EQ(ListOf(anna), (std::vector<ListEntry>{{nIndex, L"Mine"}}));
    EXPECT_TRUE(FileExists(sFile));
    EXPECT_EQ(Log(), "");
}

TEST_P(ClearTest, TheCallersSchemesGoNewestFirstAndHeStaysListed) {
    // The next indexes are 7, 8 and 9: after policy 6 on XP, from slot 7 on Vista.
    if (IsVista()) {
        // On Vista the store hands out the slot SchemeMaxIndex names, so anna's first add gets 7.
        SetStoreValue(L"Schemes", L"SchemeMaxIndex", L"7");
    } else {
        // On XP, Windows' policy 1 and its processor policy are copied into a new policy 6, so the
        // next free index is 7. Because policy 6 is in no list, no clear removes it.
        platform::POWER_POLICY policy = {};
        ASSERT_TRUE(platform::ReadPwrScheme(1, &policy));
        platform::MACHINE_PROCESSOR_POWER_POLICY processor = {};
        ASSERT_TRUE(platform::ReadProcessorPwrScheme(1, &processor));
        platform::UINT uSix = 6;
        ASSERT_TRUE(platform::WritePwrScheme(&uSix, L"Six", L"", &policy));
        ASSERT_TRUE(platform::WriteProcessorPwrScheme(6, &processor));
    }
    ListUser anna = MakeUser(L"anna");
    ListUser bert = MakeUser(L"bert");
    for (int nExpected : {7, 8, 9}) {
        std::wstring sName = L"Scheme " + std::to_wstring(nExpected);
        ASSERT_EQ(For(anna).AddPwrScheme(sName.c_str(), L"", SOURCE, L"anna"), nExpected);
    }
    // Bert's scheme follows anna's three at 10, and anna's clear must leave it alone.
    int nBerts = For(bert).AddPwrScheme(L"Bert's", L"", SOURCE, L"bert");
    ASSERT_EQ(nBerts, 10);
    std::wstring sProfile = PutUserFile(anna, L"PavrelProfile.ini");
    std::wstring sStore = PutUserFile(anna, L"PowerSchemes.ini");
    std::wstring sBertsProfile = PutUserFile(bert, L"PavrelProfile.ini");
    // The clear first moves away from the scheme that is about to go.
    CTestSchemeEx engine = For(anna);
    // Scheme 9 is made active so that the clear first has to switch to another scheme before it
    // deletes 9. The next line confirms the switch happened.
    ASSERT_EQ(engine.SetActivePwrScheme(9), -1);
    ASSERT_EQ(engine.GetActivePwrScheme(0), 9);
    ClearLog();

    // Choice 1 clears only the caller. Afterwards Windows' scheme 1 is active.
    EXPECT_EQ(engine.ClearPavrel(1), 1);
    EXPECT_EQ(engine.GetActivePwrScheme(0), 1);
    // What remains is Windows' own schemes, policy 6 on XP, and bert's scheme.
    std::set<int> expected = WindowsSchemes();
    if (!IsVista())
        expected.insert(6);
    expected.insert(nBerts);
    EXPECT_EQ(ExistingSchemes(), expected);
    // Anna's section loses its count and its entries, yet she still appears among the listed
    // users.
    EXPECT_EQ(ReadIni(UserSchemes(), anna.sSid.c_str(), L"Number"), L"<none>");
    EXPECT_EQ(ReadIni(UserSchemes(), anna.sSid.c_str(), L"Scheme0"), L"<none>");
    EXPECT_EQ(ListedUsers(), (std::vector<std::wstring>{anna.sSid, bert.sSid}));
    EXPECT_EQ(ListOf(bert), (std::vector<ListEntry>{{nBerts, L"Bert's"}}));
    EXPECT_FALSE(FileExists(sProfile));
    EXPECT_FALSE(FileExists(sStore));
    EXPECT_TRUE(FileExists(sBertsProfile));

    EXPECT_NE(LogPosition("enter ClearPavrel: ClearCurrentUserSettings"), std::string::npos);
    EXPECT_NE(
        LogPosition("ClearCurrentUserSettings: Get username=" + Narrow(anna.sSid) + ", Number=3"),
        std::string::npos)
        << Log();
    // If 9 or 8 is missing, its position is npos, the largest size_t, so EXPECT_LT fails. Only 7
    // needs its own assert.
    std::size_t nNine = LogPosition("ClearCurrentUserSettings: DeletePwrScheme(9)");
    std::size_t nEight = LogPosition("ClearCurrentUserSettings: DeletePwrScheme(8)");
    std::size_t nSeven = LogPosition("ClearCurrentUserSettings: DeletePwrScheme(7)");
    ASSERT_NE(nSeven, std::string::npos) << Log();
    EXPECT_LT(nNine, nEight);
    EXPECT_LT(nEight, nSeven);
    // The profile file and the store file are logged with different wording, and each is matched
    // exactly as written.
    EXPECT_NE(LogPosition("ClearCurrentUserSettings: delete file = " + Narrow(sProfile)),
              std::string::npos)
        << Log();
    EXPECT_NE(LogPosition("ClearCurrentUserSettings: DeleteFile " + Narrow(sStore)),
              std::string::npos)
        << Log();
}

TEST_P(ClearTest, AllUsersAreClearedAndALoggedOnUsersKeyStays) {
    ListUser anna = MakeUser(L"anna");
    ListUser bert = MakeUser(L"bert");
    ASSERT_GE(For(anna).AddPwrScheme(L"Anna's", L"", SOURCE, L"anna"), 0);
    ASSERT_GE(For(anna).AddPwrScheme(L"Anna's too", L"", SOURCE, L"anna"), 0);
    ASSERT_GE(For(bert).AddPwrScheme(L"Bert's", L"", SOURCE, L"bert"), 0);
    std::wstring sAnnasKey = PutUserKey(anna);
    std::wstring sBertsKey = PutUserKey(bert);
    std::wstring sUserFiles[] = {
        PutUserFile(anna, L"PavrelProfile.ini"),
        PutUserFile(anna, L"PowerSchemes.ini"),
        PutUserFile(bert, L"PavrelProfile.ini"),
        PutUserFile(bert, L"PowerSchemes.ini"),
    };
    std::string why;
    // Bert is logged off so that his hive is not held by Windows. Anna stays logged on.
    ASSERT_EQ(platform::machine_admin::Logoff(L"bert", &why), platform::ERROR_SUCCESS) << why;
    // The shared paths are read before the clear, because the clear deletes these files.
    std::wstring sSharedFiles[] = {UserSchemes(), Store()};
    ASSERT_TRUE(KeyExists(platform::HKEY_LOCAL_MACHINE, L"Software\\Tavrin\\Pavra"));
    ClearLog();

    // Choice 0 clears every listed user, the shared files, the machine's key and every profile.
    EXPECT_EQ(For(anna).ClearPavrel(0), 1);
    for (const std::wstring& sFile : sSharedFiles)
        EXPECT_FALSE(FileExists(sFile)) << Narrow(sFile);
    EXPECT_TRUE(OnlyWindowsSchemesLeft());
    for (const std::wstring& sFile : sUserFiles)
        EXPECT_FALSE(FileExists(sFile)) << Narrow(sFile);
    EXPECT_FALSE(KeyExists(platform::HKEY_LOCAL_MACHINE, L"Software\\Tavrin\\Pavra"));
    // Only the one key under the parent goes; its sibling stays.
    EXPECT_TRUE(KeyExists(platform::HKEY_LOCAL_MACHINE, L"Software\\Tavrin\\Pavlib"));
    // Windows holds anna's hive, so her key stays; bert's hive was loaded, cleared and unloaded.
    EXPECT_TRUE(KeyExists(platform::HKEY_USERS, sAnnasKey));
    // No SID subkey for bert is left under HKEY_USERS, so his hive was unloaded after the clear.
    // Logging him back on loads it again, so his key can be checked.
    EXPECT_FALSE(KeyExists(platform::HKEY_USERS, bert.sSid));
    ASSERT_EQ(platform::machine_admin::Logon(L"bert", &why), platform::ERROR_SUCCESS) << why;
    EXPECT_FALSE(KeyExists(platform::HKEY_USERS, sBertsKey));
    EXPECT_TRUE(KeyExists(platform::HKEY_USERS, bert.sSid + L"\\Software\\Tavrin"));

    EXPECT_NE(LogPosition("enter ClearPavrel: ClearAllUserSettings"), std::string::npos);
    EXPECT_NE(LogPosition("enter ClearPwrSchemes"), std::string::npos);
    // Number=2 matches anna's two adds.
    EXPECT_NE(LogPosition("ClearPwrSchemes: Get username=" + Narrow(anna.sSid) + ", Number=2"),
              std::string::npos)
        << Log();
    EXPECT_NE(LogPosition("ClearCfgSettings: enumerate SID = " + Narrow(bert.sSid)),
              std::string::npos);
    // Anna's hive cannot be loaded while she is logged on. Bert's loads, is cleared, and is
    // unloaded.
    EXPECT_NE(LogPosition("RegLoadKey " + Narrow(anna.sProfile) + "\\NTUSER.DAT failed at 32"),
              std::string::npos)
        << Log();
    EXPECT_NE(LogPosition("RegLoadKey " + Narrow(bert.sProfile) + "\\NTUSER.DAT succeed at 0"),
              std::string::npos)
        << Log();
    EXPECT_NE(LogPosition("Unload key temp successfully"), std::string::npos);
    EXPECT_NE(LogPosition("ClearCfgSettings: enumerate key failed at 259"), std::string::npos);
}

TEST_P(ClearTest, BothClearsMakeActiveASchemeTheyNeverDeleteAndLeaveNoneOfTheUsersBehind) {
    ListUser anna = MakeUser(L"anna");
    struct Case {
        const char* szClear;
        int nWhich;
    };
    // Both choices run on the same user. Each pass adds its own scheme, makes it active, and
    // clears it.
    for (const Case& c : {Case{"the caller's", 1}, Case{"every user's", 0}}) {
        SCOPED_TRACE(c.szClear);
        // On Vista the user's first scheme takes slot 1, the scheme the clears would make
        // active; Windows never deletes its active scheme.
        if (IsVista()) {
            // Slot 1 is emptied and the next index set to 1, so the added scheme takes slot 1.
            // That is the slot the clear would otherwise make active.
            SetStoreValue(L"Scheme 1", nullptr, nullptr);
            SetStoreValue(L"Schemes", L"SchemeMaxIndex", L"1");
            SetStoreValue(L"Scheme 0", L"GUID", L" {381B4222-F694-41f0-9685-FF5BB260DF2E}");
        }
        int nMine = For(anna).AddPwrScheme(L"Mine", L"", 0, L"anna");
        // Source 0 is used here, and the added scheme lands at 1 on Vista and 6 on XP.
        ASSERT_EQ(nMine, IsVista() ? 1 : 6);
        CTestSchemeEx engine = For(anna);
        ASSERT_EQ(engine.SetActivePwrScheme(nMine), -1);

        EXPECT_EQ(engine.ClearPavrel(c.nWhich), 1);
        EXPECT_FALSE(engine.FindPwrScheme(nMine));
        EXPECT_TRUE(OnlyWindowsSchemesLeft());
        if (IsVista()) {
            platform::GUID* pActive = nullptr;
            // PowerGetActiveScheme allocates the GUID it returns, and the caller frees it with
            // LocalFree.
            ASSERT_EQ(platform::PowerGetActiveScheme(nullptr, &pActive), platform::ERROR_SUCCESS);
            EXPECT_EQ(*pActive, platform::GUID_TYPICAL_POWER_SAVINGS);
            platform::LocalFree(pActive);
        } else {
            platform::UINT uActive = 0;
            ASSERT_TRUE(platform::GetActivePwrScheme(&uActive));
            EXPECT_EQ(uActive, 1u);
        }
        // The list is empty after either clear, so neither choice leaves the user's entries
        // behind.
        EXPECT_EQ(ListOf(anna), std::vector<ListEntry>{});
    }
}

TEST_P(ClearTest, TheSharedClearReportsOnlyItsLastStep) {
    ListUser anna = MakeUser(L"anna");
    ASSERT_GE(For(anna).AddPwrScheme(L"Mine", L"", SOURCE, L"anna"), 0);
    // A subkey keeps the machine's key from being deleted; everything else goes.
    platform::HKEY hKey = nullptr;
    // The Settings subkey gives the machine's key a child, so deleting that key fails.
    ASSERT_EQ(platform::RegCreateKeyExW(platform::HKEY_LOCAL_MACHINE,
                                        L"Software\\Tavrin\\Pavra\\Settings", 0, nullptr, 0,
                                        platform::KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
              platform::ERROR_SUCCESS);
    platform::RegCloseKey(hKey);
    std::wstring sList = UserSchemes();
    // The answer is 0 even though the list file and the schemes are gone, because only the result
    // of the last step, the key, is reported.
    EXPECT_EQ(For(anna).ClearPwrSchemes(), 0);
    EXPECT_FALSE(FileExists(sList));
    EXPECT_TRUE(OnlyWindowsSchemesLeft());
    EXPECT_TRUE(Logged("open key Pavra failed at 5")) << Log();

    // Without the list's name nothing is cleared.
    GiveVistaSlots();
    ASSERT_GE(For(anna).AddPwrScheme(L"Mine", L"", SOURCE, L"anna"), 0);
    WriteIni(MainConfig(), L"PavlibCfg", L"UserScheme", nullptr);
    EXPECT_EQ(For(anna).ClearPwrSchemes(), -1);
    EXPECT_EQ(For(anna).ClearCurrentUserSettings(), -1);
    EXPECT_TRUE(Logged("ClearPwrSchemes: initialize the user scheme cfg file failed")) << Log();
    EXPECT_GT(ExistingSchemes().size(), WindowsSchemes().size());
}

TEST_P(ClearTest, AProfileWithALongPathIsClearedToo) {
    // Worked out, the file's path is 202 characters on Vista and 220 on XP: 12 + 140 for the
    // profile folder, 14 or 32 for the local data folder, 18 for the configuration folder, and 18
    // for the file name.
    std::wstring sProfile = L"C:\\Profiles\\" + std::wstring(140, L'p');
    std::wstring sCfg = sProfile +
                        (IsVista() ? L"\\AppData\\Local" : L"\\Local Settings\\Application Data") +
                        L"\\Tavrin\\Pavlib\\Cfg";
    ASSERT_EQ(platform::SHCreateDirectoryExW(nullptr, sCfg.c_str(), nullptr),
              platform::ERROR_SUCCESS);
    std::wstring sFile = sCfg + L"\\PavrelProfile.ini";
    WriteIni(sFile, L"Scheme7", L"IfShow", L"1");
    platform::HKEY hKey = nullptr;
    // A ProfileList entry for a SID no user has points at the long folder. ClearCfgSettings finds
    // the folder through this entry alone.
    ASSERT_EQ(
        platform::RegCreateKeyExW(platform::HKEY_LOCAL_MACHINE,
                                  L"SOFTWARE\\Microsoft\\Windows "
                                  L"NT\\CurrentVersion\\ProfileList\\S-1-5-21-1-2-3-4000",
                                  0, nullptr, 0, platform::KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
        platform::ERROR_SUCCESS);
    // The byte count includes the terminating null: size() + 1 characters.
    ASSERT_EQ(platform::RegSetValueExW(hKey, L"ProfileImagePath", 0, platform::REG_EXPAND_SZ,
                                       reinterpret_cast<const platform::BYTE*>(sProfile.c_str()),
                                       platform::WideBytes(sProfile.size() + 1)),
              platform::ERROR_SUCCESS);
    platform::RegCloseKey(hKey);

    // A default engine is used, not For(user), because ClearCfgSettings goes through every profile
    // rather than one caller.
    CTestSchemeEx engine;
    EXPECT_EQ(engine.ClearCfgSettings(), 0);
    EXPECT_FALSE(FileExists(sFile));
    EXPECT_TRUE(Logged("ClearCfgSettings: get user's path = " + Narrow(sProfile))) << Log();
}

INSTANTIATE_TEST_SUITE_P(BothVersions, ClearTest, platform::testing::XpAndVista(),
                         VersionParamName);

// Runs on an XP machine only. TearDown returns to the service account, so a test that switched to
// anna does not leave her account running.
class PrivilegeTest : public EngineMachineTest {
  protected:
    PrivilegeTest() : EngineMachineTest(WindowsVersion::Xp) {}
    void TearDown() override { EXPECT_TRUE(platform::RunAsServiceAccount()); }
};

TEST_F(PrivilegeTest, OnlyAnAccountThatHoldsBothPrivilegesGetsThemEnabled) {
    CTestSchemeEx engine;
    // The service account holds both privileges and gets 1. Anna holds neither and gets 0.
    EXPECT_EQ(engine.EnableRestoreBackupPrivilege(), 1);
    AddUser(L"anna");
    ASSERT_TRUE(platform::RunAsAccount(L"anna"));
    EXPECT_EQ(engine.EnableRestoreBackupPrivilege(), 0);
    // Without the privileges no hive can be loaded.
    EXPECT_EQ(engine.ClearUserRegSettings(L"C:\\Documents and Settings\\anna\\NTUSER.DAT",
                                          L"S-1-5-21-1-2-3-4000"),
              0);
}

}  // namespace
