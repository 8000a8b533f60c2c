// The copy of the caller's own Windows power policy into a scheme before a per-user apply: the
// disk and hibernate time-outs, the hibernate rule, and the global policy.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "platform/power.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(PolicyCopyTest, unit);

namespace {

// Machine-wide policy records sit under HKEY_LOCAL_MACHINE at this path, one numbered subkey per
// policy; MachinePolicyKey appends the index.
const wchar_t s_szMachinePolicies[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\PowerCfg\\PowerPolicies";

// Reads the binary value "Policies" of a key into a record. It succeeds only when the stored size
// equals sizeof(Record): a larger value makes the query fail, and a shorter one fails the size
// check, so a record is never left partly filled.
template <class Record>
bool ReadRecord(platform::HKEY hRoot, const std::wstring& sKey, Record* pRecord) {
    platform::HKEY hKey = nullptr;
    if (platform::RegOpenKeyExW(hRoot, sKey.c_str(), 0, platform::KEY_READ, &hKey) !=
        platform::ERROR_SUCCESS)
        return false;
    platform::DWORD dwSize = sizeof(Record);
    platform::LSTATUS lResult = platform::RegQueryValueExW(
        hKey, L"Policies", nullptr, nullptr, reinterpret_cast<platform::BYTE*>(pRecord), &dwSize);
    // The key is closed before the result is judged, so no path leaves it open.
    platform::RegCloseKey(hKey);
    return lResult == platform::ERROR_SUCCESS && dwSize == sizeof(Record);
}

// Creates the key if it is missing and writes the whole record as REG_BINARY; a failing step fails
// the current test through ASSERT_EQ.
template <class Record>
void WriteRecord(platform::HKEY hRoot, const std::wstring& sKey, const Record& record) {
    platform::HKEY hKey = nullptr;
    ASSERT_EQ(platform::RegCreateKeyExW(hRoot, sKey.c_str(), 0, nullptr, 0,
                                        platform::KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
              platform::ERROR_SUCCESS);
    ASSERT_EQ(
        platform::RegSetValueExW(hKey, L"Policies", 0, platform::REG_BINARY,
                                 reinterpret_cast<const platform::BYTE*>(&record), sizeof(Record)),
        platform::ERROR_SUCCESS);
    platform::RegCloseKey(hKey);
}

// XP fixture for copying anna's own Windows policy into scheme 3 before a per-user apply.
class PolicyCopyTest : public XpEngineTest {
  protected:
    void SetUp() override {
        XpEngineTest::SetUp();
        m_sSid = AddUser(L"anna");
        // The HibernateTimeOut options decide what a copied hibernate time may become: 900, 1800,
        // 3600, or 0 for none.
        SetOptions(L"HibernateTimeOut", {900, 1800, 3600, 0});
    }

    // Paths under HKEY_USERS in anna's hive; an empty szRest gives the PowerCfg key itself, where
    // CurrentPowerPolicy lives.
    std::wstring UserKey(const wchar_t* szRest) const {
        return m_sSid + L"\\Control Panel\\PowerCfg" + szRest;
    }
    std::wstring UserPolicyKey(int n) const {
        return UserKey(L"\\PowerPolicies\\") + std::to_wstring(n);
    }
    static std::wstring MachinePolicyKey(int n) {
        return std::wstring(s_szMachinePolicies) + L"\\" + std::to_wstring(n);
    }

    // Anna's policy n: standby after nIdleAc (AC) and 300 s (DC), disks off after the times
    // given, and hibernation nDozeS4Ac after standby on AC (none on DC).
    void SetAnnasPolicy(int n, int nIdleAc, int nDozeS4Ac, int nDiskAc, int nDiskDc) {
        platform::USER_POWER_POLICY user = {};
        // Read, modify, write: fields not set here keep the values the installation left, and the
        // ASSERT fails the test if policy n is missing from her hive.
        ASSERT_TRUE(ReadRecord(platform::HKEY_USERS, UserPolicyKey(n), &user));
        user.IdleAc.Action = platform::PowerActionSleep;
        user.IdleTimeoutAc = nIdleAc;
        user.IdleDc.Action = platform::PowerActionSleep;
        user.IdleTimeoutDc = 300;
        user.SpindownTimeoutAc = nDiskAc;
        user.SpindownTimeoutDc = nDiskDc;
        WriteRecord(platform::HKEY_USERS, UserPolicyKey(n), user);
        platform::MACHINE_POWER_POLICY mach = {};
        // The hibernate delay after standby lives in the machine record of the same index n, not
        // in the user record.
        ASSERT_TRUE(ReadRecord(platform::HKEY_LOCAL_MACHINE, MachinePolicyKey(n), &mach));
        mach.DozeS4TimeoutAc = nDozeS4Ac;
        mach.DozeS4TimeoutDc = 0;
        WriteRecord(platform::HKEY_LOCAL_MACHINE, MachinePolicyKey(n), mach);
    }

    // Scheme 3 stands by after nStandbyAc on AC and 300 s on DC, without hibernation.
    static void SetSchemeStandby(int nStandbyAc) {
        platform::POWER_POLICY policy = {};
        // Scheme 3 is changed through the platform's own ReadPwrScheme and WritePwrScheme, not
        // through the engine, which then sees it as Windows' state.
        ASSERT_TRUE(platform::ReadPwrScheme(3, &policy));
        policy.user.IdleAc.Action = platform::PowerActionSleep;
        policy.user.IdleTimeoutAc = nStandbyAc;
        policy.user.IdleDc.Action = platform::PowerActionSleep;
        policy.user.IdleTimeoutDc = 300;
        policy.mach.DozeS4TimeoutAc = 0;
        policy.mach.DozeS4TimeoutDc = 0;
        platform::UINT uIndex = 3;
        ASSERT_TRUE(platform::WritePwrScheme(&uIndex, nullptr, nullptr, &policy));
    }

    CTestSchemeEx ForAnna() const { return ActingFor(L"anna", m_sSid); }

    std::wstring m_sSid;
};

struct HibernateCase {
    int nStandbyAc;
    int nHibernateAc;
};

// Anna hibernates 1800 s after idling starts on AC (standby at 600, hibernation 1200 later).
// A scheme standing by before that gets 1800; one standing by at or after it gets the next
// hibernate option after its standby time, or none.
TEST_F(PolicyCopyTest, TheUsersHibernateTimeIsCopiedUnlessTheSchemesStandbyReachesIt) {
    // clang-format off
    const HibernateCase cases[] = {
        {600, 1800},
        {1800, 3600},
        {3600, 0},
    };
    // clang-format on
    for (const HibernateCase& c : cases) {
        // Each case rewrites anna's policy 1 and scheme 3 first, so the previous case's copy
        // cannot carry over.
        SCOPED_TRACE(c.nStandbyAc);
        SetAnnasPolicy(1, 600, 1200, 300, 600);
        SetSchemeStandby(c.nStandbyAc);
        CTestSchemeEx engine = ForAnna();
        engine.SetGolbalPwrPolicyFromCurrentUser(3);
        // Anna hibernates at 600 + 1200 = 1800: standby 600 is earlier, so 1800 is copied; standby
        // 1800 reaches it, so the next option after it, 3600, is used; standby 3600 has no later
        // option, so 0.
        EXPECT_EQ(engine.GetPwrVariable(3, 1, L"HibernateTimeOut"), c.nHibernateAc);
        // Anna's DC policy sets no hibernation, so the DC value is 0 in every case.
        EXPECT_EQ(engine.GetPwrVariable(3, 0, L"HibernateTimeOut"), 0);
        EXPECT_EQ(engine.GetPwrVariable(3, 1, L"StandbyTimeOut"), c.nStandbyAc);
        EXPECT_EQ(engine.GetPwrVariable(3, 1, L"DiskOffTimeOut"), 300);
        EXPECT_EQ(engine.GetPwrVariable(3, 0, L"DiskOffTimeOut"), 600);
    }
    // The fresh machine sets anna's current policy to 1, so policy 1 is the source.
    EXPECT_TRUE(Logged("ReadUserActivePowerScheme: Query current ID is 1")) << Log();
}

TEST_F(PolicyCopyTest, WithoutCurrentPowerPolicyTheUsersPolicyZeroIsCopied) {
    SetAnnasPolicy(0, 600, 0, 900, 900);
    SetAnnasPolicy(1, 600, 0, 1200, 1200);
    platform::HKEY hKey = nullptr;
    ASSERT_EQ(platform::RegOpenKeyExW(platform::HKEY_USERS, UserKey(L"").c_str(), 0,
                                      platform::KEY_ALL_ACCESS, &hKey),
              platform::ERROR_SUCCESS);
    // Deleting CurrentPowerPolicy makes the engine fall back to policy 0, shown by the 900 disk
    // time instead of policy 1's 1200.
    ASSERT_EQ(platform::RegDeleteValueW(hKey, L"CurrentPowerPolicy"), platform::ERROR_SUCCESS);
    platform::RegCloseKey(hKey);

    CTestSchemeEx engine = ForAnna();
    engine.SetGolbalPwrPolicyFromCurrentUser(3);
    EXPECT_EQ(engine.GetPwrVariable(3, 1, L"DiskOffTimeOut"), 900);
    EXPECT_TRUE(Logged("ReadUserActivePowerScheme: Query CurrentPowerPolicy at Key " +
                       platform::ToUtf8(UserKey(L"")) + " failed"))
        << Log();
}

TEST_F(PolicyCopyTest, ADiskTimeThatIsNoOptionIsNotCopied) {
    // 1000 is not a DiskOffTimeOut option, so the AC disk time keeps its old value while the valid
    // DC time of 600 is still copied.
    SetAnnasPolicy(1, 600, 0, 1000, 600);
    CTestSchemeEx engine = ForAnna();
    int nBefore = engine.GetPwrVariable(3, 1, L"DiskOffTimeOut");
    engine.SetGolbalPwrPolicyFromCurrentUser(3);
    EXPECT_EQ(engine.GetPwrVariable(3, 1, L"DiskOffTimeOut"), nBefore);
    EXPECT_EQ(engine.GetPwrVariable(3, 0, L"DiskOffTimeOut"), 600);
}

TEST_F(PolicyCopyTest, TheUsersGlobalPolicyBecomesTheSystems) {
    platform::GLOBAL_USER_POWER_POLICY annas = {};
    ASSERT_TRUE(ReadRecord(platform::HKEY_USERS, UserKey(L"\\GlobalPowerPolicy"), &annas));
    annas.LidCloseAc.Action = platform::PowerActionHibernate;
    annas.GlobalFlags = platform::EnableSysTrayBatteryMeter | platform::EnableWakeOnRing;
    WriteRecord(platform::HKEY_USERS, UserKey(L"\\GlobalPowerPolicy"), annas);
    platform::GLOBAL_POWER_POLICY before = {};
    ASSERT_TRUE(platform::ReadGlobalPwrPolicy(&before));

    CTestSchemeEx engine = ForAnna();
    engine.SetGolbalPwrPolicyFromCurrentUser(3);
    platform::GLOBAL_POWER_POLICY after = {};
    ASSERT_TRUE(platform::ReadGlobalPwrPolicy(&after));
    // The user half of the global policy becomes anna's record byte for byte, while the machine
    // half stays as it was before.
    EXPECT_EQ(std::memcmp(&after.user, &annas, sizeof(annas)), 0);
    EXPECT_EQ(std::memcmp(&after.mach, &before.mach, sizeof(before.mach)), 0);
    EXPECT_TRUE(Logged("query global power policy at " +
                       platform::ToUtf8(UserKey(L"\\GlobalPowerPolicy"))));
    // The handle's hex value differs from run to run, so only the line's start is searched instead
    // of matching a whole line.
    EXPECT_NE(Log().find("\r\niHandlePowrProfDll: 0x"), std::string::npos) << Log();
    EXPECT_TRUE(Logged("********************************************"));
    EXPECT_TRUE(Logged("Success! fn_PWRDL_WriteGlobalPwrPolicy"));
    EXPECT_TRUE(Logged("Start recording log information:"));
}

struct MissingFunctionCase {
    const wchar_t* szWithheld;
    const char* szLine;
};

TEST_F(PolicyCopyTest, WithoutTheGlobalPolicyFunctionsNothingIsWritten) {
    const MissingFunctionCase cases[] = {
        {L"powrprof.dll!ReadGlobalPwrPolicy", "Error! Can't get ReadGlobalPwrPolicy"},
        {L"powrprof.dll!WriteGlobalPwrPolicy", "Error! Can't get WriteGlobalPwrPolicy"},
    };
    // Anna's record is changed once before the loop; in either case the global policy must stay
    // byte for byte as read here.
    platform::GLOBAL_USER_POWER_POLICY annas = {};
    ASSERT_TRUE(ReadRecord(platform::HKEY_USERS, UserKey(L"\\GlobalPowerPolicy"), &annas));
    annas.LidCloseDc.Action = platform::PowerActionHibernate;
    WriteRecord(platform::HKEY_USERS, UserKey(L"\\GlobalPowerPolicy"), annas);
    platform::GLOBAL_POWER_POLICY before = {};
    ASSERT_TRUE(platform::ReadGlobalPwrPolicy(&before));
    for (const MissingFunctionCase& c : cases) {
        SCOPED_TRACE(c.szLine);
        // Cleared per case so that the absence of "Success!" is judged on this case's lines only.
        ClearLog();
        ASSERT_TRUE(m_machine.Get().SetSetting("withheld_functions", c.szWithheld));
        CTestSchemeEx engine = ForAnna();
        engine.SetGolbalPwrPolicyFromCurrentUser(3);
        platform::GLOBAL_POWER_POLICY after = {};
        ASSERT_TRUE(platform::ReadGlobalPwrPolicy(&after));
        EXPECT_EQ(std::memcmp(&after, &before, sizeof(before)), 0);
        EXPECT_TRUE(Logged(c.szLine)) << Log();
        EXPECT_EQ(Log().find("Success!"), std::string::npos);
        EXPECT_TRUE(Logged("Start recording log information:"));
    }
}

TEST_F(PolicyCopyTest, AUserWithoutPoliciesChangesNothing) {
    // A SID with no hive behind it: every registry open fails with error 2, Windows' "file not
    // found", and scheme 3 must stay byte for byte as it was.
    const std::wstring sSid = L"S-1-5-21-1-2-3-1999";
    CTestSchemeEx engine = ActingFor(L"ghost", sSid);
    platform::POWER_POLICY before = {};
    ASSERT_TRUE(platform::ReadPwrScheme(3, &before));
    engine.SetGolbalPwrPolicyFromCurrentUser(3);
    platform::POWER_POLICY after = {};
    ASSERT_TRUE(platform::ReadPwrScheme(3, &after));
    EXPECT_EQ(std::memcmp(&after, &before, sizeof(before)), 0);

    std::string sKey = platform::ToUtf8(sSid) + "\\Control Panel\\PowerCfg";
    // Logged finds each line anywhere in the log, so these are checked for presence, not for
    // order.
    for (const std::string& sLine : std::vector<std::string>{
             "enter SetGolbalPwrPolicyFromCurrentUser",
             "ReadUserActivePowerScheme: Open key " + sKey + " failed, error=2",
             "ReadUserPowerPolicy: Open key " + sKey + "\\PowerPolicies\\0 failed, error=2",
             "SetGolbalPwrPolicyFromCurrentUser: Can't read user power policy: 3",
             "query global power policy at " + sKey + "\\GlobalPowerPolicy",
             "ReadUserPowerPolicy: Open key " + sKey + "\\GlobalPowerPolicy failed, error=2",
         })
        EXPECT_TRUE(Logged(sLine)) << sLine << "\n" << Log();
    // The recording line never appears, so the global policy write is not reached for this
    // account.
    EXPECT_EQ(Log().find("Start recording log information:"), std::string::npos);
}

TEST_F(PolicyCopyTest, WithoutTheMachinePolicyOnlyTheDiskTimesAreCopied) {
    // Anna's active policy 7 exists only in her hive.
    platform::USER_POWER_POLICY user = {};
    // Policy 7 is built from a copy of policy 1 with a 1800 s AC disk time, and it gets no machine
    // record.
    ASSERT_TRUE(ReadRecord(platform::HKEY_USERS, UserPolicyKey(1), &user));
    user.SpindownTimeoutAc = 1800;
    WriteRecord(platform::HKEY_USERS, UserPolicyKey(7), user);
    platform::HKEY hKey = nullptr;
    ASSERT_EQ(platform::RegOpenKeyExW(platform::HKEY_USERS, UserKey(L"").c_str(), 0,
                                      platform::KEY_ALL_ACCESS, &hKey),
              platform::ERROR_SUCCESS);
    const wchar_t szSeven[] = L"7";
    ASSERT_EQ(platform::RegSetValueExW(hKey, L"CurrentPowerPolicy", 0, platform::REG_SZ,
                                       reinterpret_cast<const platform::BYTE*>(szSeven), 4),
              platform::ERROR_SUCCESS);
    platform::RegCloseKey(hKey);

    CTestSchemeEx engine = ForAnna();
    int nHibernate = engine.GetPwrVariable(3, 1, L"HibernateTimeOut");
    engine.SetGolbalPwrPolicyFromCurrentUser(3);
    // The disk time comes from the user record alone, so it is copied, while the hibernate time,
    // which needs the missing machine record, stays unchanged.
    EXPECT_EQ(engine.GetPwrVariable(3, 1, L"DiskOffTimeOut"), 1800);
    EXPECT_EQ(engine.GetPwrVariable(3, 1, L"HibernateTimeOut"), nHibernate);
    EXPECT_TRUE(Logged("ReadMachinePowerPolicy: Open key " + platform::ToUtf8(MachinePolicyKey(7)) +
                       " failed, error=2"))
        << Log();
    EXPECT_TRUE(Logged("SetGolbalPwrPolicyFromCurrentUser: Can't read machine power policy: 3"));
}

struct RuleCase {
    platform::POWER_ACTION action;
    int nIdle;
    int nDozeS4;
    int nHibernate;
};

// For the chosen power source: Hibernate gives the idle time (900, the 500 delay ignored); Sleep
// gives idle plus delay (600 + 1200 = 1800), or 0 with no delay; None and Shutdown give 0.
TEST_F(PolicyCopyTest, TheHibernateRuleOfAWholePolicy) {
    const RuleCase cases[] = {
        {platform::PowerActionHibernate, 900, 500, 900},
        {platform::PowerActionSleep, 600, 1200, 1800},
        {platform::PowerActionSleep, 600, 0, 0},
        {platform::PowerActionNone, 600, 1200, 0},
        {platform::PowerActionShutdown, 600, 1200, 0},
    };
    CTestSchemeEx engine;
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.nHibernate);
        for (bool bAC : {true, false}) {
            platform::POWER_POLICY policy = {};
            (bAC ? policy.user.IdleAc : policy.user.IdleDc).Action = c.action;
            (bAC ? policy.user.IdleTimeoutAc : policy.user.IdleTimeoutDc) = c.nIdle;
            (bAC ? policy.mach.DozeS4TimeoutAc : policy.mach.DozeS4TimeoutDc) = c.nDozeS4;
            EXPECT_EQ(engine.GetHibernateTimeOutFromUserPowerPolicy(bAC, policy), c.nHibernate);
            // Only the chosen source's fields are set, so the other source, left zeroed, yields 0
            // in every case.
            EXPECT_EQ(engine.GetHibernateTimeOutFromUserPowerPolicy(!bAC, policy), 0);
        }
    }
}

}  // namespace
