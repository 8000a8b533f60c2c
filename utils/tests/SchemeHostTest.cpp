// The scheme wrapper and the functions that cross the framework: with no service host, and with
// a real one that loads the plugin library.

#include <gmock/gmock.h>

#include "TrayTestSupport.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(SchemeHostAdministratorTest, unit);
PAVREL_SUITE_LABELS(SchemeHostTest, process);
PAVREL_SUITE_LABELS(SchemeOfflineTest, unit);

namespace {

using pavra_test::SchemeToAdd;
using pavra_test::TrayHostTest;
using pavra_test::TrayTest;
using ::testing::HasSubstr;
using ::testing::Not;

// Counts occurrences, overlapping ones too, since each search restarts one past the last hit:
// "aaa" holds "aa" twice. The log checks use it to count success lines and refusal lines.
std::size_t CountOf(const std::string& sText, const std::string& sPart) {
    std::size_t nCount = 0;
    for (std::size_t at = sText.find(sPart); at != std::string::npos;
         at = sText.find(sPart, at + 1))
        ++nCount;
    return nCount;
}

// --- without a service host
// -----------------------------------------------------------------------

class SchemeOfflineTest : public TrayTest {};

// Without a host the connect sequence answers 0, leaves the flag at 0 and logs error 101.
TEST_F(SchemeOfflineTest, TheConnectSequenceFailsWithoutAHost) {
    EXPECT_EQ(CSchemeEx::Initialize(), 0);
    EXPECT_EQ(g_bMirelInit, 0);
    EXPECT_THAT(ReadLog(), HasSubstr("Mirel_initialize Fail 101\r\n\r\n"));
}

// Guarded calls check the connection first: they answer 0 and leave the record untouched, and
// CleanUpPavrel returns 0 before it reaches the automatic start.
TEST_F(SchemeOfflineTest, TheGuardedCallsAnswerZeroWhileNotConnected) {
    CSchemeEx scheme;
    EXPECT_EQ(scheme.GetActivePwrScheme(), 0);
    PWRSCHEMEREC rec;
    rec.name = L"kept";
    rec.IconNum = 4;
    EXPECT_EQ(scheme.GetPwrVariableAll(rec, 1), 0);
    EXPECT_EQ(rec.name, L"kept");
    EXPECT_EQ(rec.IconNum, 4);
    EXPECT_EQ(scheme.AddPwrSchemeAll(rec), 0);
    EXPECT_EQ(scheme.SetAutoRunFlag(L"C:\\Program Files\\Tavrin\\Pavra\\Pavra.exe", 1), 0);
    EXPECT_EQ(CleanUpPavrel(), 0);
    EXPECT_THAT(ReadLog(), HasSubstr("enter CleanUpPavrel\r\nCleanUpPavrel: return 0\r\n"));
    EXPECT_THAT(ReadLog(), Not(HasSubstr("SetAutoRunFlag")));
}

// These calls are not guarded and fail at the client with -1; the failed delete leaves the
// profile's IfShow at 1.
TEST_F(SchemeOfflineTest, TheUnguardedCallsFailAtTheClient) {
    CSchemeEx scheme;
    EXPECT_EQ(scheme.GetPwrVariable(L"Wifi", 0, 1), -1);
    EXPECT_EQ(scheme.GetPwrVariableOptCount(L"Wifi"), -1);
    EXPECT_EQ(scheme.GetPwrVariableOptValue(L"Wifi", 0), -1);
    PutProfileInt(L"PavrelProfile.ini", L"Scheme7", L"IfShow", 1);
    EXPECT_EQ(scheme.DeletePwrScheme(7), 0);
    EXPECT_EQ(IsSchemeShown(7), 1);
}

// Without the caller's SID the enumeration still answers 1, but it empties the list and logs no
// count.
TEST_F(SchemeOfflineTest, WithoutTheCallersSidTheListIsEmpty) {
    std::vector<PWRDESP> list{{1, L"old", L"old"}};
    EXPECT_EQ(CSchemeEx().EnumPwrSchemes(list), 1);
    EXPECT_TRUE(list.empty());
    std::string sLog = ReadLog();
    EXPECT_THAT(sLog, HasSubstr("enter EnumPwrSchemes\r\n"));
    EXPECT_THAT(sLog, HasSubstr("Get SID failed"));
    EXPECT_THAT(sLog, Not(HasSubstr("Number =")));
}

TEST_F(SchemeOfflineTest, NotConnectedNoNameIsUsedAndNoDeviceHasAState) {
    // Every device state becomes -1 when the refresh cannot reach the service, Wifi's earlier 1
    // included.
    g_DeviceList = {{6, 1, L"Wifi", L"Wireless network"}, {8, 0, L"3G", L"3G modem"}};
    EXPECT_EQ(RefreshDeviceStates(0, 1), 0);
    for (const DeviceDesp& device : g_DeviceList)
        EXPECT_EQ(device.nValue, -1) << platform::WideToAnsi(device.sSecName);
    EXPECT_EQ(IsSchemeNameUsed(L"Class"), 0);
    EXPECT_THAT(ReadLog(), HasSubstr("Enumerate power scheme Failed with error code.\r\n"));
}

// --- with a service host
// --------------------------------------------------------------------------

class SchemeHostTest : public TrayHostTest {
  protected:
    // Connect stops the test on a failed connection; m_scheme is the client the tests call
    // through.
    void Connect() { ASSERT_EQ(CSchemeEx::Initialize(), 1); }
    CSchemeEx m_scheme;
};

// Clearing every user's settings and changing Windows' own schemes are an administrator's.
class SchemeHostAdministratorTest : public SchemeHostTest {
  protected:
    SchemeHostAdministratorTest() { m_userKind = platform::AccountKind::Administrator; }
};

// Each successful connect logs again, so two calls give two success lines.
TEST_F(SchemeHostTest, TheConnectSequenceSetsTheFlag) {
    EXPECT_EQ(CSchemeEx::Initialize(), 1);
    EXPECT_EQ(g_bMirelInit, 1);
    EXPECT_THAT(ReadLog(), HasSubstr("Mirel_initialize SUCCESS 0\r\n\r\n"));
    // Each success registers the handler again, as two threads that both connect do.
    EXPECT_EQ(CSchemeEx::Initialize(), 1);
    EXPECT_EQ(CountOf(ReadLog(), "Mirel_initialize SUCCESS 0"), 2u);
}

TEST_F(SchemeHostTest, TextsOf255CharactersAreNeverSent) {
    Connect();
    // 255 characters are refused before anything is sent; each of the five calls below logs one
    // refusal, which gives the count of five. AddPwrSchemeAll answers -1, SetAutoRunFlag 0.
    const std::wstring sLong(255, L'v');
    EXPECT_EQ(m_scheme.GetPwrVariable(sLong.c_str(), 0, 1), -1);
    EXPECT_EQ(m_scheme.GetPwrVariableOptCount(sLong.c_str()), -1);
    EXPECT_EQ(m_scheme.GetPwrVariableOptValue(sLong.c_str(), 1), -1);
    PWRSCHEMEREC rec;
    rec.name = L"Long description";
    rec.desc = sLong;
    EXPECT_EQ(m_scheme.AddPwrSchemeAll(rec), -1);
    EXPECT_EQ(m_scheme.SetAutoRunFlag(sLong.c_str(), 1), 0);
    EXPECT_EQ(CountOf(ReadLog(), "the src string is too long."), 5u);
}

// A list that already holds entries is emptied when the caller has no schemes, with no user list
// and with an empty one.
TEST_F(SchemeHostTest, AUserWithoutSchemesHasAnEmptyList) {
    Connect();
    std::vector<PWRDESP> list{{1, L"old", L"old"}};
    EXPECT_EQ(m_scheme.EnumPwrSchemes(list), 1);
    EXPECT_TRUE(list.empty());
    EXPECT_THAT(ReadLog(), HasSubstr("Number = 0\r\n"));
    WriteUserList({});
    EXPECT_EQ(m_scheme.EnumPwrSchemes(list), 1);
    EXPECT_TRUE(list.empty());
}

TEST_F(SchemeHostTest, ListsEverySchemeOfTheCaller) {
    Connect();
    // Scheme 9 is hidden in the profile yet still listed, so the enumeration does not filter by
    // IfShow; both names of each entry carry the scheme's name.
    WriteUserList({{6, L"Class"}, {7, L"Caf\u00E9"}, {9, L"Hidden"}});
    PutProfileInt(L"PavrelProfile.ini", L"Scheme9", L"IfShow", 0);
    std::vector<PWRDESP> list;
    EXPECT_EQ(m_scheme.EnumPwrSchemes(list), 1);
    ASSERT_EQ(list.size(), 3u);
    const std::pair<int, std::wstring> expected[] = {
        {6, L"Class"}, {7, L"Caf\u00E9"}, {9, L"Hidden"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].nSchemeID, expected[i].first);
        EXPECT_EQ(list[i].sName, expected[i].second);
        EXPECT_EQ(list[i].sName2, expected[i].second);
    }
    EXPECT_THAT(ReadLog(), HasSubstr("Number = 3\r\n"));
    EXPECT_THAT(ReadLog(), HasSubstr("schemeID=7, szName=Caf\xE9\r\n"));
}

