// Adding schemes as copies of others and renaming them, on XP and Vista: the name check, the
// duplicate check in the caller's list or in Windows, the new index, the copied values, the
// caller's list and the log.

#include <gtest/gtest.h>

#include <string>

#include "ListTestSupport.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(AddTest, unit);
PAVREL_SUITE_LABELS(VistaAddTest, unit);
PAVREL_SUITE_LABELS(XpAddTest, unit);

namespace {

using platform::WindowsVersion;

// Each test runs once per Windows version given by XpAndVista, and IsVista picks the expectations
// that differ.
class AddTest : public SchemeListTest {};

TEST_P(AddTest, TheTrimmedNameGoesToWindowsAndToTheListAndClashesOnlyWithinOneList) {
    ListUser anna = MakeUser(L"anna");
    ListUser bert = MakeUser(L"bert");
    // Blanks around the name are trimmed before it is stored in Windows and in anna's list. The
    // result is the new scheme's index.
    int nFirst = For(anna).AddPwrScheme(L"  Quiet  ", L"for the library", SOURCE, L"anna");
    ASSERT_GE(nFirst, 0);
    EXPECT_EQ(WindowsName(nFirst), L"Quiet");
    EXPECT_EQ(WindowsDescription(nFirst), L"for the library");
    EXPECT_EQ(ListOf(anna), (std::vector<ListEntry>{{nFirst, L"Quiet"}}));
    EXPECT_EQ(ListedUsers(), std::vector<std::wstring>{anna.sSid});

    // -2 is a name clash within anna's list. The repeated call shows the refused add leaves
    // nothing behind that changes the next answer.
    EXPECT_EQ(For(anna).AddPwrScheme(L"Quiet", L"again", SOURCE, L"anna"), -2);
    EXPECT_EQ(For(anna).AddPwrScheme(L"Quiet", L"again", SOURCE, L"anna"), -2);
    EXPECT_EQ(ListOf(anna).size(), 1u);

    // bert has a list of his own, so the same name is accepted for him under a new index.
    int nSecond = For(bert).AddPwrScheme(L"Quiet", L"bert's", SOURCE, L"bert");
    ASSERT_GE(nSecond, 0);
    EXPECT_NE(nSecond, nFirst);
    EXPECT_EQ(ListOf(bert), (std::vector<ListEntry>{{nSecond, L"Quiet"}}));
    EXPECT_EQ(ListedUsers(), (std::vector<std::wstring>{anna.sSid, bert.sSid}));
    // A second scheme of anna's goes after the first; she is listed once.
    int nThird = For(anna).AddPwrScheme(L"Loud", L"", SOURCE, L"anna");
    ASSERT_GE(nThird, 0);
    EXPECT_EQ(ListOf(anna), (std::vector<ListEntry>{{nFirst, L"Quiet"}, {nThird, L"Loud"}}));
    EXPECT_EQ(ListedUsers().size(), 2u);

    // Each Logged check only needs the line somewhere in the whole log, so these lines may come
    // from any of the adds above.
    EXPECT_TRUE(Logged("Enter AddtoUserList anna")) << Log();
    EXPECT_TRUE(Logged("AddtoUserList: get number in userlist is 1")) << Log();
    EXPECT_TRUE(Logged("the user id is " + std::string(anna.sSid.begin(), anna.sSid.end())));
    EXPECT_TRUE(
        Logged("Get number from " + std::string(anna.sSid.begin(), anna.sSid.end()) + " is 1"))
        << Log();
}

// A name with its expected answer on each version. true means a new scheme index; false means -1
// with nothing written.
struct NameCase {
    const char* szWhat;
    std::wstring sName;
    bool bAcceptedOnXp;
    bool bAcceptedOnVista;
};

TEST_P(AddTest, NamesAreCheckedBeforeAnythingIsWritten) {
    // On XP 29 characters pass and 30 fail, while Vista takes 30. The length is counted after
    // trimming, so a blank plus 29 passes on both. 259 characters, blanks only, an empty name and
    // a line break fail on both.
    const NameCase cases[] = {
        {"29 characters", std::wstring(29, L'x'), true, true},
        {"30 characters", std::wstring(30, L'y'), false, true},
        {"30 with blanks around 29", L" " + std::wstring(29, L'z'), true, true},
        {"blanks only", L"    ", false, false},
        {"empty", L"", false, false},
        {"259 characters", std::wstring(259, L'w'), false, false},
        {"a line break", L"two\nlines", false, false},
    };
    ListUser anna = MakeUser(L"anna");
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // The snapshots are taken per case, so a name accepted earlier in the loop cannot hide a
        // later refused one.
        std::set<int> before = ExistingSchemes();
        std::vector<ListEntry> listBefore = ListOf(anna);
        int nResult = For(anna).AddPwrScheme(c.sName.c_str(), L"d", SOURCE, L"anna");
        bool bAccepted = IsVista() ? c.bAcceptedOnVista : c.bAcceptedOnXp;
        if (bAccepted) {
            ASSERT_GE(nResult, 0);
            // An accepted name is appended as the last entry of anna's list and adds exactly one
            // Windows scheme.
            EXPECT_EQ(ListOf(anna).back().nIndex, nResult);
            EXPECT_EQ(ExistingSchemes().size(), before.size() + 1);
        } else {
            EXPECT_EQ(nResult, -1);
            EXPECT_EQ(ExistingSchemes(), before);
            EXPECT_EQ(ListOf(anna), listBefore);
        }
    }
    EXPECT_EQ(For(anna).AddPwrScheme(nullptr, L"d", SOURCE, L"anna"), -1);
    EXPECT_EQ(For(anna).AddPwrScheme(nullptr, L"d", SOURCE), -1);
}

