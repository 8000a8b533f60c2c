// Deleting schemes on XP and Vista: Windows' own schemes stay, a deleted scheme leaves Windows and
// the store, and the caller's list closes the gap it leaves.

#include <gtest/gtest.h>

#include <string>

#include "ListTestSupport.h"
#include "test_labels.h"

// Checks DeletePwrScheme of CTestSchemeEx, called with and without a user name, on XP and on
// Vista. Every test starts with user anna from SetUp. AddForAnna adds a listed scheme and stores a
// value for it, so the test can see the scheme's store section disappear. After each delete, a
// test compares what Windows still has (ExistingSchemes, WindowsName, VistaSchemeCount), the
// store's sections and anna's list. XpDeleteTest and VistaDeleteTest reuse the fixture for cases
// that exist on one version only. VistaDeleteTest also withholds a Windows function through
// m_machine.
PAVREL_SUITE_LABELS(DeleteTest, unit);
PAVREL_SUITE_LABELS(VistaDeleteTest, unit);
PAVREL_SUITE_LABELS(XpDeleteTest, unit);

namespace {

using platform::WindowsVersion;

class DeleteTest : public SchemeListTest {
  protected:
    void SetUp() override {
        SchemeListTest::SetUp();
        // Anna exists before every test, so each test can list schemes under her name.
        m_anna = MakeUser(L"anna");
    }
    // A new scheme of anna's, with a stored value so that its store section exists.
    int AddForAnna(const wchar_t* szName) {
        CTestSchemeEx engine = For(m_anna);
        int nIndex = engine.AddPwrScheme(szName, L"", SOURCE, L"anna");
        EXPECT_GE(nIndex, 0);
        // Setting Wifi creates the store section "Scheme N". For example, index 7 gives "Scheme
        // 7", so the delete's removal of that section can be checked.
        EXPECT_EQ(engine.SetPwrVariable(nIndex, 1, L"Wifi", 1), 1);
        return nIndex;
    }
    static std::wstring Section(int nIndex) { return L"Scheme " + std::to_wstring(nIndex); }