TEST_F(SchemeHostTest, SchemeNamesCompareWithLetterCase) {
    WriteUserList({{6, L"Class"}, {7, L"Reading"}});
    // IsSchemeNameUsed connects on its own when not connected, which sets the flag.
    EXPECT_EQ(IsSchemeNameUsed(L"Reading"), 1);  // connects by itself
    EXPECT_EQ(g_bMirelInit, 1);
    EXPECT_EQ(IsSchemeNameUsed(L"Class"), 1);
    // Names match exactly: another letter case or a trailing space is a different name, and the
    // empty name is never in use.
    EXPECT_EQ(IsSchemeNameUsed(L"class"), 0);
    EXPECT_EQ(IsSchemeNameUsed(L"Class "), 0);
    EXPECT_EQ(IsSchemeNameUsed(L""), 0);
}

TEST_F(SchemeHostTest, AnEmptyNameAddsNoScheme) {
    Connect();
    // The record goes out with a name and a description of zero bytes only, which the service
    // refuses.
    PWRSCHEMEREC rec;
    // The name stays empty; the description is set but never sent.
    rec.desc = L"not sent";
    rec.IfShow = 1;
    EXPECT_LT(m_scheme.AddPwrSchemeAll(rec), 0);
    std::vector<PWRDESP> list;
    m_scheme.EnumPwrSchemes(list);
    EXPECT_TRUE(list.empty());
}