TEST_P(AddTest, ASourceThatDoesNotExistIsRefusedAndOnlyTheUserFormsSaySo) {
    ListUser anna = MakeUser(L"anna");
    std::set<int> before = ExistingSchemes();
    // Scheme 42 does not exist. The form without a user logs nothing about it, while the forms
    // with a user log the missing number.
    EXPECT_EQ(For(anna).AddPwrScheme(L"Quiet", L"", 42), -1);
    EXPECT_EQ(Log().find("Find copy from scheme failed"), std::string::npos) << Log();
    EXPECT_EQ(For(anna).AddPwrScheme(L"Quiet", L"", 42, L"anna"), -1);
    EXPECT_TRUE(Logged("Find copy from scheme failed: 42")) << Log();
    // The record form takes its source from the record's nSchemeID, here 43.
    PWRSET rec = PwrSetRecord(43, L"Quiet");
    EXPECT_EQ(For(anna).AddPwrScheme(rec, L"anna"), -1);
    EXPECT_TRUE(Logged("Find copy from scheme failed: 43")) << Log();
    EXPECT_EQ(ExistingSchemes(), before);
    EXPECT_TRUE(ListOf(anna).empty());
}

TEST_P(AddTest, TheFormWithoutAListClashesWithAnyWindowsSchemeAndListsNothing) {
    ListUser anna = MakeUser(L"anna");
    // Each version has a built-in scheme of this name. The form without a user compares the name
    // against every Windows scheme and answers -2.
    const wchar_t* szWindowsName = IsVista() ? L"High performance" : L"Max Battery";
    EXPECT_EQ(For(anna).AddPwrScheme(szWindowsName, L"", SOURCE), -2);
    // The list form looks only at the caller's own list.
    EXPECT_GE(For(anna).AddPwrScheme(szWindowsName, L"", SOURCE, L"anna"), 0);

    // The form without a user still trims the name but adds nothing to any list. anna's one entry
    // is the copy of the built-in name above.
    int nNew = For(anna).AddPwrScheme(L"  Plain ", L"", SOURCE);
    ASSERT_GE(nNew, 0);
    EXPECT_EQ(WindowsName(nNew), L"Plain");
    EXPECT_EQ(ListOf(anna).size(), 1u);
    // The new scheme now exists in Windows, so the same name clashes for this form.
    EXPECT_EQ(For(anna).AddPwrScheme(L"Plain", L"", SOURCE), -2);
}

