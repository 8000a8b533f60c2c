// Reading and setting the active scheme on XP and Vista: the checks, Windows' switch, the current
// scheme in the store, the caller's active scheme, and the apply command to a real scheme service.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "EngineTestSupport.h"
#include "platform/power.h"
#include "scheme_service_process.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(VistaActivationTest, process);
PAVREL_SUITE_LABELS(XpActivationTest, process);

namespace {

using schemesvc::testing::RecordedSchemeId;
using schemesvc::testing::SchemeServiceProcess;

// Asks Windows directly for the active power policy index, without going through the engine, so
// tests can compare the engine's answers with Windows' own state; -1 stands for a failed query,
// which no policy index equals.
int XpActivePolicy() {
    platform::UINT uActive = 0;
    return platform::GetActivePwrScheme(&uActive) ? static_cast<int>(uActive) : -1;
}

// Reads Windows' active scheme GUID straight from the platform; when the call fails or hands back
// no pointer, the value-initialized GUID is returned instead.
platform::GUID VistaActiveScheme() {
    platform::GUID* pActive = nullptr;
    platform::GUID guid = {};
    // A zero result is success; the GUID is copied out before LocalFree releases the buffer the
    // call allocated, so the returned value never refers to freed memory.
    if (platform::PowerGetActiveScheme(nullptr, &pActive) == 0 && pActive != nullptr) {
        guid = *pActive;
        platform::LocalFree(pActive);
    }
    return guid;
}

// Each test gets a fresh XP machine with a logged-on account anna; her SID is kept for per-user
// calls and for reading her section of UserSchemes.
class XpActivationTest : public XpEngineTest {
  protected:
    void SetUp() override {
        XpEngineTest::SetUp();
        // Runs after the base SetUp, which installs the library and switches this process to the
        // service account.
        m_sSid = AddUser(L"anna");
    }
    // A new engine on each call, acting for anna with C:\Users\anna\Cfg as her configuration
    // folder.
    CTestSchemeEx ForAnna() const { return ActingFor(L"anna", m_sSid); }

    std::wstring m_sSid;
};

// On XP the engine's active index is whatever Windows' policy is at call time: 1 on a fresh
// machine, then 4 once Windows is switched, whatever argument (0 or 7) is passed.
TEST_F(XpActivationTest, TheActiveSchemeIsTheWindowsPolicy) {
    CTestSchemeEx engine;
    EXPECT_EQ(engine.GetActivePwrScheme(0), 1);
    ASSERT_TRUE(platform::SetActivePwrScheme(4, nullptr, nullptr));
    EXPECT_EQ(engine.GetActivePwrScheme(7), 4);
}

// One refused call: the index, whether the per-user overload is used, and the whole log line it
// must write.
struct RefusalCase {
    int nIndex;
    bool bPerUser;
    const char* szLine;  // null: no line is written
};

TEST_F(XpActivationTest, IndexesThatNameNoPolicyAreRefusedWithoutTouchingWindows) {
    // The per-user -1 line ends with a space and Logged matches whole lines, so the two forms
    // write distinct lines; the per-user call with 9 has no line to expect.
    const RefusalCase cases[] = {
        {-1, false, "SetActivePwrScheme -1 failed at nIndex<0"},
        {9, false, "SetActivePwrScheme 9 failed at can't find scheme"},
        {-1, true, "SetActivePwrScheme -1 failed at nIndex<0 "},
        {9, true, nullptr},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.nIndex) + (c.bPerUser ? " per user" : ""));
        // Each case starts from an empty log and a new engine, so lines left by an earlier case
        // cannot satisfy this case's checks.
        ClearLog();
        CTestSchemeEx engine = ForAnna();
        EXPECT_EQ(c.bPerUser ? engine.SetActivePwrScheme(c.nIndex, L"anna")
                             : engine.SetActivePwrScheme(c.nIndex),
                  -1);
        if (c.szLine != nullptr) {
            EXPECT_TRUE(Logged(c.szLine)) << Log();
        }
        // The "can't find scheme" phrase must appear only for the one-argument call with 9: for -1
        // the nIndex<0 check refuses first, and for {9, true, nullptr} the right side is false, so
        // the phrase must be absent.
        EXPECT_EQ(Log().find("failed at can't find scheme") != std::string::npos,
                  c.szLine != nullptr && c.nIndex == 9);
        // 1 is the fresh machine's policy, so a refused index must not have reached Windows.
        EXPECT_EQ(XpActivePolicy(), 1);
        EXPECT_EQ(StoreValue(L"PavlibCfg", L"CurrentScheme"), L"<none>");
    }
}