TEST_F(SchemeHostTest, ARefusedDeleteLeavesTheProfileAlone) {
    Connect();
    // Windows' own policies 0 to 5 are never deleted.
    PutProfileInt(L"PavrelProfile.ini", L"Scheme3", L"IfShow", 1);
    // Deleting scheme 3 is refused with 0, and the profile still shows it.
    EXPECT_EQ(m_scheme.DeletePwrScheme(3), 0);
    EXPECT_EQ(IsSchemeShown(3), 1);
}

TEST_F(SchemeHostTest, ADeletedSchemeIsHiddenInTheProfile) {
    Connect();
    PWRSCHEMEREC rec = SchemeToAdd(L"Evening", 0);
    // A scheme the service adds gets an ID above 5 and is shown; a successful delete hides it in
    // the profile.
    int nId = m_scheme.AddPwrSchemeAll(rec);
    ASSERT_GT(nId, 5);
    EXPECT_EQ(IsSchemeShown(nId), 1);
    EXPECT_EQ(m_scheme.DeletePwrScheme(nId), 1);
    EXPECT_EQ(IsSchemeShown(nId), 0);
}

TEST_F(SchemeHostAdministratorTest, CleanUpClearsEveryUsersSchemes) {
    Connect();
    // Scheme 6 is shown before the clean-up; once it returns 1 the entry reads as hidden.
    PutProfileInt(L"PavrelProfile.ini", L"Scheme6", L"IfShow", 1);
    EXPECT_EQ(CleanUpPavrel(), 1);
    EXPECT_THAT(ReadLog(), HasSubstr("enter CleanUpPavrel\r\nCleanUpPavrel: return 1\r\n"));
    // Every user's scheme profile goes.
    EXPECT_EQ(IsSchemeShown(6), 0);
}