TEST_P(AddTest, TheStoredValuesOfTheSourceAreCopiedWhereTheyAreOptions) {
    ListUser anna = MakeUser(L"anna");
    CTestSchemeEx engine = For(anna);
    // On Vista the stored BacklightLevel differs from the number passed in: 6 comes back as 85 and
    // 2 as 28. Yet the copy later reads 6 and 2, as on XP.
    ASSERT_EQ(engine.SetPwrVariable(SOURCE, 1, L"BacklightLevel", 6), IsVista() ? 85 : 6);
    ASSERT_EQ(engine.SetPwrVariable(SOURCE, 0, L"BacklightLevel", 2), IsVista() ? 28 : 2);
    ASSERT_EQ(engine.SetPwrVariable(SOURCE, 1, L"Wifi", 1), 1);
    ASSERT_EQ(engine.SetPwrVariable(SOURCE, 0, L"Wifi", 0), 0);
    ASSERT_EQ(engine.SetPwrVariable(SOURCE, 1, L"GLIMR", 3), 3);
    ASSERT_EQ(engine.SetPwrVariable(SOURCE, 1, L"LanSpeed", 4), 4);
    ASSERT_EQ(engine.SetPwrVariable(SOURCE, 0, L"LanSpeed", 2), 2);
    // 3G was never set: the source has no value, and the copy gets none either.

    int nNew = engine.AddPwrScheme(L"Copy", L"", SOURCE, L"anna");
    ASSERT_GE(nNew, 0);
    EXPECT_EQ(engine.GetPwrVariable(nNew, 1, L"BacklightLevel"), 6);
    EXPECT_EQ(engine.GetPwrVariable(nNew, 0, L"BacklightLevel"), 2);
    EXPECT_EQ(engine.GetPwrVariable(nNew, 1, L"Wifi"), 1);
    EXPECT_EQ(engine.GetPwrVariable(nNew, 0, L"Wifi"), 0);
    EXPECT_EQ(engine.GetPwrVariable(nNew, 1, L"GLIMR"), 3);
    EXPECT_EQ(engine.GetPwrVariable(nNew, 1, L"LanSpeed"), 4);
    EXPECT_EQ(engine.GetPwrVariable(nNew, 0, L"LanSpeed"), 2);
    // GetPwrVariable gives -1 for a value that was never stored.
    EXPECT_EQ(engine.GetPwrVariable(nNew, 1, L"3G"), -1);
    // The Windows values come with the copy too.
    EXPECT_EQ(engine.GetPwrVariable(nNew, 1, L"MonitorOffTimeOut"),
              engine.GetPwrVariable(SOURCE, 1, L"MonitorOffTimeOut"));
    EXPECT_EQ(engine.GetPwrVariable(nNew, 0, L"StandbyTimeOut"),
              engine.GetPwrVariable(SOURCE, 0, L"StandbyTimeOut"));
}

TEST_P(AddTest, TheRecordFormWritesTheRecordsValuesAndTheCallersProfile) {
    ListUser anna = MakeUser(L"anna");
    // This uses the record form with blanks around the name. sent keeps the values as passed,
    // because the call writes the new index back into rec.
    PWRSET rec = PwrSetRecord(SOURCE, L" Reading ", L"long battery");
    const PWRSET sent = rec;

    CTestSchemeEx engine = For(anna);
    int nNew = engine.AddPwrScheme(rec, L"anna");
    ASSERT_GE(nNew, 0);
    EXPECT_EQ(rec.nSchemeID, nNew);
    EXPECT_TRUE(Logged("enter AddPwrScheme all infor")) << Log();
    EXPECT_EQ(WindowsName(nNew), L"Reading");
    EXPECT_EQ(WindowsDescription(nNew), L"long battery");
    EXPECT_EQ(ListOf(anna), (std::vector<ListEntry>{{nNew, L"Reading"}}));

    PWRSET read = {};
    ASSERT_EQ(engine.GetPwrVariableAll(read, nNew), 1);
    for (int i = 0; i < PWRSET_ITEM_COUNT; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.nACValue[i], sent.nACValue[i]);
        // The DC value at PWRSET_GLIMR reads back as 0 whatever the record held. Every other AC
        // and DC value round-trips.
        EXPECT_EQ(read.nDCValue[i], i == PWRSET_GLIMR ? 0 : sent.nDCValue[i]);
    }
    // The record-level fields read back as IfDefault 0, IconNum 4 and IfShow 1. The last two are
    // also in anna's PavrelProfile.ini, under the section named Scheme plus the new index.
    EXPECT_EQ(read.IfDefault, 0);
    EXPECT_EQ(read.IconNum, 4);
    EXPECT_EQ(read.IfShow, 1);
    std::wstring sProfile = anna.sCfgFolder + L"\\PavrelProfile.ini";
    std::wstring sSection = L"Scheme" + std::to_wstring(nNew);
    EXPECT_EQ(ReadIni(sProfile, sSection.c_str(), L"IconNum"), L"4");
    EXPECT_EQ(ReadIni(sProfile, sSection.c_str(), L"IfShow"), L"1");
    EXPECT_EQ(engine.GetPwrVariable(nNew, 1, L"HibernateTimeOut"), 0);

    // The same name again is a clash in anna's list.
    rec.nSchemeID = SOURCE;
    EXPECT_EQ(engine.AddPwrScheme(rec, L"anna"), -2);
}

