// The scheme variables that Windows XP keeps in a scheme's power policy: time-outs, the standby
// and hibernate rules, processor throttling, and the log lines of refused requests.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EngineTestSupport.h"
#include "platform/power.h"
#include "platform/power_status.h"
#include "platform/registry.h"
#include "test_labels.h"

// Drives CTestSchemeEx's SetPwrVariable and GetPwrVariable on power scheme 3 of an XP engine
// fixture, then checks the result codes, the POWER_POLICY and MACHINE_PROCESSOR_POWER_POLICY
// fields read back from the platform, and the engine log. WriteIdle plants a starting idle state
// for one power source by reading, changing and writing back the scheme. The engine call under
// test then changes that state, and ReadIdle reads it back for comparison. A return of 1 marks an
// accepted request. In the cases checked here, a negative return marks a refused one that leaves
// the policy as it was.
PAVREL_SUITE_LABELS(XpVariablesTest, unit);

namespace {

// One power source's idle action of a policy: action, idle time-out, hibernation after standby.
struct IdleState {
    // The action taken when the idle time-out runs out. The standby read logs PowerActionSleep as
    // standby, and with Hibernate the idle time-out is the hibernate time.
    platform::POWER_ACTION action;
    // The idle time-out before the action. With Sleep it is the standby time, and with Hibernate
    // it is the hibernate time.
    platform::ULONG ulIdle;
    // The time from standby to hibernation, so hibernation comes at ulIdle + ulDozeS4. A value of
    // 0 means no hibernation after standby.
    platform::ULONG ulDozeS4;
};

// Uses EXPECT_TRUE because gtest's ASSERT macros only work in functions that return void. If the
// read fails, the fields of the zeroed policy come back. A non-zero bAC selects the AC fields and
// 0 selects the DC fields.
IdleState ReadIdle(int nIndex, int bAC) {
    platform::POWER_POLICY policy = {};
    EXPECT_TRUE(platform::ReadPwrScheme(nIndex, &policy));
    if (bAC)
        return {policy.user.IdleAc.Action, policy.user.IdleTimeoutAc, policy.mach.DozeS4TimeoutAc};
    return {policy.user.IdleDc.Action, policy.user.IdleTimeoutDc, policy.mach.DozeS4TimeoutDc};
}

// Reads the whole policy first, so only the three fields of the chosen source change and every
// other field is written back as it was read.
void WriteIdle(int nIndex, int bAC, const IdleState& state) {
    platform::POWER_POLICY policy = {};
    ASSERT_TRUE(platform::ReadPwrScheme(nIndex, &policy));
    (bAC ? policy.user.IdleAc : policy.user.IdleDc).Action = state.action;
    (bAC ? policy.user.IdleTimeoutAc : policy.user.IdleTimeoutDc) = state.ulIdle;
    (bAC ? policy.mach.DozeS4TimeoutAc : policy.mach.DozeS4TimeoutDc) = state.ulDozeS4;
    // WritePwrScheme takes the scheme index through a pointer, so the int index is copied into a
    // UINT to pass it.
    platform::UINT uIndex = nIndex;
    ASSERT_TRUE(platform::WritePwrScheme(&uIndex, nullptr, nullptr, &policy));
}

// One row of the standby and hibernate table: the state planted on source bAC, the variable and
// value set, the return expected from SetPwrVariable, and the state expected afterwards.
struct IdleRuleCase {
    const char* szWhat;
    int bAC;
    IdleState before;
    const wchar_t* szVariable;
    int nValue;
    int nResult;
    IdleState after;
};

// Lets a failing EXPECT_EQ print the whole state read back, not only the field that was compared.
std::ostream& operator<<(std::ostream& out, const IdleState& s) {
    return out << "{" << s.action << ", " << s.ulIdle << ", " << s.ulDozeS4 << "}";
}

class XpVariablesTest : public XpEngineTest {
  protected:
    void SetUp() override {
        XpEngineTest::SetUp();
        // These are the hibernate options that the rules step through when they look for an option
        // beyond the standby time. 0 turns hibernation off, as the hibernate off row shows.
        SetOptions(L"HibernateTimeOut", {300, 600, 900, 1800, 3600, 0});
    }
};

constexpr platform::POWER_ACTION kSleep = platform::PowerActionSleep;
constexpr platform::POWER_ACTION kHibernate = platform::PowerActionHibernate;
constexpr platform::POWER_ACTION kNone = platform::PowerActionNone;

// Moving the standby time keeps hibernation at the same moment from the start of idling, as long
// as a hibernate option lies beyond the new standby time.
TEST_F(XpVariablesTest, TheStandbyAndHibernateRules) {
    // Traces from the rows: hibernation starts at 600 + 1200 = 1800. Standby at 300 keeps it
    // there, giving 1500. Standby at 1800 reaches it, so it moves to the next option, 3600, giving
    // 1800. Standby 0 turns the action into Hibernate at 1800. From 1800 + 900, standby 3600 has
    // no option beyond, so doze becomes 0. A hibernate time equal to standby returns -2 on AC but
    // is accepted on DC as no hibernation. A hibernate time earlier than standby returns -2.
    const IdleRuleCase cases[] = {
        {"standby reaches hibernation: next option",
         1,
         {kSleep, 600, 1200},
         L"StandbyTimeOut",
         1800,
         1,
         {kSleep, 1800, 1800}},
        {"standby off keeps hibernation",
         1,
         {kSleep, 600, 1200},
         L"StandbyTimeOut",
         0,
         1,
         {kHibernate, 1800, 0}},
        {"earlier standby", 1, {kSleep, 600, 1200}, L"StandbyTimeOut", 300, 1, {kSleep, 300, 1500}},
        {"no option beyond", 1, {kSleep, 1800, 900}, L"StandbyTimeOut", 3600, 1, {kSleep, 3600, 0}},
        {"the same on battery",
         0,
         {kSleep, 600, 1200},
         L"StandbyTimeOut",
         1800,
         1,
         {kSleep, 1800, 1800}},
        {"standby where there was none",
         1,
         {kNone, 0, 0},
         L"StandbyTimeOut",
         600,
         1,
         {kSleep, 600, 0}},
        {"not an option", 1, {kSleep, 600, 1200}, L"StandbyTimeOut", 123, -1, {kSleep, 600, 1200}},
        {"hibernate at standby time on AC",
         1,
         {kSleep, 600, 0},
         L"HibernateTimeOut",
         600,
         -2,
         {kSleep, 600, 0}},
        {"hibernate at standby time on DC",
         0,
         {kSleep, 600, 0},
         L"HibernateTimeOut",
         600,
         1,
         {kSleep, 600, 0}},
        {"hibernate before standby on DC",
         0,
         {kSleep, 600, 0},
         L"HibernateTimeOut",
         300,
         -2,
         {kSleep, 600, 0}},
        {"hibernate after standby",
         1,
         {kSleep, 600, 0},
         L"HibernateTimeOut",
         1800,
         1,
         {kSleep, 600, 1200}},
        {"hibernate off", 1, {kSleep, 600, 1200}, L"HibernateTimeOut", 0, 1, {kSleep, 600, 0}},
        {"hibernate without standby",
         1,
         {kNone, 0, 0},
         L"HibernateTimeOut",
         900,
         1,
         {kHibernate, 900, 0}},
        {"hibernate only",
         1,
         {kHibernate, 900, 0},
         L"HibernateTimeOut",
         1800,
         1,
         {kHibernate, 1800, 0}},
    };
    CTestSchemeEx engine;
    for (const IdleRuleCase& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // All rows share scheme 3, so each row plants its own starting state before the call
        // instead of building on the row before it.
        WriteIdle(3, c.bAC, c.before);
        EXPECT_EQ(engine.SetPwrVariable(3, c.bAC, c.szVariable, c.nValue), c.nResult);
        IdleState after = ReadIdle(3, c.bAC);
        EXPECT_EQ(after.action, c.after.action) << after;
        EXPECT_EQ(after.ulIdle, c.after.ulIdle) << after;
        EXPECT_EQ(after.ulDozeS4, c.after.ulDozeS4) << after;
    }
}

TEST_F(XpVariablesTest, StandbyAndHibernateReadBackFromTheIdleAction) {
    CTestSchemeEx engine;
    WriteIdle(3, 1, {kSleep, 600, 1200});
    // Cleared so that the Logged check below sees only the lines of the two reads that follow.
    ClearLog();
    EXPECT_EQ(engine.GetPwrVariable(3, 1, L"StandbyTimeOut"), 600);
    // HibernateTimeOut reads back the moment of hibernation, 600 + 1200 = 1800, not the stored
    // doze time of 1200.
    EXPECT_EQ(engine.GetPwrVariable(3, 1, L"HibernateTimeOut"), 1800);
    EXPECT_TRUE(Logged("pwrPolicy.user.IdleAc.Action==PowerActionSleep, iRetVar=600")) << Log();

    // Standby 0 keeps hibernation at 1800 with the hibernate action.
    ASSERT_EQ(engine.SetPwrVariable(3, 1, L"StandbyTimeOut", 0), 1);
    ClearLog();
    EXPECT_EQ(engine.GetPwrVariable(3, 1, L"StandbyTimeOut"), 0);
    EXPECT_EQ(engine.GetPwrVariable(3, 1, L"HibernateTimeOut"), 1800);
    // The standby read now takes the branch for a non-Sleep action and answers 0, while the
    // hibernate time is the idle time-out itself.
    EXPECT_TRUE(Logged("pwrPolicy.user.IdleAc.Action!=PowerActionSleep")) << Log();

    // A hibernate time on battery equal to the standby time leaves standby without hibernation.
    WriteIdle(3, 0, {kSleep, 600, 0});
    ASSERT_EQ(engine.SetPwrVariable(3, 0, L"HibernateTimeOut", 600), 1);
    // The request returned 1, yet hibernation reads 0 because the equal time left no doze time
    // after standby.
    EXPECT_EQ(engine.GetPwrVariable(3, 0, L"HibernateTimeOut"), 0);
    EXPECT_EQ(engine.GetPwrVariable(3, 0, L"StandbyTimeOut"), 600);
}

TEST_F(XpVariablesTest, WithoutHibernationOnlyHibernateOffIsAllowed) {
    // Set before the engine is made and before any request, so every request below sees a machine
    // without hibernation.
    ASSERT_TRUE(platform::notebook::SetHibernateAllowed(false));
    CTestSchemeEx engine;
    WriteIdle(3, 1, {kSleep, 600, 0});
    // 1800 is one of the hibernate options, so this refusal and its ValidateData log come from
    // hibernation being unavailable.
    EXPECT_EQ(engine.SetPwrVariable(3, 1, L"HibernateTimeOut", 1800), -1);
    EXPECT_TRUE(Logged("ValidateData error"));
    EXPECT_EQ(engine.SetPwrVariable(3, 1, L"HibernateTimeOut", 0), 1);
    // Nothing lies beyond a standby time either.
    EXPECT_EQ(engine.GetHiberTimeFromStandbyTime(0), 0);
}

TEST_F(XpVariablesTest, TheDisplayAndDiskTimeOutsAreThePolicyFields) {
    CTestSchemeEx engine;
    EXPECT_EQ(engine.SetPwrVariable(3, 1, L"MonitorOffTimeOut", 300), 1);
    // The variable name is matched regardless of letter case.
    EXPECT_EQ(engine.SetPwrVariable(3, 0, L"monitorofftimeout", 120), 1);
    EXPECT_EQ(engine.SetPwrVariable(3, 1, L"DiskOffTimeOut", 1800), 1);
    // 90 is refused, and the check below shows VideoTimeoutAc still holds 300.
    EXPECT_EQ(engine.SetPwrVariable(3, 1, L"MonitorOffTimeOut", 90), -1);
    platform::POWER_POLICY policy = {};
    ASSERT_TRUE(platform::ReadPwrScheme(3, &policy));
    EXPECT_EQ(policy.user.VideoTimeoutAc, 300u);
    EXPECT_EQ(policy.user.VideoTimeoutDc, 120u);
    EXPECT_EQ(policy.user.SpindownTimeoutAc, 1800u);
    // The reads come from the same policy fields that the writes set, per power source.
    EXPECT_EQ(engine.GetPwrVariable(3, 0, L"MonitorOffTimeOut"), 120);
    EXPECT_EQ(engine.GetPwrVariable(3, 1, L"DiskOffTimeOut"), 1800);
}

// One throttling row: the variable set on source bAC, followed by the expected ThrottlePolicy,
// DynamicThrottle and ForcedThrottle and the CpuSpeed read back afterwards.
struct ThrottleCase {
    const wchar_t* szVariable;
    int bAC;
    int nValue;
    int nThrottlePolicy;
    int nDynamicThrottle;
    int nForcedThrottle;
    int nCpuSpeed;
};

// CpuSpeed 0 is adaptive throttling: it reads back 0 while both the source's throttle policy and
// its processor policy's DynamicThrottle are non-zero.
TEST_F(XpVariablesTest, ProcessorSpeedAndThrottling) {
    // clang-format off
    const ThrottleCase cases[] = {
        {L"CpuSpeed", 1, 0, 3, 3, 100, 0},
        {L"CpuSpeed", 1, 50, 0, 0, 50, 50},
        {L"CpuSpeed", 0, 75, 0, 0, 75, 75},
        {L"CpuSpeed", 0, 0, 3, 3, 100, 0},
        {L"CpuAdaptive", 1, 2, 2, 2, 100, 0},
        {L"CpuAdaptive", 1, 0, 0, 0, 100, 100},
    };
    // clang-format on
    CTestSchemeEx engine;
    // The rows run in order on one scheme. CpuSpeed 50 gives policy 0, DynamicThrottle 0 and
    // ForcedThrottle 50, and reads back 50. CpuSpeed 0 sets both policies to 3 with ForcedThrottle
    // 100. CpuAdaptive copies its value into both policies and resets ForcedThrottle to 100, so
    // CpuAdaptive 0 makes CpuSpeed read back 100.
    for (const ThrottleCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.nValue) + (c.bAC ? " AC" : " DC"));
        EXPECT_EQ(engine.SetPwrVariable(3, c.bAC, c.szVariable, c.nValue), 1);
        platform::POWER_POLICY policy = {};
        platform::MACHINE_PROCESSOR_POWER_POLICY processor = {};
        ASSERT_TRUE(platform::ReadPwrScheme(3, &policy));
        ASSERT_TRUE(platform::ReadProcessorPwrScheme(3, &processor));
        EXPECT_EQ(c.bAC ? policy.user.ThrottlePolicyAc : policy.user.ThrottlePolicyDc,
                  c.nThrottlePolicy);
        EXPECT_EQ(c.bAC ? processor.ProcessorPolicyAc.DynamicThrottle
                        : processor.ProcessorPolicyDc.DynamicThrottle,
                  c.nDynamicThrottle);
        EXPECT_EQ(c.bAC ? policy.user.ForcedThrottleAc : policy.user.ForcedThrottleDc,
                  c.nForcedThrottle);
        EXPECT_EQ(engine.GetPwrVariable(3, c.bAC, L"CpuSpeed"), c.nCpuSpeed);
        // CpuAdaptive reads back the source's throttle policy in every row.
        EXPECT_EQ(engine.GetPwrVariable(3, c.bAC, L"CpuAdaptive"), c.nThrottlePolicy);
    }
    EXPECT_EQ(engine.SetPwrVariable(3, 1, L"CpuSpeed", 33), -1);
}