// With no scheme service running the answer is -1, yet Windows has already switched and the store
// holds the new index, so -1 here does not mean nothing changed.
TEST_F(XpActivationTest, WithoutTheSchemeServiceTheAnswerIsMinusOneButWindowsHasSwitched) {
    CTestSchemeEx engine = ForAnna();
    EXPECT_EQ(engine.SetActivePwrScheme(3), -1);
    EXPECT_EQ(XpActivePolicy(), 3);
    EXPECT_EQ(StoreValue(L"PavlibCfg", L"CurrentScheme"), L"3");
    // The one-argument form reads the current scheme back after switching and logs it.
    EXPECT_TRUE(Logged("get current scheme in set avtive is 3")) << Log();

    // The per-user form also records the index under anna's SID as ActiveSchemeID in UserSchemes.
    EXPECT_EQ(engine.SetActivePwrScheme(2, L"anna"), -1);
    EXPECT_EQ(XpActivePolicy(), 2);
    EXPECT_EQ(StoreValue(L"PavlibCfg", L"CurrentScheme"), L"2");
    EXPECT_EQ(ReadIni(UserSchemes(), m_sSid.c_str(), L"ActiveSchemeID"), L"2");
}

// With the service running, each call answers with the index that was active before it: 1 from the
// fresh machine, then 3 from the first call; RecordedSchemeId shows what the service received.
TEST_F(XpActivationTest, TheSchemeServiceAppliesTheSchemeAndThePreviousOneIsTheAnswer) {
    SchemeServiceProcess service;
    ASSERT_TRUE(service.Started()) << service.Log();

    CTestSchemeEx engine = ForAnna();
    EXPECT_EQ(engine.SetActivePwrScheme(3), 1);
    EXPECT_EQ(RecordedSchemeId(), 3u);
    EXPECT_EQ(XpActivePolicy(), 3);

    // Clearing here leaves only the per-user call's lines for the absence check below.
    ClearLog();
    EXPECT_EQ(engine.SetActivePwrScheme(4, L"anna"), 3);
    EXPECT_EQ(RecordedSchemeId(), 4u);
    EXPECT_EQ(XpActivePolicy(), 4);
    EXPECT_EQ(StoreValue(L"PavlibCfg", L"CurrentScheme"), L"4");
    EXPECT_EQ(ReadIni(UserSchemes(), m_sSid.c_str(), L"ActiveSchemeID"), L"4");
    // The per-user form does not read the current scheme back.
    EXPECT_EQ(Log().find("get current scheme in set avtive is"), std::string::npos) << Log();
    EXPECT_TRUE(Logged("enter SetGolbalPwrPolicyFromCurrentUser")) << Log();
}

// With PowerScheme and UserScheme removed from the main configuration, the apply still succeeds
// and reaches the service, but neither CurrentScheme nor anna's ActiveSchemeID is written.
TEST_F(XpActivationTest, WithoutTheStoresNameOnlyTheRecordsAreSkipped) {
    WriteIni(MainConfig(), L"PavlibCfg", L"PowerScheme", nullptr);
    WriteIni(MainConfig(), L"PavlibCfg", L"UserScheme", nullptr);
    SchemeServiceProcess service;
    ASSERT_TRUE(service.Started()) << service.Log();
    CTestSchemeEx engine = ForAnna();
    EXPECT_EQ(engine.SetActivePwrScheme(5, L"anna"), 1);
    EXPECT_EQ(RecordedSchemeId(), 5u);
    EXPECT_EQ(StoreValue(L"PavlibCfg", L"CurrentScheme"), L"<none>");
    EXPECT_EQ(ReadIni(UserSchemes(), m_sSid.c_str(), L"ActiveSchemeID"), L"<none>");
}

// A Vista machine whose store holds two slots before each test, with anna logged on.
class VistaActivationTest : public VistaEngineTest {
  protected:
    void SetUp() override {
        VistaEngineTest::SetUp();
        m_sSid = AddUser(L"anna");
        // Balanced in slot 0 (active), High performance in slot 1.
        SetStoreValue(L"Schemes", L"SchemeMaxIndex", L"2");
        // These GUIDs are the ones the tests compare against GUID_TYPICAL_POWER_SAVINGS and
        // GUID_MIN_POWER_SAVINGS.
        SetStoreValue(L"Scheme 0", L"GUID", L"{381B4222-F694-41f0-9685-FF5BB260DF2E}");
        SetStoreValue(L"Scheme 1", L"GUID", L"{8C5E7FDA-E8BF-4a96-9A85-A6E23A8C635C}");
    }
    CTestSchemeEx ForAnna() const { return ActingFor(L"anna", m_sSid); }

    std::wstring m_sSid;
};