TEST_P(AddTest, ARecordWhoseNameDoesNotEndInItsFieldIsRefused) {
    ListUser anna = MakeUser(L"anna");
    PWRSET rec = {};
    rec.nSchemeID = SOURCE;
    // Every wchar of szName is n, so the name has no terminator inside its field. The add is
    // refused and no scheme appears.
    wmemset(rec.szName, L'n', sizeof(rec.szName) / sizeof(rec.szName[0]));
    std::set<int> before = ExistingSchemes();
    EXPECT_EQ(For(anna).AddPwrScheme(rec, L"anna"), -1);
    EXPECT_EQ(ExistingSchemes(), before);
}

TEST_P(AddTest, RenamingChangesWindowsButNotTheLists) {
    ListUser anna = MakeUser(L"anna");
    CTestSchemeEx engine = For(anna);
    int nNew = engine.AddPwrScheme(L"Before", L"old text", SOURCE, L"anna");
    ASSERT_GE(nNew, 0);
    // Renaming trims the name and updates Windows, but anna's list keeps the name the scheme had
    // when it was added.
    EXPECT_EQ(engine.SetPwrSchemeNameDesc(nNew, L"  After ", L"new text"), nNew);
    EXPECT_EQ(WindowsName(nNew), L"After");
    EXPECT_EQ(WindowsDescription(nNew), L"new text");
    EXPECT_EQ(ListOf(anna), (std::vector<ListEntry>{{nNew, L"Before"}}));
    // Without a description the old one stays.
    EXPECT_EQ(engine.SetPwrSchemeNameDesc(nNew, L"Again", nullptr), nNew);
    EXPECT_EQ(WindowsName(nNew), L"Again");
    EXPECT_EQ(WindowsDescription(nNew), L"new text");

    // A name of blanks only is refused. 30 characters follow the same per-version limit as adding.
    // Index 40 does not exist, and that is logged.
    EXPECT_EQ(engine.SetPwrSchemeNameDesc(nNew, L"   ", L""), -1);
    EXPECT_EQ(engine.SetPwrSchemeNameDesc(nNew, std::wstring(30, L'l').c_str(), L""),
              IsVista() ? nNew : -1);
    EXPECT_EQ(engine.SetPwrSchemeNameDesc(40, L"Nowhere", L""), -1);
    EXPECT_TRUE(Logged("CSchemeEx::SetPwrSchemeNameDesc: Can't Find pwr scheme: 40")) << Log();
}

INSTANTIATE_TEST_SUITE_P(BothVersions, AddTest, platform::testing::XpAndVista(), VersionParamName);

// --- XP: the new policy number ------------------------------------------------------------------

class XpAddTest : public SchemeListTest {};

// Policy 7 is written as a copy of policy 1's power and processor settings, leaving 6 unused. This
// shows the new number follows the highest one rather than filling the gap.
TEST_P(XpAddTest, TheNewPolicyFollowsTheHighestOneAndIsRecordedAsLastId) {
    // Policy 7 beside Windows' own 0 to 5.
    platform::POWER_POLICY policy = {};
    ASSERT_TRUE(platform::ReadPwrScheme(1, &policy));
    platform::MACHINE_PROCESSOR_POWER_POLICY processor = {};
    ASSERT_TRUE(platform::ReadProcessorPwrScheme(1, &processor));
    platform::UINT uSeven = 7;
    ASSERT_TRUE(platform::WritePwrScheme(&uSeven, L"Seven", L"", &policy));
    ASSERT_TRUE(platform::WriteProcessorPwrScheme(7, &processor));

    ListUser anna = MakeUser(L"anna");
    // The copy from policy 1 gets 8, one above the highest existing 7.
    EXPECT_EQ(For(anna).AddPwrScheme(L"Eight", L"", 1, L"anna"), 8);
    platform::DWORD dwBytes = 0;
    platform::DWORD dwType = 0;
    EXPECT_EQ(RegistryText(platform::HKEY_LOCAL_MACHINE,
                           L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls "
                           L"Folder\\PowerCfg",
                           L"LastID", &dwBytes, &dwType),
              L"8");
    EXPECT_EQ(dwType, platform::REG_SZ);
    // LastID is REG_SZ text, and 4 bytes is the character 8 plus its terminator as two UTF-16
    // characters.
    EXPECT_EQ(dwBytes, 4u);
    EXPECT_EQ(ExistingSchemes(), (std::set<int>{0, 1, 2, 3, 4, 5, 7, 8}));
}

