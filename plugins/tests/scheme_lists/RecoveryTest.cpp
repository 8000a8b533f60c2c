// What the lists look like after a change that was cut short, and what the next request makes of
// them: entries naming schemes that are gone are dropped, a scheme listed twice is listed once, a
// scheme an add made but never listed goes with the next clear; and a change whose files take no
// writes fails without changing anything.

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ListTestSupport.h"
#include "platform/paths.h"
#include "small_tmpfs.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(RecoveryTest, unit);
PAVREL_SUITE_LABELS(UnwritableFolderTest, unit);

namespace {

using platform::WindowsVersion;

// An index no scheme has.
const int GONE = 40;

class RecoveryTest : public SchemeListTest {
  protected:
    void SetUp() override {
        SchemeListTest::SetUp();
        m_anna = MakeUser(L"anna");
        m_nFirst = For(m_anna).AddPwrScheme(L"First", L"", SOURCE, L"anna");
        m_nSecond = For(m_anna).AddPwrScheme(L"Second", L"", SOURCE, L"anna");
        ASSERT_GE(m_nFirst, 0);
        ASSERT_GE(m_nSecond, 0);
    }

    ListUser m_anna;
    int m_nFirst = -1;
    int m_nSecond = -1;
};

// A list as a cut-short change leaves it, and the list the next request must see.
struct BrokenList {
    const char* szWhat;
    std::function<std::vector<ListEntry>(int nFirst, int nSecond)> broken;
};

TEST_P(RecoveryTest, TheNextRequestDropsEntriesOfSchemesThatAreGoneAndFoldsDuplicates) {
    // clang-format off
    const BrokenList cases[] = {
        {"a delete cut short before the list was rewritten",
         [](int a, int b) { return std::vector<ListEntry>{{a, L"First"}, {GONE, L"Gone"}, {b, L"Second"}}; }},
        {"a rewrite cut short after moving the last entry down",
         [](int a, int b) { return std::vector<ListEntry>{{a, L"First"}, {b, L"Second"}, {b, L"Second"}}; }},
        {"both at once",
         [](int a, int b) { return std::vector<ListEntry>{{GONE, L"Gone"}, {a, L"First"}, {a, L"First"}, {b, L"Second"}, {GONE, L"Gone"}}; }},
    };
    // clang-format on
    // Each request that reads the list: the duplicate check of an add, a delete of a scheme
    // that is not listed, and an add that lists a new scheme.
    const std::vector<std::pair<const char*, std::function<void()>>> requests = {
        {"find by name", [&] { EXPECT_EQ(For(m_anna).FindPwrScheme(L"Nothing", L"anna"), -1); }},
        {"delete", [&] { EXPECT_EQ(For(m_anna).DeletePwrScheme(GONE + 1, L"anna"), 0); }},
    };
    for (const BrokenList& broken : cases) {
        for (const auto& [szRequest, request] : requests) {
            SCOPED_TRACE(std::string(broken.szWhat) + ", then " + szRequest);
            SetList(m_anna, broken.broken(m_nFirst, m_nSecond));
            request();
            EXPECT_EQ(ListOf(m_anna),
                      (std::vector<ListEntry>{{m_nFirst, L"First"}, {m_nSecond, L"Second"}}));
        }
    }
}

TEST_P(RecoveryTest, ANameWhoseSchemeIsGoneCanBeAddedAgain) {
    SetList(m_anna, {{m_nFirst, L"First"}, {GONE, L"Lecture"}, {m_nSecond, L"Second"}});
    int nLecture = For(m_anna).AddPwrScheme(L"Lecture", L"", SOURCE, L"anna");
    ASSERT_GE(nLecture, 0);
    EXPECT_EQ(ListOf(m_anna),
              (std::vector<ListEntry>{
                  {m_nFirst, L"First"}, {m_nSecond, L"Second"}, {nLecture, L"Lecture"}}));
}

TEST_P(RecoveryTest, ASchemeAnAddMadeButNeverListedGoesWithTheNextClear) {
    // The add noted its scheme, made it, and was killed before the list entry.
    int nOrphan = For(m_anna).AddPwrScheme(L"Orphan", L"", SOURCE);
    ASSERT_GE(nOrphan, 0);
    WriteIni(UserSchemes(), m_anna.sSid.c_str(), L"PendingScheme",
             std::to_wstring(nOrphan).c_str());

    EXPECT_EQ(For(m_anna).ClearCurrentUserSettings(), 1);
    EXPECT_EQ(ExistingSchemes(), WindowsSchemes());
    EXPECT_TRUE(ListOf(m_anna).empty());
}

TEST_P(RecoveryTest, TheNextAddOfTheSameUserRemovesTheSchemeLeftUnlisted) {
    int nOrphan = For(m_anna).AddPwrScheme(L"Orphan", L"", SOURCE);
    ASSERT_GE(nOrphan, 0);
    WriteIni(UserSchemes(), m_anna.sSid.c_str(), L"PendingScheme",
             std::to_wstring(nOrphan).c_str());

    int nNew = For(m_anna).AddPwrScheme(L"Third", L"", SOURCE, L"anna");
    ASSERT_GE(nNew, 0);
    std::set<int> expected = WindowsSchemes();
    expected.insert({m_nFirst, m_nSecond, nNew});
    EXPECT_EQ(ExistingSchemes(), expected);
    EXPECT_EQ(ReadIni(UserSchemes(), m_anna.sSid.c_str(), L"PendingScheme"), L"<none>");
}

TEST_P(RecoveryTest, AListedSchemeNotedAsPendingIsKept) {
    WriteIni(UserSchemes(), m_anna.sSid.c_str(), L"PendingScheme",
             std::to_wstring(m_nSecond).c_str());
    int nNew = For(m_anna).AddPwrScheme(L"Third", L"", SOURCE, L"anna");
    ASSERT_GE(nNew, 0);
    EXPECT_TRUE(For(m_anna).FindPwrScheme(m_nSecond));
    EXPECT_EQ(ListOf(m_anna).size(), 3u);
}

// The host configuration folder (the store and the users' lists) on a small tmpfs.
class UnwritableFolderTest : public RecoveryTest {
  protected:
    static std::filesystem::path HostFolder() {
        return platform::ToHostPath(UserSchemes()).value().parent_path();
    }
    // Every request that writes, once makeUnwritable has made the folder refuse writes: each
    // answers a failure, and nothing stored changes.
    void ExpectEveryWriteFails(const std::function<bool()>& makeUnwritable) {
        PWRSET rec = {};
        ASSERT_EQ(For(m_anna).GetPwrVariableAll(rec, m_nFirst), 1);
        std::vector<ListEntry> list = ListOf(m_anna);
        std::set<int> schemes = ExistingSchemes();
        std::wstring sStore = ReadWholeFile(Store());
        std::wstring sList = ReadWholeFile(UserSchemes());
        ASSERT_TRUE(makeUnwritable());

        EXPECT_EQ(For(m_anna).AddPwrScheme(L"Third", L"", SOURCE, L"anna"), -1);
        PWRSET added = rec;
        added.nSchemeID = SOURCE;
        wcscpy(added.szName, L"Fourth");
        EXPECT_EQ(For(m_anna).AddPwrScheme(added, L"anna"), -1);
        EXPECT_EQ(For(m_anna).DeletePwrScheme(m_nFirst, L"anna"), 0);

        EXPECT_EQ(ListOf(m_anna), list);
        EXPECT_EQ(ExistingSchemes(), schemes);
        EXPECT_EQ(ReadWholeFile(Store()), sStore);
        EXPECT_EQ(ReadWholeFile(UserSchemes()), sList);
    }
    static std::wstring ReadWholeFile(const std::wstring& sFile) {
        std::ifstream in(platform::ToHostPath(sFile).value(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return std::wstring(bytes.begin(), bytes.end());
    }
};

TEST_P(UnwritableFolderTest, OnAFullDiskEveryWriteFailsAndNothingChanges) {
    platform::testing::SmallTmpfs tmpfs(HostFolder());
    SKIP_UNLESS_MOUNTED(tmpfs);
    ExpectEveryWriteFails([&] { return tmpfs.Fill(); });
}

TEST_P(UnwritableFolderTest, InAReadOnlyFolderEveryWriteFailsAndNothingChanges) {
    platform::testing::SmallTmpfs tmpfs(HostFolder());
    SKIP_UNLESS_MOUNTED(tmpfs);
    ExpectEveryWriteFails([&] { return tmpfs.MakeReadOnly(); });
}

INSTANTIATE_TEST_SUITE_P(BothVersions, RecoveryTest,
                         ::testing::Values(WindowsVersion::Xp, WindowsVersion::Vista),
                         VersionParamName);
INSTANTIATE_TEST_SUITE_P(BothVersions, UnwritableFolderTest,
                         ::testing::Values(WindowsVersion::Xp, WindowsVersion::Vista),
                         VersionParamName);

}  // namespace