TEST_F(XpVariablesTest, TheProcessorLimitsHaveNoPlaceAndAValidWriteChangesNothing) {
    CTestSchemeEx engine;
    platform::POWER_POLICY before = {};
    platform::MACHINE_PROCESSOR_POWER_POLICY processorBefore = {};
    ASSERT_TRUE(platform::ReadPwrScheme(3, &before));
    ASSERT_TRUE(platform::ReadProcessorPwrScheme(3, &processorBefore));
    for (const wchar_t* szName : {L"CpuSpeedMin", L"CpuSpeedMax"}) {
        for (int bAC : {1, 0}) {
            // These names are accepted by the parser but map to no field. A read returns -1, an
            // allowed value is accepted, and 33 is refused as it is for CpuSpeed.
            EXPECT_EQ(engine.GetPwrVariable(3, bAC, szName), -1);
            EXPECT_EQ(engine.SetPwrVariable(3, bAC, szName, 50), 1);
            EXPECT_EQ(engine.SetPwrVariable(3, bAC, szName, 33), -1);
        }
    }
    platform::POWER_POLICY after = {};
    platform::MACHINE_PROCESSOR_POWER_POLICY processorAfter = {};
    ASSERT_TRUE(platform::ReadPwrScheme(3, &after));
    ASSERT_TRUE(platform::ReadProcessorPwrScheme(3, &processorAfter));
    // A byte comparison of the whole structures shows that the accepted writes changed neither the
    // power policy nor the processor policy.
    EXPECT_EQ(std::memcmp(&after, &before, sizeof(before)), 0);
    EXPECT_EQ(std::memcmp(&processorAfter, &processorBefore, sizeof(processorBefore)), 0);
    // The value is not kept in the scheme's store either.
    EXPECT_EQ(StoreValue(L"Scheme 3", L"CpuSpeedMin"), L"<none>");
}

