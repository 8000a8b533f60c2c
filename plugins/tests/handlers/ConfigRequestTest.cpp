// The configuration and auto-start requests handed to the plugin's entry point, on machines with a
// fresh installation: files of the install folder and of the host configuration folder, the file
// names and writers they accept, the text results, and the auto-start's program path.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HandlersTestSupport.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "test_labels.h"

// Feeds the plugin's request handler, through Handle, the raw bytes of PM_Config_Data and
// PM_AutoRun_Data records on an XP machine. Each Answer is then checked: its status, its result
// length and bytes, and whether the result buffer was left untouched, along with the files and
// registry value left behind and the plugin log. Config builds a zeroed configuration record. Kind
// 0 addresses a file of the install folder, and kind 1 addresses a file of the host configuration
// folder under the local application data folder. SetUp adds a limited user anna, who is Ask's
// default caller, and an administrator. DoubleByteConfigTest reruns the fixture on code page 936,
// and AutoRunRequestTest sends AUTORUN_PAVRA records, some of them cut short.
PAVREL_SUITE_LABELS(AutoRunRequestTest, unit);
PAVREL_SUITE_LABELS(ConfigRequestTest, unit);
PAVREL_SUITE_LABELS(DoubleByteConfigTest, unit);

namespace {

using namespace handlers_test;

// Zeroes the whole record first, so every text field ends in zeros after SetText, and value and
// defaultValue stay 0 unless a test sets them.
PM_Config_Data Config(int nKind, const std::string& sFile, const std::string& sSection,
                      const std::string& sKey) {
    PM_Config_Data data;
    std::memset(&data, 0, sizeof(data));
    data.kind = nKind;
    SetText(data.file, sFile);
    SetText(data.section, sSection);
    SetText(data.key, sKey);
    return data;
}

class ConfigRequestTest : public HandlersMachineTest {
  protected:
    // The code page is a parameter so that DoubleByteConfigTest can build the same machine with
    // 936 instead of 1252.
    explicit ConfigRequestTest(unsigned nCodePage = 1252)
        : HandlersMachineTest(MachineFor(platform::WindowsVersion::Xp, nCodePage)) {}

    void SetUp() override {
        HandlersMachineTest::SetUp();
        // m_sAnna is the caller name passed to Handle. AddUser writes the account's SID into
        // m_sAnnaSid, and that SID names anna's own section of UserSchemes.ini.
        m_sAnna = AddUser(L"anna", true, platform::AccountKind::Limited, &m_sAnnaSid);
        m_sAdmin = AddUser(L"root", true, platform::AccountKind::Administrator);
    }

    // An empty sUser sends the request as anna. nCapacity is the room the result may take: 255
    // bytes, unless a test checks a smaller buffer.
    Answer Ask(const char* szName, const PM_Config_Data& data, std::uint32_t nCapacity = 255,
               const std::string& sUser = {}) {
        return Handle(szName, sUser.empty() ? m_sAnna : sUser, BytesOf(data), nCapacity);
    }

    // The host configuration folder as a host path, without making it.
    std::filesystem::path HostFolder() const {
        // Only computes the path through SHGetFolderPathW and ToHostPath and creates nothing, so
        // tests can check whether a request made the folder.
        wchar_t szFolder[platform::MAX_PATH] = {};
        platform::SHGetFolderPathW(nullptr, platform::CSIDL_LOCAL_APPDATA, nullptr, 0, szFolder);
        return platform::ToHostPath(std::wstring(szFolder) + L"\\Tavrin\\Pavlib\\Cfg").value();
    }