// Reads the program's value under the machine's Run key: "(no key)" when the key cannot be opened,
// "(none)" when the value is absent. The buffer starts zeroed and the size passed is derived from
// MAX_PATH - 1, so the last character stays a terminator.
std::wstring RunValue() {
    platform::HKEY hKey = nullptr;
    if (platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE,
                                L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                                platform::KEY_QUERY_VALUE, &hKey) != platform::ERROR_SUCCESS)
        return L"(no key)";
    wchar_t szValue[platform::MAX_PATH] = {};
    platform::DWORD cbValue = platform::WideBytes(platform::MAX_PATH - 1);
    platform::LSTATUS lResult = platform::RegQueryValueExW(
        hKey, L"Pavra", nullptr, nullptr, reinterpret_cast<platform::LPBYTE>(szValue), &cbValue);
    platform::RegCloseKey(hKey);
    return lResult == platform::ERROR_SUCCESS ? szValue : L"(none)";
}

TEST_F(SchemeHostTest, SwitchesTheAutomaticStartOfItsOwnProgram) {
    Connect();
    const wchar_t szPath[] = L"C:\\Program Files\\Tavrin\\Pavra\\Pavra.exe";
    // SetAutoRun(1) writes the program path and logs a buffer size of 260, MAX_PATH characters.
    EXPECT_EQ(SetAutoRun(1), 1);
    EXPECT_EQ(RunValue(), szPath);
    EXPECT_THAT(ReadLog(), HasSubstr("CSchemeEx::SetAutoRunFlag: bAutoRun=1, PavraPath=C:\\Program "
                                     "Files\\Tavrin\\Pavra\\Pavra.exe, size=260\r\n"));
    // A path that cannot be sent whole is not sent: the automatic start stays on.
    EXPECT_EQ(m_scheme.SetAutoRunFlag(std::wstring(255, L'p').c_str(), 0), 0);
    EXPECT_EQ(RunValue(), szPath);
    // Turning the start off removes the value.
    EXPECT_EQ(SetAutoRun(0), 1);
    EXPECT_EQ(RunValue(), L"(none)");
}

TEST_F(SchemeHostAdministratorTest, CountsTheDevicesASchemeSwitchesOff) {
    Connect();
    struct {
        const char* szName;
        int nValue;
    } settings[] = {{"Wifi", 0}, {"3G", 1}};
    for (const auto& setting : settings) {
        // Zero-filled so the name is terminated and other fields are 0; the settings go straight
        // to the service for scheme 0, side 1.
        PM_Variable_Data data = {};
        data.schemeID = 0;
        data.ifAC = 1;
        std::strcpy(data.valName, setting.szName);
        data.val = setting.nValue;
        std::int32_t nResult = 0;
        ASSERT_EQ(Mirel_SendRequest("EDIT_SCHEME", &data, sizeof(data), &nResult, sizeof(nResult),
                                    nullptr, nullptr),
                  MIREL_OPERATION_SUCCESS)
            << setting.szName;
    }
    // States start at -1 so the refreshed values show; an item the scheme lacks stays -1 while the
    // call still answers 1.
    g_DeviceList = {{6, -1, L"Wifi", L"Wireless network"},
                    {8, -1, L"3G", L"3G modem"},
                    {9, 0, L"NoSuchItem", L"Nothing"}};
    EXPECT_EQ(RefreshDeviceStates(0, 1), 1);
    std::vector<int> values;
    for (const DeviceDesp& device : g_DeviceList)
        values.push_back(device.nValue);
    EXPECT_EQ(values, (std::vector<int>{0, 1, -1}));
}

}  // namespace