// bSet chooses SetPwrVariable with the value 33 over GetPwrVariable. szLine is the text that the
// refusal must log.
struct RefusedRequestCase {
    int nIndex;
    const wchar_t* szName;
    bool bSet;
    const char* szLine;
};

TEST_F(XpVariablesTest, RefusedRequestsAreLogged) {
    const RefusedRequestCase cases[] = {
        {3, L"Nonsense", false, "ParseVarName(Nonsense) error"},
        {3, L"Nonsense", true, "ParseVarName error"},
        {9, L"CpuSpeed", true, "FindPwrScheme error"},
        {3, L"CpuSpeed", true, "ValidateData error"},
    };
    CTestSchemeEx engine;
    for (const RefusedRequestCase& c : cases) {
        SCOPED_TRACE(c.szLine);
        // Cleared for each row, so the check finds the line of this request only.
        ClearLog();
        EXPECT_EQ(c.bSet ? engine.SetPwrVariable(c.nIndex, 1, c.szName, 33)
                         : engine.GetPwrVariable(c.nIndex, 1, c.szName),
                  -1);
        EXPECT_TRUE(Logged(c.szLine)) << Log();
    }
    ClearLog();
    EXPECT_EQ(engine.GetPwrVariable(9, 1, L"CpuSpeed"), -1);
    // A read of the missing scheme 9 logs a different text than the write of the table did.
    EXPECT_NE(Log().find("FindPwrScheme failed "), std::string::npos) << Log();
}