    std::string m_sAnna;
    std::wstring m_sAnnaSid;
    std::string m_sAdmin;
};

TEST_F(ConfigRequestTest, ReadingTheUserListOnAFreshInstallationAnswersTheDefaultAndMakesNothing) {
    // The fresh machine has no host folder yet, which is the starting point for the exists checks
    // that follow.
    ASSERT_FALSE(std::filesystem::exists(HostFolder()));
    PM_Config_Data data = Config(1, "UserSchemes.ini", platform::WideToAnsi(m_sAnnaSid), "Number");
    // The key is missing, so the answer comes from defaultValue.
    data.defaultValue = 0;
    ClearLogs();
    Answer answer = Ask("GET_INT_FROM_CONFIG", data);
    EXPECT_EQ(answer.nStatus, MIREL_OPERATION_SUCCESS);
    // An integer answer is always 4 bytes.
    ASSERT_EQ(answer.nResultLen, 4u);
    EXPECT_EQ(IntOf(answer.result), 0);
    // A read never makes a file: nobody can fill the folder with reads of made-up names.
    EXPECT_FALSE(std::filesystem::exists(HostFolder()));
    Answer text = Ask("GET_STR_FROM_CONFIG", data);
    EXPECT_EQ(text.nStatus, MIREL_OPERATION_SUCCESS);
    // An empty text comes back as its terminating zero alone, one byte long.
    ASSERT_EQ(text.nResultLen, 1u);
    EXPECT_EQ(text.result[0], std::byte{0});
    EXPECT_FALSE(std::filesystem::exists(HostFolder()));
    EXPECT_TRUE(PluginLogged("File=UserSchemes.ini, Sec=" + platform::WideToAnsi(m_sAnnaSid) +
                             ", Item=Number, val=0 \n"))
        << PluginLog();

    // A second default shows that the answer is taken from defaultValue and is not a fixed 0.
    data.defaultValue = 7;
    EXPECT_EQ(IntOf(Ask("GET_INT_FROM_CONFIG", data).result), 7);
}

TEST_F(ConfigRequestTest, TextsAreWrittenAndReadInTheHostFolder) {
    PM_Config_Data put = Config(1, "UserSchemes.ini", "S-1", "SchemeName0");
    SetText(put.string, "Lecture hall");
    // Written as the administrator, because a limited caller may not write to this file.
    Answer written = Ask("PUT_STR_INTO_CONFIG", put, 255, m_sAdmin);
    EXPECT_EQ(written.nStatus, MIREL_OPERATION_SUCCESS);
    // A put returns no result, so the result buffer stays untouched.
    EXPECT_TRUE(written.bUntouched);
    EXPECT_EQ(ReadIni(UserSchemes(), L"S-1", L"SchemeName0"), L"Lecture hall");

    ClearLogs();
    Answer read = Ask("GET_STR_FROM_CONFIG", Config(1, "UserSchemes.ini", "S-1", "SchemeName0"),
                      255, m_sAdmin);
    EXPECT_EQ(read.nStatus, MIREL_OPERATION_SUCCESS);
    // 13 bytes are the 12 characters of the text plus the terminating zero, matching the strlen=12
    // and needed-length-13 log lines below.
    ASSERT_EQ(read.nResultLen, 13u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.result.data()), 13),
              std::string("Lecture hall", 13));
    EXPECT_TRUE(
        PluginLogged("File=UserSchemes.ini, Sec=S-1, Item=SchemeName0 str=Lecture hall, "
                     "strlen=12\n"))
        << PluginLog();
    EXPECT_TRUE(PluginLogged("the needed string len is 13")) << PluginLog();

    PM_Config_Data putInt = Config(1, "UserSchemes.ini", "S-1", "Number");
    putInt.value = 3;
    EXPECT_EQ(Ask("PUT_INT_INTO_CONFIG", putInt, 255, m_sAdmin).nStatus, MIREL_OPERATION_SUCCESS);
    // The integer is stored as its decimal text.
    EXPECT_EQ(ReadIni(UserSchemes(), L"S-1", L"Number"), L"3");
}

TEST_F(ConfigRequestTest, AMissingKeyReadsAsAnEmptyText) {
    // The section exists but the key does not. The answer is still a success, carrying only the
    // terminator.
    WriteIni(UserSchemes(), L"S-1", L"Something", L"1");
    Answer answer =
        Ask("GET_STR_FROM_CONFIG", Config(1, "UserSchemes.ini", "S-1", "Nothing"), 255, m_sAdmin);
    EXPECT_EQ(answer.nStatus, MIREL_OPERATION_SUCCESS);
    ASSERT_EQ(answer.nResultLen, 1u);
    EXPECT_EQ(answer.result[0], std::byte{0});
}