INSTANTIATE_TEST_SUITE_P(Xp, XpAddTest, ::testing::Values(WindowsVersion::Xp), VersionParamName);

// --- Vista: a duplicated Windows scheme in the next free slot ------------------------------------

class VistaAddTest : public SchemeListTest {};

TEST_P(VistaAddTest, TheNewSchemeIsADuplicateInTheNextSlot) {
    ListUser anna = MakeUser(L"anna");
    int nWindowsSchemes = VistaSchemeCount();
    // The first added scheme goes to slot 2 and SchemeMaxIndex becomes 3, and slot 2 gets a GUID
    // value. Copying that scheme gives slot 3, with SchemeMaxIndex 4.
    EXPECT_EQ(For(anna).AddPwrScheme(L"Quiet", L"q", SOURCE, L"anna"), 2);
    EXPECT_EQ(StoreValue(L"Schemes", L"SchemeMaxIndex"), L"3");
    EXPECT_NE(StoreValue(L"Scheme 2", L"GUID"), L"<none>");
    EXPECT_EQ(VistaSchemeCount(), nWindowsSchemes + 1);
    EXPECT_EQ(For(anna).AddPwrScheme(L"Loud", L"l", 2, L"anna"), 3);
    EXPECT_EQ(StoreValue(L"Schemes", L"SchemeMaxIndex"), L"4");
    EXPECT_EQ(WindowsName(3), L"Loud");
}

// One way for the Vista add to lack what it needs, together with whether renaming should still
// succeed.
struct VistaRefusalCase {
    const char* szWhat;
    const wchar_t* szWithheld;  // a PowrProf function that is missing, or null
    bool bNoSlotCount;          // the store has never counted its slots
    bool bRenames;              // whether renaming still works
};

TEST_P(VistaAddTest, WithoutTheFunctionsOrASlotNothingIsLeftBehind) {
    // Without PowerDuplicateScheme only adding fails. Without PowerWriteFriendlyName renaming
    // fails too. Without SchemeMaxIndex adding fails and renaming works.
    const VistaRefusalCase cases[] = {
        {"no PowerDuplicateScheme", L"powrprof.dll!PowerDuplicateScheme", false, true},
        {"no PowerWriteFriendlyName", L"powrprof.dll!PowerWriteFriendlyName", false, false},
        {"no SchemeMaxIndex", nullptr, true, true},
    };
    ListUser anna = MakeUser(L"anna");
    int nWindowsSchemes = VistaSchemeCount();
    for (const VistaRefusalCase& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // This is set on every case, so an empty string clears the function withheld by the case
        // before. The removed SchemeMaxIndex is not restored, and that case comes last.
        ASSERT_TRUE(
            m_machine.Get().SetSetting("withheld_functions", c.szWithheld ? c.szWithheld : L""));
        if (c.bNoSlotCount)
            SetStoreValue(L"Schemes", L"SchemeMaxIndex", nullptr);
        EXPECT_EQ(For(anna).AddPwrScheme(L"Quiet", L"", SOURCE, L"anna"), -1);
        EXPECT_EQ(For(anna).SetPwrSchemeNameDesc(SOURCE, L"Renamed", L""),
                  c.bRenames ? SOURCE : -1);
        // A refused add leaves no duplicated scheme, no list entry and no GUID in slot 2.
        EXPECT_EQ(VistaSchemeCount(), nWindowsSchemes);
        EXPECT_TRUE(ListOf(anna).empty());
        EXPECT_EQ(StoreValue(L"Scheme 2", L"GUID"), L"<none>");
    }
}

INSTANTIATE_TEST_SUITE_P(Vista, VistaAddTest, ::testing::Values(WindowsVersion::Vista),
                         VersionParamName);

}  // namespace