TEST_F(VistaActivationTest, TheOneArgumentFormSwitchesWindowsAndRefreshesTheProcessorLimits) {
    SchemeServiceProcess service;
    ASSERT_TRUE(service.Started()) << service.Log();
    CTestSchemeEx engine;
    // The answer 0 is slot 0, Balanced, which was active before the switch to slot 1.
    EXPECT_EQ(engine.SetActivePwrScheme(1), 0);
    EXPECT_EQ(VistaActiveScheme(), platform::GUID_MIN_POWER_SAVINGS);
    EXPECT_EQ(RecordedSchemeId(), 1u);
    EXPECT_EQ(StoreValue(L"PavlibCfg", L"CurrentScheme"), L"1");
    EXPECT_TRUE(Logged("get current scheme in set avtive is 1")) << Log();
    // High performance keeps 100/5 percent as its lowest and 100/100 as its highest speed; the
    // store now holds copies, and adaptive throttling as its first processor policy.
    EXPECT_EQ(StoreValue(L"Scheme 1", L"CpuAdaptive"), L"196611");
    // The high half holds 5 and the low half 100: (5 << 16) | 100 = 327680 + 100 = 327780.
    EXPECT_EQ(StoreValue(L"Scheme 1", L"CpuSpeedMin"), std::to_wstring((5 << 16) | 100));
    EXPECT_EQ(StoreValue(L"Scheme 1", L"CpuSpeedMax"), std::to_wstring((100 << 16) | 100));
}

// On Vista the per-user apply activates the scheme, as the one-argument form does.
TEST_F(VistaActivationTest, ThePerUserApplyActivatesTheSchemeAndRecordsIt) {
    SchemeServiceProcess service;
    ASSERT_TRUE(service.Started()) << service.Log();
    CTestSchemeEx engine = ForAnna();
    // The answer 0 is the slot active before; the second call then answers 1, because slot 1
    // became active here.
    EXPECT_EQ(engine.SetActivePwrScheme(1, L"anna"), 0);
    EXPECT_EQ(VistaActiveScheme(), platform::GUID_MIN_POWER_SAVINGS);
    EXPECT_EQ(RecordedSchemeId(), 1u);
    EXPECT_EQ(StoreValue(L"PavlibCfg", L"CurrentScheme"), L"1");
    EXPECT_EQ(ReadIni(UserSchemes(), m_sSid.c_str(), L"ActiveSchemeID"), L"1");

    EXPECT_EQ(engine.SetActivePwrScheme(0, L"anna"), 1);
    EXPECT_EQ(VistaActiveScheme(), platform::GUID_TYPICAL_POWER_SAVINGS);
}

// Only slots 0 and 1 exist, so 2, 7 and -1 are refused by both forms; Windows stays on Balanced
// and neither record is written.
TEST_F(VistaActivationTest, AnIndexWithoutASlotIsRefusedOnBothForms) {
    CTestSchemeEx engine = ForAnna();
    EXPECT_EQ(engine.SetActivePwrScheme(2), -1);
    EXPECT_EQ(engine.SetActivePwrScheme(7, L"anna"), -1);
    EXPECT_EQ(engine.SetActivePwrScheme(-1, L"anna"), -1);
    EXPECT_EQ(VistaActiveScheme(), platform::GUID_TYPICAL_POWER_SAVINGS);
    EXPECT_EQ(StoreValue(L"PavlibCfg", L"CurrentScheme"), L"<none>");
    EXPECT_EQ(ReadIni(UserSchemes(), m_sSid.c_str(), L"ActiveSchemeID"), L"<none>");
}

TEST_F(VistaActivationTest, WithoutPowerSetActiveSchemeNothingSwitches) {
    // Withholding PowerSetActiveScheme on this machine makes the one-argument form fail with -1
    // and leaves Windows on Balanced.
    ASSERT_TRUE(
        m_machine.Get().SetSetting("withheld_functions", L"powrprof.dll!PowerSetActiveScheme"));
    CTestSchemeEx engine;
    EXPECT_EQ(engine.SetActivePwrScheme(1), -1);
    EXPECT_EQ(VistaActiveScheme(), platform::GUID_TYPICAL_POWER_SAVINGS);
}

TEST_F(VistaActivationTest, WithoutTheSchemeServiceWindowsHasSwitchedAndTheAnswerIsMinusOne) {
    CTestSchemeEx engine = ForAnna();
    // As on XP, a missing service gives -1 after Windows has switched and ActiveSchemeID has been
    // written.
    EXPECT_EQ(engine.SetActivePwrScheme(1, L"anna"), -1);
    EXPECT_EQ(VistaActiveScheme(), platform::GUID_MIN_POWER_SAVINGS);
    EXPECT_EQ(ReadIni(UserSchemes(), m_sSid.c_str(), L"ActiveSchemeID"), L"1");
}

}  // namespace