TEST_F(ConfigRequestTest, TheInstallFolderIsReadByEveryoneAndChangedOnlyByAnAdministrator) {
    // Anna, the default caller, may read the install folder's file.
    Answer read = Ask("GET_STR_FROM_CONFIG", Config(0, "PavlibCfg.ini", "PavlibCfg", "UserScheme"));
    EXPECT_EQ(read.nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.result.data())), "UserSchemes.ini");
    EXPECT_EQ(IntOf(Ask("GET_INT_FROM_CONFIG", Config(0, "PavlibCfg.ini", "PavraCfg", "MaxNameLen"))
                        .result),
              29);

    PM_Config_Data putInt = Config(0, "PavlibCfg.ini", "PavraCfg", "MaxSchemeNum");
    putInt.value = 99;
    PM_Config_Data putStr = Config(0, "PavlibCfg.ini", "PavlibCfg", "UserScheme");
    SetText(putStr.string, "Elsewhere.ini");
    std::wstring sMain = InstallFile(L"PavlibCfg.ini");
    // Anna and a caller that SetUp never added are refused both the integer write and the text
    // write.
    for (const std::string& sUser : {m_sAnna, std::string("PAVREL-NB\\nobody")}) {
        EXPECT_EQ(Ask("PUT_INT_INTO_CONFIG", putInt, 255, sUser).nStatus, MIREL_OPERATION_FAIL);
        EXPECT_EQ(Ask("PUT_STR_INTO_CONFIG", putStr, 255, sUser).nStatus, MIREL_OPERATION_FAIL);
    }
    // The refused writes left the installed values in place.
    EXPECT_EQ(ReadIni(sMain, L"PavraCfg", L"MaxSchemeNum"), L"15");
    EXPECT_EQ(ReadIni(sMain, L"PavlibCfg", L"UserScheme"), L"UserSchemes.ini");

    // Only the administrator's write reaches the file.
    EXPECT_EQ(Ask("PUT_INT_INTO_CONFIG", putInt, 255, m_sAdmin).nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(ReadIni(sMain, L"PavraCfg", L"MaxSchemeNum"), L"99");
}

TEST_F(ConfigRequestTest, AnInstallFolderFileIsNeverMadeByARequest) {
    PM_Config_Data put = Config(0, "Missing.ini", "A", "B");
    put.value = 1;
    ClearLogs();
    // Even the administrator cannot create a missing install folder file: the write fails, the log
    // names the file, and no file appears.
    EXPECT_EQ(Ask("PUT_INT_INTO_CONFIG", put, 255, m_sAdmin).nStatus, MIREL_OPERATION_FAIL);
    EXPECT_FALSE(std::filesystem::exists(
        platform::ToHostPath(std::wstring(pavlib_install::kInstallFolder) + L"Missing.ini")
            .value()));
    EXPECT_TRUE(PluginLogged("Initialize public configure file Missing.inifailed.")) << PluginLog();
    // A kind 1 read of a missing file answers its default, but a kind 0 read of a missing file
    // fails.
    EXPECT_EQ(Ask("GET_INT_FROM_CONFIG", put).nStatus, MIREL_OPERATION_FAIL);
}

TEST_F(ConfigRequestTest, OnlyKindsZeroAndOneAreKnown) {
    for (int nKind : {2, -1}) {
        Answer answer = Ask("GET_INT_FROM_CONFIG", Config(nKind, "UserSchemes.ini", "A", "B"));
        EXPECT_EQ(answer.nStatus, MIREL_OPERATION_FAIL) << nKind;
        // Unknown kinds are refused before any result is written.
        EXPECT_TRUE(answer.bUntouched);
    }
}

