// The scheme, processor-speed and user requests handed to the plugin's entry point, on XP and
// Vista machines with a fresh installation: the caller's resolution, the parameter and result
// checks, the records and their conversions, and the log lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HandlersTestSupport.h"
#include "platform/power.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(DoubleByteNameTest, unit);
PAVREL_SUITE_LABELS(PwrSchemeRequestTest, unit);
PAVREL_SUITE_LABELS(UserIdRequestTest, unit);

namespace {

using namespace handlers_test;

// Each instance runs on a fresh machine of the Windows version it is given. Its SetUp adds the
// limited user anna and reads the active scheme through GET_ACTIVE_SCHEME, so every test starts
// with a caller whose requests resolve and with the id that the plugin itself reports as active.
// Ask sends as anna. AskAsAdministrator sends as an administrator.
class PwrSchemeRequestTest : public HandlersMachineTest,
                             public ::testing::WithParamInterface<platform::WindowsVersion> {
  protected:
    PwrSchemeRequestTest() : HandlersMachineTest(MachineFor(GetParam())) {}

    // The base SetUp must run first: the machine has to exist before a user can be added to it or
    // a request handled on it. A failed assertion here ends SetUp, and with it the test.
    void SetUp() override {
        HandlersMachineTest::SetUp();
        // The SID that comes back names anna's section in the users' scheme list, which
        // AnnasListValue reads.
        m_sAnna = AddUser(L"anna", true, platform::AccountKind::Limited, &m_sAnnaSid);
        Answer active = Ask("GET_ACTIVE_SCHEME", {});
        ASSERT_EQ(active.nStatus, MIREL_OPERATION_SUCCESS);
        m_nActive = IntOf(active.result);
    }

    // The default capacity of 4 is the size of one integer result. Requests with larger results
    // pass their own, such as 552 for a name record and 632 for a whole scheme.
    Answer Ask(const std::string& sName, const std::vector<std::byte>& params,
               std::uint32_t nCapacity = 4) {
        return Handle(sName, m_sAnna, params, nCapacity);
    }
    // Windows' own schemes are changed by an administrator: they belong to no user's list.
    Answer AskAsAdministrator(const std::string& sName, const std::vector<std::byte>& params) {
        // The administrator is added on first use only, so tests that never need one keep a
        // machine with anna alone. Later calls reuse the same name.
        if (m_sAdmin.empty())
            m_sAdmin = AddUser(L"admin", true, platform::AccountKind::Administrator);
        return Handle(sName, m_sAdmin, params, 4);
    }
    // A result that is not exactly 4 bytes gives -100. No test expects that value, so such an
    // answer fails the comparison instead of being read as an integer.
    int AskInt(const std::string& sName, const std::vector<std::byte>& params) {
        Answer answer = Ask(sName, params);
        EXPECT_EQ(answer.nStatus, MIREL_OPERATION_SUCCESS) << sName;
        EXPECT_EQ(answer.nResultLen, 4u) << sName;
        return answer.nResultLen == 4 ? IntOf(answer.result) : -100;
    }

    // A whole record of valid values, copied from the active scheme.
    PM_Power_Scheme_Data_ALL Record(const std::string& sName) const {
        // Every value comes from the active scheme, so the record passes the plugin's checks. Only
        // the name is the caller's.
        return SchemeRecord(sName, m_nActive);
    }
    int AddScheme(const std::string& sName) {
        return AskInt("ADD_SCHEME_ALL", BytesOf(Record(sName)));
    }
    // The status is not checked. An unknown variable fails but still answers -1, so Query returns
    // -1 for it, and returns -100 only when no 4-byte result came back.
    int Query(int nScheme, int bAC, const char* szName) {
        Answer answer = Ask("QUERY_SCHEME", BytesOf(Variable(nScheme, bAC, szName)));
        return answer.nResultLen == 4 ? IntOf(answer.result) : -100;
    }
    std::wstring AnnasListValue(const wchar_t* szKey) {
        return ReadIni(UserSchemes(), m_sAnnaSid.c_str(), szKey);
    }

    // The caller's name as given to Handle; on the machine named PC in UserIdRequestTest it reads
    // "PC\anna".
    std::string m_sAnna;
    std::wstring m_sAnnaSid;
    std::string m_sAdmin;
    // Stays -1 until SetUp has read the active scheme.
    int m_nActive = -1;
};

// The seventeen requests that the resolution test sends, each of which must fail when its caller
// cannot be resolved.
const char* const s_SchemeRequests[] = {"GET_CPU_SPEED",
                                        "SET_CPU_SPEED",
                                        "ADD_SCHEME",
                                        "EDIT_SCHEME",
                                        "DELETE_SCHEME",
                                        "QUERY_SCHEME",
                                        "GET_SCHEME_NAME",
                                        "GET_ACTIVE_SCHEME",
                                        "GET_USERID",
                                        "GET_SCHEME_VAR_COUNT",
                                        "GET_SCHEME_VAR_OPT_VALUE",
                                        "INIT_CFG_FILE",
                                        "ADD_SCHEME_ALL",
                                        "QUERY_SCHEME_ALL",
                                        "EDIT_SCHEME_ALL",
                                        "APPLY_SCHEME",
                                        "CLEAR_SCHEMES"};

// Three callers that cannot be resolved: bob, added with false as the second argument, a name the
// machine has no user for, and the empty name.
TEST_P(PwrSchemeRequestTest, ACallerThatCannotBeResolvedFailsEveryRequest) {
    std::string sBob = AddUser(L"bob", false);
    // 1024 zero bytes match no record's exact length. The expected log line therefore shows that
    // the caller is looked up, and refused, before any length is checked.
    std::vector<std::byte> params(1024, std::byte{0});
    for (const std::string& sUser : {sBob, std::string("PAVREL-NB\\nobody"), std::string()}) {
        for (const char* szName : s_SchemeRequests) {
            // Cleared before each request, so PluginLogged sees only the lines of the request just
            // sent.
            ClearLogs();
            Answer answer = Handle(szName, sUser, params, 1024);
            EXPECT_EQ(answer.nStatus, MIREL_OPERATION_FAIL) << szName << " " << sUser;
            EXPECT_TRUE(answer.bUntouched) << szName;
            // The reported length stays the capacity that was offered, because nothing was
            // written.
            EXPECT_EQ(answer.nResultLen, 1024u) << szName;
            EXPECT_TRUE(PluginLogged("get user infor index failed")) << PluginLog();
        }
    }
}

TEST_P(PwrSchemeRequestTest, EveryRequestLogsItsCallerAndCode) {
    ClearLogs();
    Ask("GET_ACTIVE_SCHEME", {});
    // The line starts with the caller's name as given to Handle, followed by the request's numeric
    // code.
    EXPECT_TRUE(PluginLogged(m_sAnna + ": CPluginHelper::HandleRequest 26\n")) << PluginLog();
    EXPECT_TRUE(
        PluginLogged("PM_GET_ACTIVE_SCHEME activeScheme=" + std::to_string(m_nActive) + "\n"))
        << PluginLog();
}

// One percent set on the active scheme, and the code GET_CPU_SPEED should answer for it.
struct CpuSpeedCase {
    int nPercent;
    int nCode;  // -1: the request fails
};

TEST_P(PwrSchemeRequestTest, TheProcessorSpeedOfTheActiveSchemeIsAnsweredAsItsCode) {
    // Five allowed percents, of which four have a code. For example, 60 is accepted by EDIT_SCHEME
    // but has no code, so GET_CPU_SPEED fails on it and leaves the buffer untouched.
    SetOptions(L"CpuSpeed", {0, 50, 60, 75, 100});
    // clang-format off
    const CpuSpeedCase cases[] = {
        {50, 0},
        {75, 1},
        {0, 2},
        {100, 3},
        {60, -1},
    };
    // clang-format on
    for (const CpuSpeedCase& c : cases) {
        SCOPED_TRACE(c.nPercent);
        // AC and DC get the same percent, so the answer does not depend on the power source the
        // machine reports. The administrator makes the edit because the active scheme is Windows'
        // own.
        for (int bAC : {1, 0}) {
            Answer edit = AskAsAdministrator(
                "EDIT_SCHEME", BytesOf(Variable(m_nActive, bAC, "CpuSpeed", c.nPercent)));
            ASSERT_EQ(edit.nStatus, MIREL_OPERATION_SUCCESS);
        }
        Answer answer = Ask("GET_CPU_SPEED", {});
        if (c.nCode < 0) {
            EXPECT_EQ(answer.nStatus, MIREL_OPERATION_FAIL);
            EXPECT_TRUE(answer.bUntouched);
        } else {
            EXPECT_EQ(answer.nStatus, MIREL_OPERATION_SUCCESS);
            ASSERT_EQ(answer.nResultLen, 4u);
            EXPECT_EQ(IntOf(answer.result), c.nCode);
        }
    }
}

// Both sources start at 100. Code 2 is the 0 percent of the mapping in the test above. Afterwards
// only AC holds 0 while DC keeps 100, and the single event carries 100, the percent before the
// change.
TEST_P(PwrSchemeRequestTest, SettingTheProcessorSpeedStoresItsPercentAndReportsTheEarlierOne) {
    for (int bAC : {1, 0}) {
        ASSERT_EQ(
            AskAsAdministrator("EDIT_SCHEME", BytesOf(Variable(m_nActive, bAC, "CpuSpeed", 100)))
                .nStatus,
            MIREL_OPERATION_SUCCESS);
    }
    // The recorder must exist before the request is sent, so that the event sent to the host is
    // caught and Taken can return it.
    HostRecorder host;
    ClearLogs();
    Answer answer = Ask("SET_CPU_SPEED", IntBytes(2));
    EXPECT_EQ(answer.nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_TRUE(answer.bUntouched);  // no result
    EXPECT_EQ(Query(m_nActive, 1, "CpuSpeed"), 0);
    EXPECT_EQ(Query(m_nActive, 0, "CpuSpeed"), 100);
    EXPECT_TRUE(PluginLogged("send CPU Speed change event to Mirel")) << PluginLog();
    using Events = std::vector<std::pair<std::string, std::int32_t>>;
    EXPECT_EQ(HostRecorder::Taken(), (Events{{"CPU_SPEED_CHANGED", 100}}));

    // Codes outside 0 to 3, or no code, change nothing and send nothing.
    for (const std::vector<std::byte>& params :
         {IntBytes(4), IntBytes(-1), std::vector<std::byte>(3, std::byte{1})}) {
        EXPECT_EQ(Ask("SET_CPU_SPEED", params).nStatus, MIREL_OPERATION_FAIL);
    }
    EXPECT_EQ(Query(m_nActive, 1, "CpuSpeed"), 0);
    // Still the one event from the valid request: none of the failed ones sent anything.
    EXPECT_EQ(HostRecorder::Taken().size(), 1u);
}

TEST_P(PwrSchemeRequestTest, AQueryNeedsAWholeVariableRecord) {
    std::vector<std::byte> record = BytesOf(Variable(m_nActive, 1, "Wifi"));
    // One length shorter and one longer than the variable record. Both fail, and the log names the
    // length that was received.
    for (std::size_t nLength : {std::size_t{40}, std::size_t{48}}) {
        ClearLogs();
        std::vector<std::byte> params = record;
        params.resize(nLength);
        Answer answer = Ask("QUERY_SCHEME", params);
        EXPECT_EQ(answer.nStatus, MIREL_OPERATION_FAIL);
        EXPECT_TRUE(answer.bUntouched);
        EXPECT_TRUE(PluginLogged("paramLen=" + std::to_string(nLength) + "\n")) << PluginLog();
        EXPECT_TRUE(PluginLogged("pRequest->paramsLen != sizeof(PM_Variable_Data)")) << PluginLog();
    }
    // An unknown variable fails, and its -1 still goes back.
    Answer unknown = Ask("QUERY_SCHEME", BytesOf(Variable(m_nActive, 1, "Toaster")));
    EXPECT_EQ(unknown.nStatus, MIREL_OPERATION_FAIL);
    ASSERT_EQ(unknown.nResultLen, 4u);
    EXPECT_EQ(IntOf(unknown.result), -1);
}

TEST_P(PwrSchemeRequestTest, AWholeRecordKeepsLanStatusAnd3GInTheWireOrder) {
    int nId = AddScheme("Lab");
    ASSERT_GE(nId, 0);
    // The record starts with the active scheme's values. Then each source gets opposite LANStatus
    // and 3G values, so a swap of the two slots, or of AC and DC, would show.
    PM_Power_Scheme_Data_ALL edit = Record("Lab");
    edit.id = nId;
    edit.AC[PM_ITEM_LAN_STATUS] = 1;
    edit.AC[PM_ITEM_3G] = 0;
    edit.DC[PM_ITEM_LAN_STATUS] = 0;
    edit.DC[PM_ITEM_3G] = 1;
    edit.DC[PM_ITEM_GLIMR] = 3;  // GLIMR travels in the AC slot only
    ClearLogs();
    Answer edited = Ask("EDIT_SCHEME_ALL", BytesOf(edit));
    EXPECT_EQ(edited.nStatus, MIREL_OPERATION_SUCCESS);
    ASSERT_EQ(edited.nResultLen, 4u);
    EXPECT_EQ(IntOf(edited.result), nId);
    EXPECT_TRUE(PluginLogged("enter PM_EDIT_SCHEME_ALL")) << PluginLog();
    EXPECT_TRUE(PluginLogged("enter ConvertPwrSchemeData")) << PluginLog();
    EXPECT_TRUE(PluginLogged("wifi AC=1 DC=0")) << PluginLog();

    // Per-variable queries see the same four values that were sent, so the edit stored each one
    // under its own name and source.
    EXPECT_EQ(Query(nId, 1, "LANStatus"), 1);
    EXPECT_EQ(Query(nId, 1, "3G"), 0);
    EXPECT_EQ(Query(nId, 0, "LANStatus"), 0);
    EXPECT_EQ(Query(nId, 0, "3G"), 1);

    // The capacity is the whole scheme record's 632 bytes.
    Answer answer = Ask("QUERY_SCHEME_ALL", IntBytes(nId), 632);
    EXPECT_EQ(answer.nStatus, MIREL_OPERATION_SUCCESS);
    ASSERT_EQ(answer.nResultLen, 632u);
    auto At = [&](std::size_t nOffset) {
        return IntOf(std::vector<std::byte>(answer.result.begin() + nOffset,
                                            answer.result.begin() + nOffset + 4));
    };
    // The first 544 bytes come back as zeros, so the name "Lab" sent with the edit is not part of
    // this answer.
    EXPECT_EQ(std::vector<std::byte>(answer.result.begin(), answer.result.begin() + 544),
              std::vector<std::byte>(544, std::byte{0}));
    // The DC slots lie 36 bytes after the AC ones, nine 4-byte values per source: LANStatus 576 to
    // 612, 3G 580 to 616, GLIMR 560 to 596.
    EXPECT_EQ(At(544), nId);
    EXPECT_EQ(At(576), 1);  // AC LANStatus
    EXPECT_EQ(At(580), 0);  // AC 3G
    EXPECT_EQ(At(612), 0);  // DC LANStatus
    EXPECT_EQ(At(616), 1);  // DC 3G
    // AC GLIMR answers 2, and DC GLIMR answers 0 even though 3 was sent in it.
    EXPECT_EQ(At(560), 2);  // GLIMR
    EXPECT_EQ(At(596), 0);  // DC GLIMR
    PM_Power_Scheme_Data_ALL read = RecordOf<PM_Power_Scheme_Data_ALL>(answer.result);
    for (int i : {PM_ITEM_CPU_SPEED, PM_ITEM_BACKLIGHT_LEVEL, PM_ITEM_LAN_SPEED,
                  PM_ITEM_MONITOR_OFF_TIMEOUT, PM_ITEM_WIFI}) {
        EXPECT_EQ(read.AC[i], edit.AC[i]) << i;
        EXPECT_EQ(read.DC[i], edit.DC[i]) << i;
    }
    // These come back as 4 and 1 whatever values the edit copied from the active scheme.
    EXPECT_EQ(read.IconNum, 4);
    EXPECT_EQ(read.IfShow, 1);
}

TEST_P(PwrSchemeRequestTest, AWholeSchemeIsQueriedByItsId) {
    // Three bytes cannot hold the id, so nothing is read.
    Answer tooShort = Ask("QUERY_SCHEME_ALL", std::vector<std::byte>(3), 632);
    EXPECT_EQ(tooShort.nStatus, MIREL_OPERATION_FAIL);
    EXPECT_TRUE(tooShort.bUntouched);
    // The engine reads what it can: a scheme that does not exist has -1 for every value.
    ClearLogs();
    Answer missing = Ask("QUERY_SCHEME_ALL", IntBytes(77), 632);
    EXPECT_EQ(missing.nStatus, MIREL_OPERATION_SUCCESS);
    PM_Power_Scheme_Data_ALL read = RecordOf<PM_Power_Scheme_Data_ALL>(missing.result);
    // The id asked for is echoed. DC GLIMR answers 0 rather than the -1 that the other values get.
    EXPECT_EQ(read.id, 77);
    EXPECT_EQ(read.AC[PM_ITEM_WIFI], -1);
    EXPECT_EQ(read.DC[PM_ITEM_GLIMR], 0);
    EXPECT_TRUE(PluginLogged("enter PM_QUERY_SCHEME_ALL, id=77")) << PluginLog();
}

TEST_P(PwrSchemeRequestTest, SchemeNamesAreCutTo31BytesAndAFailureAnswersAnEmptyRecord) {
    // 40 characters, nine more than the 31 bytes the name field takes before its NUL.
    const std::wstring sName = L"A scheme name of exactly forty character";
    ASSERT_EQ(sName.size(), 40u);
    int nId = m_nActive;
    if (IsVista()) {
        platform::GUID* pActive = nullptr;
        ASSERT_EQ(platform::PowerGetActiveScheme(nullptr, &pActive), platform::ERROR_SUCCESS);
        // Vista takes the friendly name as bytes including the terminator: (40 + 1) * 2 = 82
        // bytes.
        ASSERT_EQ(platform::PowerWriteFriendlyName(
                      nullptr, pActive, nullptr, nullptr,
                      reinterpret_cast<const platform::UCHAR*>(sName.c_str()),
                      static_cast<platform::DWORD>((sName.size() + 1) * sizeof(wchar_t))),
                  platform::ERROR_SUCCESS);
        // PowerGetActiveScheme allocates the GUID, and LocalFree releases it.
        platform::LocalFree(pActive);
    } else {
        platform::POWER_POLICY policy;
        // XP rewrites the scheme with its own policy read back, so only the name and description
        // change.
        ASSERT_TRUE(platform::ReadPwrScheme(static_cast<platform::UINT>(nId), &policy));
        platform::UINT uId = static_cast<platform::UINT>(nId);
        ASSERT_TRUE(platform::WritePwrScheme(&uId, sName.c_str(), L"forty", &policy));
    }
    ClearLogs();
    Answer answer = Ask("GET_SCHEME_NAME", IntBytes(nId), 552);
    EXPECT_EQ(answer.nStatus, MIREL_OPERATION_SUCCESS);
    ASSERT_EQ(answer.nResultLen, 552u);
    PM_Scheme_Name_Data data = RecordOf<PM_Scheme_Name_Data>(answer.result);
    // Only the first 31 characters arrive, each one byte in this code page, followed by the NUL.
    EXPECT_EQ(std::string(data.name), platform::WideToAnsi(sName.substr(0, 31)));
    EXPECT_EQ(data.copyFrom, 0);
    EXPECT_EQ(data.reserved, 0);
    EXPECT_TRUE(PluginLogged("Get Scheme name.\n")) << PluginLog();
    // 40 characters and the NUL: the length the plugin logs as needed, before it cuts the name.
    EXPECT_TRUE(PluginLogged("the needed name len is 41")) << PluginLog();

    Answer missing = Ask("GET_SCHEME_NAME", IntBytes(77), 552);
    EXPECT_EQ(missing.nStatus, MIREL_OPERATION_FAIL);
    EXPECT_EQ(missing.nResultLen, 552u);
    // A failed name query writes a zeroed record of the full 552 bytes instead of leaving the
    // buffer as it was.
    EXPECT_EQ(missing.result, std::vector<std::byte>(552, std::byte{0}));
    EXPECT_TRUE(PluginLogged("GetPwrSchemeNameDesc failed")) << PluginLog();
}

TEST_P(PwrSchemeRequestTest, ANamedSchemeIsAddedToTheCallersListAndDeletedFromIt) {
    PM_Scheme_Name_Data add;
    std::memset(&add, 0, sizeof(add));
    // The spaces around the name appear in the log as sent, but the list and the name query hold
    // the trimmed "Lecture".
    SetText(add.name, "  Lecture  ");
    SetText(add.desc, "quiet");
    add.copyFrom = m_nActive;
    ClearLogs();
    int nId = AskInt("ADD_SCHEME", BytesOf(add));
    ASSERT_GE(nId, 0);
    EXPECT_TRUE(PluginLogged("Add Scheme ID=" + std::to_string(nId) +
                             ", name=  Lecture  , desc=quiet, userID=" + m_sAnna + "\n"))
        << PluginLog();
    EXPECT_EQ(AnnasListValue(L"Number"), L"1");
    EXPECT_EQ(AnnasListValue(L"SchemeName0"), L"Lecture");
    Answer name = Ask("GET_SCHEME_NAME", IntBytes(nId), 552);
    EXPECT_EQ(name.nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_STREQ(RecordOf<PM_Scheme_Name_Data>(name.result).name, "Lecture");
    // The same name once more is a clash.
    EXPECT_EQ(Ask("ADD_SCHEME", BytesOf(add)).nStatus, MIREL_OPERATION_FAIL);

    ClearLogs();
    // A successful delete answers 1 and takes the scheme out of anna's list, so its Number goes
    // back to 0.
    EXPECT_EQ(AskInt("DELETE_SCHEME", IntBytes(nId)), 1);
    EXPECT_TRUE(PluginLogged("delete schemeID=" + std::to_string(nId))) << PluginLog();
    EXPECT_TRUE(PluginLogged("delete schemeID=" + std::to_string(nId) + ".ret=1")) << PluginLog();
    EXPECT_EQ(AnnasListValue(L"Number"), L"0");
    // The scheme is gone, so a second delete of the same id fails.
    EXPECT_EQ(Ask("DELETE_SCHEME", IntBytes(nId)).nStatus, MIREL_OPERATION_FAIL);
}

TEST_P(PwrSchemeRequestTest, TheOptionRequestsAnswerThePowerSettingFile) {
    ClearLogs();
    // The variable record only carries the name here. The scheme and source fields are 0, since
    // the options come from the power-setting file.
    EXPECT_EQ(AskInt("GET_SCHEME_VAR_COUNT", BytesOf(Variable(0, 0, "Wifi"))), 2);
    EXPECT_TRUE(PluginLogged("PM_GET_SCHEME_VAR_COUNT valName=Wifi\n")) << PluginLog();
    EXPECT_TRUE(PluginLogged("PM_GET_SCHEME_VAR_COUNT result=2\n")) << PluginLog();
    // The last field selects option 1 of StandbyTimeOut, whose value is 120.
    EXPECT_EQ(AskInt("GET_SCHEME_VAR_OPT_VALUE", BytesOf(Variable(0, 0, "StandbyTimeOut", 1))),
              120);
    for (const char* szName : {"GET_SCHEME_VAR_COUNT", "GET_SCHEME_VAR_OPT_VALUE"}) {
        Answer unknown = Ask(szName, BytesOf(Variable(0, 0, "Toaster")));
        EXPECT_EQ(unknown.nStatus, MIREL_OPERATION_FAIL) << szName;
        ASSERT_EQ(unknown.nResultLen, 4u) << szName;
        EXPECT_EQ(IntOf(unknown.result), -1) << szName;
    }
}

TEST_P(PwrSchemeRequestTest, AnApplyThatFailsIsAnsweredWithMinusOneAndStatusZero) {
    // Scheme 77 does not exist. The apply fails inside, yet the request answers SUCCESS with -1 as
    // its result.
    Answer answer = Ask("APPLY_SCHEME", IntBytes(77));
    EXPECT_EQ(answer.nStatus, MIREL_OPERATION_SUCCESS);
    ASSERT_EQ(answer.nResultLen, 4u);
    EXPECT_EQ(IntOf(answer.result), -1);

    ClearLogs();
    Answer tooShort = Ask("APPLY_SCHEME", std::vector<std::byte>(3));
    EXPECT_EQ(tooShort.nStatus, MIREL_OPERATION_FAIL);
    EXPECT_TRUE(PluginLogged("enter PM_APPLY_SCHEME\n")) << PluginLog();
    EXPECT_TRUE(PluginLogged("result = MIREL_OPERATION_FAIL")) << PluginLog();
}

TEST_P(PwrSchemeRequestTest, PreparingTheConfigurationFilesNeedsNothingAndWritesNoResult) {
    Answer answer = Ask("INIT_CFG_FILE", {});
    EXPECT_EQ(answer.nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_TRUE(answer.bUntouched);
    // The 4-byte capacity is reported back unchanged, because nothing was written.
    EXPECT_EQ(answer.nResultLen, 4u);
}

TEST_P(PwrSchemeRequestTest, ClearingWithAnUnknownChoiceClearsNothing) {
    int nId = AddScheme("Lab");
    ASSERT_GE(nId, 0);
    // 2 is neither of the choices 0 and 1 that the other tests use. The request succeeds, but
    // anna's list and her scheme stay.
    Answer answer = Ask("CLEAR_SCHEMES", IntBytes(2), 16);
    EXPECT_EQ(answer.nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(answer.nResultLen, 16u);
    EXPECT_TRUE(answer.bUntouched);
    EXPECT_EQ(AnnasListValue(L"Number"), L"1");
    EXPECT_EQ(Ask("QUERY_SCHEME_ALL", IntBytes(nId), 632).nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(Query(nId, 1, "Wifi"), 1);

    // Three bytes cannot hold the choice, so the request fails.
    EXPECT_EQ(Ask("CLEAR_SCHEMES", std::vector<std::byte>(3)).nStatus, MIREL_OPERATION_FAIL);
    EXPECT_EQ(AnnasListValue(L"Number"), L"1");
}

TEST_P(PwrSchemeRequestTest, ClearingTheCallersSettingsRemovesHisSchemesAndList) {
    // The clear makes scheme 1 active first, and an active scheme cannot be deleted. On Vista
    // index 1 is the first slot handed out after Windows' active scheme: here another user's.
    std::string sBob = AddUser(L"bob");
    ASSERT_GE(IntOf(Handle("ADD_SCHEME_ALL", sBob, BytesOf(Record("Bob's")), 4).result), 0);
    int nId = AddScheme("Lab");
    ASSERT_GE(nId, 0);
    ClearLogs();
    Answer answer = Ask("CLEAR_SCHEMES", IntBytes(0));
    EXPECT_EQ(answer.nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(answer.nResultLen, 4u);
    EXPECT_TRUE(answer.bUntouched);
    EXPECT_TRUE(PluginLogged("PM_CLEAR_SCHEMES")) << PluginLog();
    EXPECT_NE(LibraryLog().find("enter ClearPavrel: ClearCurrentUserSettings\r\n"),
              std::string::npos)
        << LibraryLog();
    EXPECT_EQ(AnnasListValue(L"Number"), L"<none>");
    EXPECT_EQ(Query(nId, 1, "Wifi"), -1);
}

TEST_P(PwrSchemeRequestTest, ALimitedCallerChangesDeletesAndAppliesOnlyHisOwnSchemes) {
    std::wstring sBobSid;
    std::string sBob = AddUser(L"bob", true, platform::AccountKind::Limited, &sBobSid);
    std::string sAdmin = AddUser(L"carl", true, platform::AccountKind::Administrator);
    int nBobs = IntOf(Handle("ADD_SCHEME_ALL", sBob, BytesOf(Record("Bob's")), 4).result);
    ASSERT_GE(nBobs, 0);
    int nAnnas = AddScheme("Anna's");
    ASSERT_GE(nAnnas, 0);
    int nWifi = Query(nBobs, 1, "Wifi");
    PM_Power_Scheme_Data_ALL whole = Record("Bob's");
    whole.id = nBobs;
    // 1 - nWifi turns 0 into 1 and 1 into 0, so an edit that got through would change what Query
    // reads at the end.
    whole.AC[PM_ITEM_WIFI] = 1 - nWifi;
    // clang-format off
    const struct { const char* szName; std::vector<std::byte> params; } refused[] = {
        {"EDIT_SCHEME",     BytesOf(Variable(nBobs, 1, "Wifi", 1 - nWifi))},
        {"EDIT_SCHEME_ALL", BytesOf(whole)},
        {"DELETE_SCHEME",   IntBytes(nBobs)},
        {"APPLY_SCHEME",    IntBytes(nBobs)},
        {"CLEAR_SCHEMES",   IntBytes(1)},
    };
    // clang-format on
    for (const auto& c : refused) {
        SCOPED_TRACE(c.szName);
        Answer answer = Ask(c.szName, c.params);
        EXPECT_EQ(answer.nStatus, MIREL_OPERATION_FAIL);
        EXPECT_TRUE(answer.bUntouched);
    }
    EXPECT_EQ(Query(nBobs, 1, "Wifi"), nWifi);
    EXPECT_EQ(ReadIni(UserSchemes(), sBobSid.c_str(), L"Scheme0"), std::to_wstring(nBobs));
    EXPECT_EQ(AnnasListValue(L"Number"), L"1");

    // His own scheme, and Windows' schemes that are nobody's, stay his to apply.
    EXPECT_EQ(Ask("EDIT_SCHEME", BytesOf(Variable(nAnnas, 1, "Wifi", 0))).nStatus,
              MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(Ask("APPLY_SCHEME", IntBytes(nAnnas)).nStatus, MIREL_OPERATION_SUCCESS);
    // The active scheme is Windows' own and is in nobody's list, so a limited user may apply it.
    EXPECT_EQ(Ask("APPLY_SCHEME", IntBytes(m_nActive)).nStatus, MIREL_OPERATION_SUCCESS);
    // An administrator keeps every right.
    EXPECT_EQ(
        Handle("EDIT_SCHEME", sAdmin, BytesOf(Variable(nBobs, 1, "Wifi", 1 - nWifi)), 4).nStatus,
        MIREL_OPERATION_SUCCESS);
    // Clearing everybody's schemes removes bob's list as well.
    EXPECT_EQ(Handle("CLEAR_SCHEMES", sAdmin, IntBytes(1), 4).nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(ReadIni(UserSchemes(), sBobSid.c_str(), L"Scheme0"), L"<none>");
}

// A request's result that does not fit the caller's buffer fails before anything changes.
TEST_P(PwrSchemeRequestTest, AResultThatDoesNotFitFailsTheRequestBeforeItRuns) {
    PM_Scheme_Name_Data add;
    std::memset(&add, 0, sizeof(add));
    SetText(add.name, "Lecture");
    add.copyFrom = m_nActive;
    // CpuSpeed at 100 on both sources has code 3, so GET_CPU_SPEED can succeed once its buffer
    // fits.
    for (int bAC : {1, 0}) {
        ASSERT_EQ(
            AskAsAdministrator("EDIT_SCHEME", BytesOf(Variable(m_nActive, bAC, "CpuSpeed", 100)))
                .nStatus,
            MIREL_OPERATION_SUCCESS);
    }
    const struct {
        const char* szName;
        std::vector<std::byte> params;
        std::uint32_t nNeeded;
    } cases[] = {
        {"GET_CPU_SPEED", {}, 4},
        {"ADD_SCHEME", BytesOf(add), 4},
        {"QUERY_SCHEME", BytesOf(Variable(m_nActive, 1, "CpuSpeed")), 4},
        {"GET_SCHEME_NAME", IntBytes(m_nActive), 552},
        {"GET_ACTIVE_SCHEME", {}, 4},
        {"GET_USERID", {}, static_cast<std::uint32_t>(m_sAnna.size() + 1)},
        {"GET_SCHEME_VAR_COUNT", BytesOf(Variable(0, 0, "Wifi")), 4},
        {"GET_SCHEME_VAR_OPT_VALUE", BytesOf(Variable(0, 0, "Wifi", 1)), 4},
        {"ADD_SCHEME_ALL", BytesOf(Record("Lab")), 4},
        {"QUERY_SCHEME_ALL", IntBytes(m_nActive), 632},
    };
    for (const auto& c : cases) {
        // One byte short of what the result needs. The request must fail before it runs, write
        // nothing, and report the offered length.
        Answer answer = Handle(c.szName, m_sAnna, c.params, c.nNeeded - 1);
        EXPECT_EQ(answer.nStatus, MIREL_OPERATION_FAIL) << c.szName;
        EXPECT_TRUE(answer.bUntouched) << c.szName;
        EXPECT_EQ(answer.nResultLen, c.nNeeded - 1) << c.szName;
        Answer fits = Handle(c.szName, m_sAnna, c.params, c.nNeeded);
        EXPECT_EQ(fits.nStatus, MIREL_OPERATION_SUCCESS) << c.szName;
        // With exactly the needed capacity the request succeeds, and nothing past that capacity is
        // written.
        EXPECT_TRUE(fits.bBeyondCapacityIntact) << c.szName;
    }
    // Neither add ran while its result did not fit: each added exactly one scheme.
    EXPECT_EQ(AnnasListValue(L"Number"), L"2");
}

// For these four requests the result is optional. A buffer that is too small fails them, while no
// buffer at all lets them run and writes nothing.
TEST_P(PwrSchemeRequestTest, AResultWrittenOnlyWhenAskedForIsLeftOutWithoutABuffer) {
    int nId = AddScheme("Lab");
    int nOther = AddScheme("Other");
    ASSERT_GE(nId, 0);
    ASSERT_GE(nOther, 0);
    PM_Power_Scheme_Data_ALL edit = Record("Lab");
    edit.id = nId;
    edit.AC[PM_ITEM_WIFI] = 0;
    edit.DC[PM_ITEM_3G] = 0;

    // A buffer too small for the integer: the request fails and changes nothing.
    EXPECT_EQ(Handle("EDIT_SCHEME", m_sAnna, BytesOf(Variable(nId, 0, "3G", 0)), 2).nStatus,
              MIREL_OPERATION_FAIL);
    // DC 3G keeps the 1 copied from the active scheme, so the failed edit changed nothing.
    EXPECT_EQ(Query(nId, 0, "3G"), 1);
    EXPECT_EQ(Handle("EDIT_SCHEME_ALL", m_sAnna, BytesOf(edit), 3).nStatus, MIREL_OPERATION_FAIL);
    EXPECT_EQ(Query(nId, 1, "Wifi"), 1);
    EXPECT_EQ(Handle("DELETE_SCHEME", m_sAnna, IntBytes(nOther), 1).nStatus, MIREL_OPERATION_FAIL);
    EXPECT_EQ(AnnasListValue(L"Number"), L"2");
    EXPECT_EQ(Handle("APPLY_SCHEME", m_sAnna, IntBytes(nId), 2).nStatus, MIREL_OPERATION_FAIL);
    EXPECT_EQ(AnnasListValue(L"ActiveSchemeID"), L"<none>");

    // No buffer at all: the request runs and writes nothing.
    const struct {
        const char* szName;
        std::vector<std::byte> params;
    } cases[] = {
        {"EDIT_SCHEME", BytesOf(Variable(nId, 0, "3G", 0))},
        {"EDIT_SCHEME_ALL", BytesOf(edit)},
        {"DELETE_SCHEME", IntBytes(nOther)},
        {"APPLY_SCHEME", IntBytes(nId)},
    };
    for (const auto& c : cases) {
        Answer answer = Handle(c.szName, m_sAnna, c.params, 0);
        EXPECT_EQ(answer.nStatus, MIREL_OPERATION_SUCCESS) << c.szName;
        EXPECT_TRUE(answer.bUntouched) << c.szName;
        EXPECT_EQ(answer.nResultLen, 0u) << c.szName;
        // EDIT_SCHEME_ALL runs before APPLY_SCHEME in the list, so at this point nothing has been
        // made active yet.
        if (std::string(c.szName) == "EDIT_SCHEME_ALL") {
            EXPECT_EQ(Query(nId, 0, "3G"), 0);
            EXPECT_EQ(Query(nId, 1, "Wifi"), 0);
            EXPECT_EQ(AnnasListValue(L"ActiveSchemeID"), L"<none>");
        }
    }
    // After the loop: the apply made nId active, and the delete of nOther left one scheme in
    // anna's list.
    EXPECT_EQ(AnnasListValue(L"ActiveSchemeID"), std::to_wstring(nId));
    EXPECT_EQ(AnnasListValue(L"Number"), L"1");
}

TEST_P(PwrSchemeRequestTest, RecordsMustHaveTheirExactLength) {
    const struct {
        const char* szName;
        std::size_t nRecord;
        const char* szLine;  // null: no line of its own
    } cases[] = {
        {"ADD_SCHEME", sizeof(PM_Scheme_Name_Data), nullptr},
        {"EDIT_SCHEME", sizeof(PM_Variable_Data), nullptr},
        {"GET_SCHEME_VAR_COUNT", sizeof(PM_Variable_Data), nullptr},
        {"GET_SCHEME_VAR_OPT_VALUE", sizeof(PM_Variable_Data), nullptr},
        {"ADD_SCHEME_ALL", sizeof(PM_Power_Scheme_Data_ALL),
         "the len check failed in  PM_ADD_SCHEME_ALL\n"},
        {"EDIT_SCHEME_ALL", sizeof(PM_Power_Scheme_Data_ALL),
         "the len check failed in  PM_EDIT_SCHEME_ALL\n"},
    };
    PM_Power_Scheme_Data_ALL record = Record("Lab");
    for (const auto& c : cases) {
        // One byte short, and one byte long: the resize cuts the whole scheme record down, or pads
        // it with a zero byte.
        for (std::size_t nLength : {c.nRecord - 1, c.nRecord + 1}) {
            ClearLogs();
            std::vector<std::byte> params = BytesOf(record);
            params.resize(nLength);
            Answer answer = Handle(c.szName, m_sAnna, params, 1024);
            EXPECT_EQ(answer.nStatus, MIREL_OPERATION_FAIL) << c.szName << " " << nLength;
            EXPECT_TRUE(answer.bUntouched) << c.szName;
            if (c.szLine != nullptr) {
                EXPECT_TRUE(PluginLogged(c.szLine)) << PluginLog();
            }
        }
    }
    // No request got past its length check, so anna never gained a list and ReadIni has no Number
    // to give.
    EXPECT_EQ(AnnasListValue(L"Number"), L"<none>");
}

// Each test runs once for XP and once for Vista, named by VersionParamName.
INSTANTIATE_TEST_SUITE_P(Versions, PwrSchemeRequestTest,
                         ::testing::Values(platform::WindowsVersion::Xp,
                                           platform::WindowsVersion::Vista),
                         platform::testing::VersionParamName);

// The caller's name goes back as the framework gave it, with its NUL.
class UserIdRequestTest : public HandlersMachineTest {
  protected:
    // A machine named PC with code page 1252, so the caller's name is "PC\anna".
    UserIdRequestTest()
        : HandlersMachineTest(MachineFor(platform::WindowsVersion::Xp, 1252, L"PC")) {}
};

TEST_F(UserIdRequestTest, TheCallersNameComesBackWithItsNul) {
    std::string sAnna = AddUser(L"anna");
    ASSERT_EQ(sAnna, "PC\\anna");
    Answer answer = Handle("GET_USERID", sAnna, {}, 255);
    EXPECT_EQ(answer.nStatus, MIREL_OPERATION_SUCCESS);
    // 7 characters of "PC\anna" and the NUL make 8 bytes.
    ASSERT_EQ(answer.nResultLen, 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.result.data()), 8),
              std::string("PC\\anna", 8));
    EXPECT_TRUE(answer.bBeyondCapacityIntact);

    // 7 bytes leave no room for the NUL, so the request fails and writes nothing.
    Answer tooSmall = Handle("GET_USERID", sAnna, {}, 7);
    EXPECT_EQ(tooSmall.nStatus, MIREL_OPERATION_FAIL);
    EXPECT_TRUE(tooSmall.bUntouched);
}

// Double-byte names are cut between characters.
class DoubleByteNameTest : public HandlersMachineTest {
  protected:
    // Code page 936 is a double-byte code page, so the name field can end in the middle of a
    // character.
    DoubleByteNameTest() : HandlersMachineTest(MachineFor(platform::WindowsVersion::Xp, 936)) {}
};

TEST_F(DoubleByteNameTest, ANameIsCutBetweenItsCharacters) {
    std::string sAnna = AddUser(L"anna");
    // 20 characters of two bytes each: 15 of them fit the 31 bytes of the field.
    std::wstring sName(20, L'\x7535');
    platform::POWER_POLICY policy;
    ASSERT_TRUE(platform::ReadPwrScheme(1, &policy));
    platform::UINT uId = 1;
    ASSERT_TRUE(platform::WritePwrScheme(&uId, sName.c_str(), L"", &policy));
    Answer answer = Handle("GET_SCHEME_NAME", sAnna, IntBytes(1), 552);
    EXPECT_EQ(answer.nStatus, MIREL_OPERATION_SUCCESS);
    PM_Scheme_Name_Data data = RecordOf<PM_Scheme_Name_Data>(answer.result);
    EXPECT_EQ(std::string(data.name), platform::WideToAnsi(sName.substr(0, 15)));
    // 15 characters take 30 bytes. A 16th would end at byte 32, past the 31-byte field, so the cut
    // falls between characters and one byte stays unused.
    EXPECT_EQ(std::strlen(data.name), 30u);
    // 20 characters of two bytes each, plus the NUL, give 41.
    EXPECT_TRUE(PluginLogged("the needed name len is 41")) << PluginLog();
}

}  // namespace
