// The user table and the resolution of account names.

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "PluginTestSupport.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(UserInfoFolder, unit);
PAVREL_SUITE_LABELS(UserInfoTest, unit);

namespace {

class UserInfoTest : public PluginMachineTest {
  protected:
    // Returns the index of the user's table entry, or -1 when the name cannot be resolved. When
    // pCopy is given, it receives the entry.
    int Resolve(const std::wstring& sUser, USER_INFO* pCopy = nullptr) {
        return CPluginHelper::Instance()->GetUserInfoIndex(sUser.c_str(), pCopy);
    }
    const USER_INFO& Entry(int nIndex) { return CPluginHelper::Instance()->m_UserInfo[nIndex]; }
    static std::wstring Qualified(const std::wstring& sName) { return L"PAVREL-NB\\" + sName; }
};

TEST_F(UserInfoTest, ResolvesTheSidAndTheConfigurationFolderOnce) {
    MakeLogFolder();
    std::wstring sSid = AddUser(L"anna");
    USER_INFO entry{};
    EXPECT_EQ(Resolve(L"PAVREL-NB\\anna", &entry), 0);
    EXPECT_EQ(entry.nValid, 1);
    EXPECT_EQ(std::wstring(entry.szUserID), L"PAVREL-NB\\anna");
    EXPECT_EQ(std::wstring(entry.szSid), sSid);
    EXPECT_EQ(std::wstring(entry.szCfgFolder), LocalAppData(sSid) + L"\\Tavrin\\Pavlib\\Cfg");
    EXPECT_NE(Log().find("can't find subkey&path, find an empty one 0\r\n"), std::string::npos);
    EXPECT_NE(Log().find("set subkey&path at pos0 succeed\r\n"), std::string::npos);

    // Another spelling of the same name finds the entry without resolving it again.
    std::wstring sFolder = entry.szCfgFolder;
    // Moving LocalAppData after the first resolve shows whether the folder is read again. The
    // differently cased name must still return the stored folder.
    SetLocalAppData(sSid, L"C:\\elsewhere");
    EXPECT_EQ(Resolve(L"pavrel-nb\\ANNA", &entry), 0);
    EXPECT_EQ(std::wstring(entry.szCfgFolder), sFolder);
    EXPECT_NE(Log().find("find the subkey&path 0\r\n"), std::string::npos);
}

struct FOLDER_CASE {
    const char* szWhat;
    const wchar_t* szLocalAppData;
    const wchar_t* szCfgFolder;
};

// Lets gtest print a case by its label instead of its bytes.
void PrintTo(const FOLDER_CASE& c, std::ostream* os) {
    *os << c.szWhat;
}

class UserInfoFolder : public UserInfoTest, public ::testing::WithParamInterface<FOLDER_CASE> {};

TEST_P(UserInfoFolder, AppendsTheSubfolderWithOneSeparator) {
    std::wstring sSid = AddUser(L"a");
    SetLocalAppData(sSid, GetParam().szLocalAppData);
    USER_INFO entry{};
    ASSERT_EQ(Resolve(L"a", &entry), 0);
    EXPECT_EQ(std::wstring(entry.szCfgFolder), GetParam().szCfgFolder);
}

// A trailing separator is not doubled and a missing one is added. An empty LocalAppData yields an
// empty folder rather than the bare subfolder.
INSTANTIATE_TEST_SUITE_P(Cases, UserInfoFolder,
                         ::testing::Values(
                             FOLDER_CASE{
                                 "NoSeparator",
                                 L"C:\\Documents and Settings\\a\\Local Settings\\Application Data",
                                 L"C:\\Documents and Settings\\a\\Local Settings\\Application "
                                 L"Data\\Tavrin\\Pavlib\\Cfg"},
                             FOLDER_CASE{"TrailingSeparator", L"C:\\Users\\a\\AppData\\Local\\",
                                         L"C:\\Users\\a\\AppData\\Local\\Tavrin\\Pavlib\\Cfg"},
                             FOLDER_CASE{"Empty", L"", L""}),
                         [](const auto& test) { return std::string(test.param.szWhat); });

TEST_F(UserInfoTest, AFolderThatWouldNotFitIsNotResolved) {
    std::wstring sSid = AddUser(L"a");
    SetLocalAppData(sSid, L"C:\\" + std::wstring(240, L'x'));
    EXPECT_EQ(Resolve(L"a"), -1);
    EXPECT_EQ(Entry(0).nValid, 0);
}

TEST_F(UserInfoTest, UnknownAndLoggedOffAccountsAreNotResolved) {
    MakeLogFolder();
    // Passing false gives an account whose profile folder cannot be read. The log shows the SID
    // lookup failure, 1332, for the unknown name and the shell-folder failure for this one.
    AddUser(L"away", false);
    EXPECT_EQ(Resolve(L"PAVREL-NB\\nobody"), -1);
    EXPECT_EQ(Resolve(L"PAVREL-NB\\away"), -1);
    EXPECT_EQ(Entry(0).nValid, 0);
    EXPECT_NE(Log().find("Get SID failed 1332 in LookupAcountName \r\n"), std::string::npos)
        << Log();
    EXPECT_NE(Log().find("GetCurrentUserSubkeyProfilePath: open shell folder key "),
              std::string::npos);
    EXPECT_NE(Log().find("set subkey&path at pos0 failed\r\n"), std::string::npos);
}

TEST_F(UserInfoTest, ASeventeenthUserTakesEntryTwo) {
    MakeLogFolder();
    std::vector<std::wstring> users;
    // Seventeen users are added. The first sixteen fill entries 0 to 15, and the seventeenth
    // replaces entry 2.
    for (int i = 0; i < 17; ++i) {
        users.push_back(L"user" + std::to_wstring(i));
        AddUser(users.back());
    }
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(Resolve(users[i]), i);
    }
    EXPECT_EQ(Resolve(users[16]), 2);
    EXPECT_EQ(std::wstring(Entry(2).szUserID), users[16]);
    EXPECT_NE(Log().find("can't find empty one, replace 2\r\n"), std::string::npos);
    // The user who had entry 2 is resolved anew, into entry 2 again since none is free.
    EXPECT_EQ(Resolve(users[2]), 2);
    EXPECT_EQ(Resolve(users[5]), 5);
    // A failed resolve leaves entry 2 free, and the next new user takes it.
    EXPECT_EQ(Resolve(L"stranger"), -1);
    EXPECT_EQ(Entry(2).nValid, 0);
    EXPECT_EQ(Resolve(users[16]), 2);
}

TEST_F(UserInfoTest, NewUsersAtTheSameMomentGetEntriesOfTheirOwn) {
    std::vector<std::wstring> users;
    for (int i = 0; i < 16; ++i) {
        users.push_back(L"user" + std::to_wstring(i));
        AddUser(users.back());
    }
    std::vector<int> indexes(users.size(), -1);
    std::vector<std::wstring> sids(users.size());
    std::vector<std::thread> threads;
    // Sixteen threads resolve sixteen new names at once. Distinct non-negative indexes with
    // matching szUserID show that no two threads claimed the same free entry.
    for (std::size_t i = 0; i < users.size(); ++i) {
        threads.emplace_back([&, i] {
            USER_INFO entry{};
            indexes[i] = Resolve(users[i], &entry);
            sids[i] = entry.szSid;
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::set<int> distinct(indexes.begin(), indexes.end());
    EXPECT_EQ(distinct.size(), users.size());
    EXPECT_EQ(distinct.count(-1), 0u);
    for (std::size_t i = 0; i < users.size(); ++i) {
        EXPECT_EQ(std::wstring(Entry(indexes[i]).szUserID), users[i]);
    }
}

}  // namespace