TEST_F(ConfigRequestTest, ANameThatIsNotAPlainFileNameNeverLeavesItsFolder) {
    // Parent references, subfolders, drive prefixes, absolute paths, dot names and the empty name
    // are each refused in both folder kinds.
    const char* const names[] = {"..\\PavlibCfg.ini",
                                 "../Pavlib/PavlibCfg.ini",
                                 "Cfg\\UserSchemes.ini",
                                 "C:PavlibCfg.ini",
                                 "C:\\Program Files\\Tavrin\\Pavlib\\PavlibCfg.ini",
                                 "/PavlibCfg.ini",
                                 "..",
                                 ".",
                                 ". .",
                                 ""};
    for (const char* szName : names) {
        for (int nKind : {0, 1}) {
            SCOPED_TRACE(std::string(szName) + " kind " + std::to_string(nKind));
            PM_Config_Data put = Config(nKind, szName, "PavlibCfg", "UserScheme");
            SetText(put.string, "x");
            // Written as the administrator and read as anna. Both fail, and the read leaves the
            // result buffer untouched.
            EXPECT_EQ(Ask("PUT_STR_INTO_CONFIG", put, 255, m_sAdmin).nStatus, MIREL_OPERATION_FAIL);
            Answer read = Ask("GET_STR_FROM_CONFIG", put);
            EXPECT_EQ(read.nStatus, MIREL_OPERATION_FAIL);
            EXPECT_TRUE(read.bUntouched);
        }
    }
    // After every refused write, the install folder's file still holds its installed value.
    EXPECT_EQ(ReadIni(InstallFile(L"PavlibCfg.ini"), L"PavlibCfg", L"UserScheme"),
              L"UserSchemes.ini");
}

TEST_F(ConfigRequestTest, TheRecordMustHaveItsExactLengthAndTheResultMustFit) {
    std::vector<std::byte> record = BytesOf(Config(1, "UserSchemes.ini", "A", "B"));
    // Params resized to 1035 or 1037 bytes are refused even with room for an integer answer. Only
    // a record of its exact length is read.
    for (std::size_t nLength : {std::size_t{1035}, std::size_t{1037}}) {
        std::vector<std::byte> params = record;
        params.resize(nLength);
        EXPECT_EQ(Handle("GET_INT_FROM_CONFIG", m_sAnna, params, 4).nStatus, MIREL_OPERATION_FAIL);
    }
    // A capacity of 3 is less than the 4 bytes of an integer answer, so the request fails and
    // nothing is written.
    Answer small = Ask("GET_INT_FROM_CONFIG", Config(1, "UserSchemes.ini", "A", "B"), 3);
    EXPECT_EQ(small.nStatus, MIREL_OPERATION_FAIL);
    EXPECT_TRUE(small.bUntouched);

    WriteIni(UserSchemes(), L"A", L"B", L"twelve chars");
    // "twelve chars" has 12 characters and needs 13 bytes with its terminator. A capacity of 12
    // fails with the buffer untouched, and 13 returns all 13 bytes.
    Answer text = Ask("GET_STR_FROM_CONFIG", Config(1, "UserSchemes.ini", "A", "B"), 12, m_sAdmin);
    EXPECT_EQ(text.nStatus, MIREL_OPERATION_FAIL);
    EXPECT_TRUE(text.bUntouched);
    EXPECT_EQ(
        Ask("GET_STR_FROM_CONFIG", Config(1, "UserSchemes.ini", "A", "B"), 13, m_sAdmin).nResultLen,
        13u);
}