TEST_F(XpVariablesTest, APolicyThatCannotBeReadFailsReadsAndWrites) {
    platform::HKEY hKey = nullptr;
    // Deleting subkey 3 of ProcessorPolicies removes the processor policy of scheme 3.
    ASSERT_EQ(platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE,
                                      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls "
                                      L"Folder\\PowerCfg\\ProcessorPolicies",
                                      0, platform::KEY_ALL_ACCESS, &hKey),
              platform::ERROR_SUCCESS);
    ASSERT_EQ(platform::RegDeleteKeyW(hKey, L"3"), platform::ERROR_SUCCESS);
    platform::RegCloseKey(hKey);
    CTestSchemeEx engine;
    // MonitorOffTimeOut is a field of the power policy, yet the read fails on the processor
    // policy, so the processor policy is read even for this variable.
    EXPECT_EQ(engine.GetPwrVariable(3, 1, L"MonitorOffTimeOut"), -1);
    EXPECT_TRUE(Logged("CSchemeEx::GetPwrVariable: Can't read cpu scheme: 3")) << Log();
    EXPECT_EQ(engine.SetPwrVariable(3, 1, L"MonitorOffTimeOut", 300), -1);
    // The stored variables do not need the policy.
    EXPECT_EQ(engine.SetPwrVariable(3, 1, L"Wifi", 1), 1);
}

}  // namespace