    ListUser m_anna;
};

TEST_P(DeleteTest, WindowsOwnSchemesAreNeverDeleted) {
    for (int nIndex : WindowsSchemes()) {
        SCOPED_TRACE(nIndex);
        // Windows' schemes are refused both with and without a user name, and the answer is 0 each
        // time.
        EXPECT_EQ(For(m_anna).DeletePwrScheme(nIndex, L"anna"), 0);
        EXPECT_EQ(For(m_anna).DeletePwrScheme(nIndex), 0);
    }
    EXPECT_EQ(ExistingSchemes(), WindowsSchemes());
    // The refusal comes before any call to Windows, because Windows' delete-failure line never
    // shows up in the log.
    EXPECT_EQ(Log().find("delete windows power scheme failed"), std::string::npos) << Log();
}

TEST_P(DeleteTest, ASchemeOutsideTheCallersListIsDeletedAndTheListStays) {
    int nKept = AddForAnna(L"Kept");
    // Added without a user name, so the scheme is in no list.
    int nOther = For(m_anna).AddPwrScheme(L"Other", L"", SOURCE);
    ASSERT_GE(nOther, 0);
    ASSERT_EQ(For(m_anna).SetPwrVariable(nOther, 1, L"Wifi", 1), 1);
    ASSERT_NE(StoreValue(Section(nOther).c_str(), L"Wifi"), L"<none>");

    // Deleting a scheme anna has not listed still succeeds, and her list is left as it was.
    EXPECT_EQ(For(m_anna).DeletePwrScheme(nOther, L"anna"), 1);
    EXPECT_FALSE(For(m_anna).FindPwrScheme(nOther));
    EXPECT_EQ(StoreValue(Section(nOther).c_str(), L"Wifi"), L"<none>");
    EXPECT_EQ(ListOf(m_anna), (std::vector<ListEntry>{{nKept, L"Kept"}}));
    EXPECT_EQ(StoreValue(Section(nKept).c_str(), L"Wifi"), L"1");
}

TEST_P(DeleteTest, DeletingTheMiddleEntryMovesTheLaterOnesDown) {
    int nFirst = AddForAnna(L"First");
    int nMiddle = AddForAnna(L"Middle");
    int nLast = AddForAnna(L"Last");
    EXPECT_EQ(For(m_anna).DeletePwrScheme(nMiddle, L"anna"), 1);
    EXPECT_EQ(ListOf(m_anna), (std::vector<ListEntry>{{nFirst, L"First"}, {nLast, L"Last"}}));
    // After the middle entry goes, Number drops from 3 to 2, and First and Last keep their order.
    EXPECT_EQ(ReadIni(UserSchemes(), m_anna.sSid.c_str(), L"Number"), L"2");
    EXPECT_EQ(ExistingSchemes(), [&] {
        std::set<int> expected = WindowsSchemes();
        expected.insert({nFirst, nLast});
        return expected;
    }());
    // Then the last, and then the first: the list empties.
    EXPECT_EQ(For(m_anna).DeletePwrScheme(nLast, L"anna"), 1);
    EXPECT_EQ(ListOf(m_anna), (std::vector<ListEntry>{{nFirst, L"First"}}));
    EXPECT_EQ(For(m_anna).DeletePwrScheme(nFirst, L"anna"), 1);
    EXPECT_TRUE(ListOf(m_anna).empty());
    EXPECT_EQ(ExistingSchemes(), WindowsSchemes());
}

TEST_P(DeleteTest, AFailedDeleteLeavesTheListAsItIs) {
    int nIndex = AddForAnna(L"Mine");
    std::vector<ListEntry> before = ListOf(m_anna);
    // Neither index has a scheme, so both deletes answer 0 and the list is unchanged.
    EXPECT_EQ(For(m_anna).DeletePwrScheme(nIndex + 10, L"anna"), 0);
    EXPECT_EQ(For(m_anna).DeletePwrScheme(-1, L"anna"), 0);
    EXPECT_EQ(ListOf(m_anna), before);
    if (!IsVista()) {
        // A negative index goes on to Windows, which has no such policy.
        EXPECT_TRUE(Logged("delete windows power scheme failed 2")) << Log();
    }
}

TEST_P(DeleteTest, WithoutTheStoreTheDeleteFailsAndTheListKeepsTheEntry) {
    int nIndex = AddForAnna(L"Mine");
    // Emptying PowerScheme in the main configuration takes away the store's name.
    WriteIni(MainConfig(), L"PavlibCfg", L"PowerScheme", L"");
    EXPECT_EQ(For(m_anna).DeletePwrScheme(nIndex, L"anna"), 0);
    EXPECT_EQ(ListOf(m_anna).size(), 1u);
    if (!IsVista()) {
        // XP's policy is gone already; Vista cannot even find the scheme without the store.
        EXPECT_FALSE(For(m_anna).FindPwrScheme(nIndex));
        EXPECT_TRUE(Logged("pavlibScheme.Initialize(buffer) failed")) << Log();
    }
}

INSTANTIATE_TEST_SUITE_P(BothVersions, DeleteTest, platform::testing::XpAndVista(),
                         VersionParamName);

// Instantiated for XP only.
class XpDeleteTest : public DeleteTest {};

TEST_P(XpDeleteTest, IndexThreeIsWindowsOwnAndNothingChanges) {
    // Index 3 is refused even without a user name, and its Windows name is unchanged.
    EXPECT_EQ(For(m_anna).DeletePwrScheme(3), 0);
    EXPECT_TRUE(For(m_anna).FindPwrScheme(3));
    EXPECT_EQ(WindowsName(3), L"Always On");
}

TEST_P(XpDeleteTest, WithoutTheMainFileTheDeleteSaysWhichFileFailed) {
    int nIndex = AddForAnna(L"Mine");
    // With the main configuration file deleted, the delete fails and logs the step at which it
    // stopped.
    ASSERT_TRUE(platform::DeleteFileW(MainConfig().c_str()));
    EXPECT_EQ(For(m_anna).DeletePwrScheme(nIndex), 0);
    EXPECT_TRUE(Logged("pavlibCfg.Initialize finished")) << Log();
}

INSTANTIATE_TEST_SUITE_P(Xp, XpDeleteTest, ::testing::Values(WindowsVersion::Xp), VersionParamName);

// Instantiated for Vista only.
class VistaDeleteTest : public DeleteTest {};

TEST_P(VistaDeleteTest, TheBalancedSchemeIsRefusedAndAnAddedOneLeavesWindows) {
    // Slot 0 is Balanced.
    EXPECT_EQ(For(m_anna).DeletePwrScheme(0, L"anna"), 0);
    EXPECT_EQ(WindowsName(0), L"Balanced");

    int nWindowsSchemes = VistaSchemeCount();
    int nIndex = AddForAnna(L"Mine");
    EXPECT_EQ(VistaSchemeCount(), nWindowsSchemes + 1);
    EXPECT_EQ(For(m_anna).DeletePwrScheme(nIndex, L"anna"), 1);
    EXPECT_EQ(VistaSchemeCount(), nWindowsSchemes);
    EXPECT_EQ(StoreValue(Section(nIndex).c_str(), L"GUID"), L"<none>");
    // The slot is not handed out again.
    EXPECT_EQ(StoreValue(L"Schemes", L"SchemeMaxIndex"), std::to_wstring(nIndex + 1));
}

TEST_P(VistaDeleteTest, WithoutPowerDeleteSchemeNothingIsDeleted) {
    int nIndex = AddForAnna(L"Mine");
    // With PowerDeleteScheme withheld, the delete answers 0. The setting is restored before the
    // checks, so FindPwrScheme can still see the scheme.
    ASSERT_TRUE(
        m_machine.Get().SetSetting("withheld_functions", L"powrprof.dll!PowerDeleteScheme"));
    EXPECT_EQ(For(m_anna).DeletePwrScheme(nIndex, L"anna"), 0);
    ASSERT_TRUE(m_machine.Get().SetSetting("withheld_functions", L""));
    EXPECT_TRUE(For(m_anna).FindPwrScheme(nIndex));
    EXPECT_EQ(ListOf(m_anna).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Vista, VistaDeleteTest, ::testing::Values(WindowsVersion::Vista),
                         VersionParamName);

}  // namespace