TEST_F(ConfigRequestTest, ALimitedCallerOnlyReadsHisOwnSectionOfTheUserList) {
    std::string sAnna = platform::WideToAnsi(m_sAnnaSid);
    // Anna's own section, another user's section and a section of the shared store are planted
    // straight into the files, bypassing the handler.
    WriteIni(UserSchemes(), m_sAnnaSid.c_str(), L"Number", L"1");
    WriteIni(UserSchemes(), L"S-1-5-21-9-9-9-1099", L"Number", L"4");
    WriteIni(Store(), L"Scheme7", L"Name", L"Somebody's");
    PM_Config_Data emptyOther = Config(1, "UserSchemes.ini", "S-1-5-21-9-9-9-1099", "Number");
    PM_Config_Data ownList = Config(1, "UserSchemes.ini", sAnna, "Number");
    ownList.value = 9;
    PM_Config_Data flood = Config(1, "Flood.ini", sAnna, "A");
    flood.value = 1;
    // clang-format off
    struct Case { const char* what; const char* request; PM_Config_Data data; int status; };
    // Anna may only read her own section, whatever the letter case of the file name. Reads of
    // other sections, of the UserList section and of the shared store fail. Every write fails too,
    // even one to her own section or to a new file.
    const Case cases[] = {
        {"own section",         "GET_INT_FROM_CONFIG", Config(1, "UserSchemes.ini", sAnna, "Number"),   MIREL_OPERATION_SUCCESS},
        {"own section, case",   "GET_INT_FROM_CONFIG", Config(1, "userschemes.INI", sAnna, "Number"),   MIREL_OPERATION_SUCCESS},
        {"another's section",   "GET_INT_FROM_CONFIG", emptyOther,                                      MIREL_OPERATION_FAIL},
        {"the users' list",     "GET_STR_FROM_CONFIG", Config(1, "UserSchemes.ini", "UserList", "User0"), MIREL_OPERATION_FAIL},
        {"the shared store",    "GET_STR_FROM_CONFIG", Config(1, "PowerSchemes.ini", "Scheme7", "Name"), MIREL_OPERATION_FAIL},
        {"emptying another's",  "PUT_INT_INTO_CONFIG", emptyOther,                                      MIREL_OPERATION_FAIL},
        {"rewriting his own",   "PUT_INT_INTO_CONFIG", ownList,                                         MIREL_OPERATION_FAIL},
        {"a file of his own",   "PUT_INT_INTO_CONFIG", flood,                                           MIREL_OPERATION_FAIL},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer answer = Ask(c.request, c.data);
        EXPECT_EQ(answer.nStatus, c.status);
        // A refused request must leave the result buffer unwritten.
        if (c.status != MIREL_OPERATION_SUCCESS) {
            EXPECT_TRUE(answer.bUntouched);
        }
    }
    // The refused writes changed neither section, and no Flood.ini was created.
    EXPECT_EQ(ReadIni(UserSchemes(), L"S-1-5-21-9-9-9-1099", L"Number"), L"4");
    EXPECT_EQ(ReadIni(UserSchemes(), m_sAnnaSid.c_str(), L"Number"), L"1");
    EXPECT_FALSE(std::filesystem::exists(HostFolder() / "Flood.ini"));
    // The administrator reaches every section.
    EXPECT_EQ(IntOf(Ask("GET_INT_FROM_CONFIG", emptyOther, 255, m_sAdmin).result), 4);
}

TEST_F(ConfigRequestTest, NamesThatTheFileCouldNotKeepAreRefusedForEveryCaller) {
    // A bracket, an equals sign, a leading semicolon or a line break in a section or key name
    // would break the INI layout. Each is refused for reads and writes in both folders, even from
    // the administrator.
    const char* const names[] = {"[x", "x]", "a=b", ";comment", "line\rbreak", "line\nbreak"};
    for (const char* szName : names) {
        for (int nKind : {0, 1}) {
            SCOPED_TRACE(std::string(szName) + " kind " + std::to_string(nKind));
            const char* szFile = nKind == 0 ? "PavlibCfg.ini" : "UserSchemes.ini";
            PM_Config_Data section = Config(nKind, szFile, szName, "Key");
            PM_Config_Data key = Config(nKind, szFile, "PavraCfg", szName);
            // data is a copy, so setting its text leaves section and key as they were for the next
            // pass.
            for (PM_Config_Data data : {section, key}) {
                SetText(data.string, "x");
                EXPECT_EQ(Ask("PUT_STR_INTO_CONFIG", data, 255, m_sAdmin).nStatus,
                          MIREL_OPERATION_FAIL);
                EXPECT_EQ(Ask("GET_STR_FROM_CONFIG", data, 255, m_sAdmin).nStatus,
                          MIREL_OPERATION_FAIL);
            }
        }
    }
    PM_Config_Data value = Config(1, "UserSchemes.ini", "S-1", "Key");
    // A line break in the value is refused too, and the host folder does not even get a
    // UserSchemes.ini.
    SetText(value.string, "two\nlines");
    EXPECT_EQ(Ask("PUT_STR_INTO_CONFIG", value, 255, m_sAdmin).nStatus, MIREL_OPERATION_FAIL);
    EXPECT_FALSE(std::filesystem::exists(HostFolder() / "UserSchemes.ini"));
    // The kind 0 rows left the install file's values as they were.
    EXPECT_EQ(ReadIni(InstallFile(L"PavlibCfg.ini"), L"PavraCfg", L"MaxSchemeNum"), L"15");
}

TEST_F(ConfigRequestTest, AFileOfTheHostFolderGrowsNoFurtherThanItsBound) {
    std::filesystem::create_directories(HostFolder());
    {
        std::ofstream big(HostFolder() / "Big.ini");
        // A file of over one mebibyte is planted before the write.
        big << "[A]\n" << std::string(1024 * 1024, 'x') << "\n";
    }
    PM_Config_Data put = Config(1, "Big.ini", "A", "B");
    put.value = 1;
    // Even the administrator's small write to that file fails, and the key is not added.
    EXPECT_EQ(Ask("PUT_INT_INTO_CONFIG", put, 255, m_sAdmin).nStatus, MIREL_OPERATION_FAIL);
    EXPECT_EQ(ReadIni(HostFile(L"Big.ini"), L"A", L"B"), L"<none>");
}

// Texts of a double-byte code page come back with all their bytes.
class DoubleByteConfigTest : public ConfigRequestTest {
  protected:
    // Under code page 936 the ten characters below convert to 20 bytes, as the ASSERT checks.
    DoubleByteConfigTest() : ConfigRequestTest(936) {}
};

TEST_F(DoubleByteConfigTest, ATextOfTenDoubleByteCharactersComesBackWhole) {
    const std::wstring sText = L"\x7535\x6e90\x7ba1\x7406\x65b9\x6848\x7535\x6e90\x7ba1\x7406";
    WriteIni(UserSchemes(), L"S-1", L"SchemeName0", sText.c_str());
    std::string sBytes = platform::WideToAnsi(sText);
    ASSERT_EQ(sBytes.size(), 20u);
    ClearLogs();
    Answer answer = Ask("GET_STR_FROM_CONFIG", Config(1, "UserSchemes.ini", "S-1", "SchemeName0"),
                        255, m_sAdmin);
    EXPECT_EQ(answer.nStatus, MIREL_OPERATION_SUCCESS);
    // 21 bytes are the 20 converted bytes plus the terminating zero, the length the log reports as
    // needed.
    ASSERT_EQ(answer.nResultLen, 21u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.result.data())), sBytes);
    EXPECT_TRUE(PluginLogged("the needed string len is 21")) << PluginLog();

    // The converted text needs more bytes than it has characters.
    EXPECT_EQ(
        Ask("GET_STR_FROM_CONFIG", Config(1, "UserSchemes.ini", "S-1", "SchemeName0"), 20, m_sAdmin)
            .nStatus,
        MIREL_OPERATION_FAIL);

    // A double-byte name of a file and section reach the same file and key.
    PM_Config_Data put = Config(1, platform::WideToAnsi(L"\x65b9\x6848.ini"), sBytes, "K");
    // The file name, section and text all pass through the code page as bytes. Reading back with
    // the wide names finds the same file and key.
    SetText(put.string, sBytes);
    EXPECT_EQ(Ask("PUT_STR_INTO_CONFIG", put, 255, m_sAdmin).nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(ReadIni(HostFile(L"\x65b9\x6848.ini"), sText.c_str(), L"K"), sText);
}

// The tray application's automatic start.
class AutoRunRequestTest : public HandlersMachineTest {
  protected:
    AutoRunRequestTest() : HandlersMachineTest(MachineFor(platform::WindowsVersion::Xp)) {}

    // Zeroes the record so the path text ends in zeros. nFlag 1 asks for the automatic start and 0
    // asks for its removal.
    static PM_AutoRun_Data AutoRun(int nFlag, const std::string& sPath) {
        PM_AutoRun_Data data;
        std::memset(&data, 0, sizeof(data));
        data.bAutoRun = nFlag;
        SetText(data.path, sPath);
        return data;
    }
    static std::wstring RunValue() {
        platform::HKEY hKey = nullptr;
        if (platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE,
                                    L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                                    platform::KEY_READ, &hKey) != platform::ERROR_SUCCESS)
            return L"<no key>";
        wchar_t szValue[platform::MAX_PATH] = {};
        // The buffer is zeroed and the query may fill at most MAX_PATH - 1 characters, so the last
        // element stays zero and the text always ends.
        platform::DWORD cbData = (platform::MAX_PATH - 1) * 2;
        platform::LSTATUS lResult = platform::RegQueryValueExW(
            hKey, L"Pavra", nullptr, nullptr, reinterpret_cast<platform::LPBYTE>(szValue), &cbData);
        platform::RegCloseKey(hKey);
        return lResult == platform::ERROR_SUCCESS ? std::wstring(szValue) : L"<none>";
    }
    // Copies the record's bytes and resizes them to nLength, so tests can send short records.
    // Every request goes out as the same caller with 16 bytes of result room.
    Answer Ask(const PM_AutoRun_Data& data, std::size_t nLength = sizeof(PM_AutoRun_Data)) {
        std::vector<std::byte> params = BytesOf(data);
        params.resize(nLength);
        return Handle("AUTORUN_PAVRA", "PAVREL-NB\\nobody", params, 16);
    }

    const std::string m_sTray = "C:\\Program Files\\Tavrin\\Pavra\\Pavra.exe";
};

TEST_F(AutoRunRequestTest, TheInstalledTrayApplicationIsRecordedAndRemovedAgain) {
    ClearLogs();
    Answer on = Ask(AutoRun(1, m_sTray));
    EXPECT_EQ(on.nStatus, MIREL_OPERATION_SUCCESS);
    // A successful request writes no result.
    EXPECT_TRUE(on.bUntouched);
    EXPECT_EQ(RunValue(), platform::AnsiToWide(m_sTray));
    // The flag is also kept in the install folder's file.
    EXPECT_EQ(ReadIni(InstallFile(L"PavlibCfg.ini"), L"PavraCfg", L"AutoRun"), L"1");
    EXPECT_TRUE(PluginLogged("PM_AUTORUN_PAVRA: get autorun flag=1, pavra path is " + m_sTray))
        << PluginLog();

    // The right-to-left edition registers itself.
    const std::string sRtl = "C:\\Program Files\\Tavrin\\Pavra\\PavraRTL.exe";
    // A second program in the same folder replaces the recorded path.
    EXPECT_EQ(Ask(AutoRun(1, sRtl)).nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(RunValue(), platform::AnsiToWide(sRtl));

    // Windows paths do not heed case.
    EXPECT_EQ(Ask(AutoRun(1, "c:\\program files\\tavrin\\pavra\\PAVRA.EXE")).nStatus,
              MIREL_OPERATION_SUCCESS);

    // Flag 0 removes the Run value and records 0 in the install file.
    EXPECT_EQ(Ask(AutoRun(0, m_sTray)).nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(RunValue(), L"<none>");
    EXPECT_EQ(ReadIni(InstallFile(L"PavlibCfg.ini"), L"PavraCfg", L"AutoRun"), L"0");

    // Nothing left to remove: the change fails.
    ClearLogs();
    // With no Run value left, the removal fails and logs the failure.
    EXPECT_EQ(Ask(AutoRun(0, m_sTray)).nStatus, MIREL_OPERATION_FAIL);
    EXPECT_TRUE(PluginLogged("PM_AUTORUN_PAVRA: SetAutoRunPavra failed")) << PluginLog();
}

TEST_F(AutoRunRequestTest, NoOtherProgramIsEverRecorded) {
    for (const char* szPath : {"C:\\evil.exe", "C:\\Program Files\\Tavrin\\Pavra\\Pavra.exe --evil",
                               "C:\\Program Files\\Tavrin\\Pavra\\..\\Pavra\\Pavra.exe", ""}) {
        // A program elsewhere, the right path followed by an argument, a path through .. and the
        // empty path are each refused.
        EXPECT_EQ(Ask(AutoRun(1, szPath)).nStatus, MIREL_OPERATION_FAIL) << szPath;
    }
    EXPECT_EQ(RunValue(), L"<none>");
    // No refused request touched the install file's flag.
    EXPECT_EQ(ReadIni(InstallFile(L"PavlibCfg.ini"), L"PavraCfg", L"AutoRun"), L"1");
}

TEST_F(AutoRunRequestTest, AShortRecordChangesNothing) {
    ASSERT_EQ(Ask(AutoRun(1, m_sTray)).nStatus, MIREL_OPERATION_SUCCESS);
    // Records one byte short, or empty, fail even though they ask for removal, and the Run value
    // written before stays in place.
    EXPECT_EQ(Ask(AutoRun(0, m_sTray), sizeof(PM_AutoRun_Data) - 1).nStatus, MIREL_OPERATION_FAIL);
    EXPECT_EQ(Ask(AutoRun(0, m_sTray), 0).nStatus, MIREL_OPERATION_FAIL);
    EXPECT_EQ(RunValue(), platform::AnsiToWide(m_sTray));
}

}  // namespace
