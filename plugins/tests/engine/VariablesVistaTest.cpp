// The scheme variables on Vista: time-outs kept by Windows, the backlight as a percentage, the
// processor settings, and the defaults the store gets on the first read.

#include <gtest/gtest.h>

#include <string>

#include "EngineTestSupport.h"
#include "platform/power.h"
#include "test_labels.h"

// Checks the Vista scheme variables against what Windows itself holds for Balanced, the scheme of
// slot 0. WindowsValue and SetWindowsValue read and write Balanced directly through the power
// functions, bypassing the engine. Tests compare that with what the engine's GetPwrVariable and
// SetPwrVariable report and store. The subgroup and setting GUIDs come from the power-setting file
// (ParseVarName), so deleting those entries there takes a variable away. The CpuAdaptive and
// CpuSpeed variables get defaults written to the store on their first read.
PAVREL_SUITE_LABELS(VistaVariablesTest, unit);

namespace {

using platform::GUID;

// A subgroup GUID paired with the setting GUID within it.
struct Setting {
    const GUID* pSubgroup;
    const GUID* pSetting;
};

const Setting s_Brightness = {&platform::GUID_VIDEO_SUBGROUP,
                              &platform::GUID_DEVICE_POWER_POLICY_VIDEO_BRIGHTNESS};
const Setting s_MonitorOff = {&platform::GUID_VIDEO_SUBGROUP,
                              &platform::GUID_VIDEO_POWERDOWN_TIMEOUT};
const Setting s_Standby = {&platform::GUID_SLEEP_SUBGROUP, &platform::GUID_STANDBY_TIMEOUT};
const Setting s_Hibernate = {&platform::GUID_SLEEP_SUBGROUP, &platform::GUID_HIBERNATE_TIMEOUT};
const Setting s_DiskOff = {&platform::GUID_DISK_SUBGROUP, &platform::GUID_DISK_POWERDOWN_TIMEOUT};
const Setting s_CpuMin = {&platform::GUID_PROCESSOR_SETTINGS_SUBGROUP,
                          &platform::GUID_PROCESSOR_THROTTLE_MINIMUM};
const Setting s_CpuMax = {&platform::GUID_PROCESSOR_SETTINGS_SUBGROUP,
                          &platform::GUID_PROCESSOR_THROTTLE_MAXIMUM};
const Setting s_IdlePolicy = {&platform::GUID_PROCESSOR_SETTINGS_SUBGROUP,
                              &platform::GUID_PROCESSOR_IDLESTATE_POLICY};
const Setting s_PerfPolicy = {&platform::GUID_PROCESSOR_SETTINGS_SUBGROUP,
                              &platform::GUID_PROCESSOR_PERFSTATE_POLICY};

// A value of Balanced, the scheme of slot 0.
int WindowsValue(const Setting& setting, int bAC) {
    platform::DWORD dwValue = 0;
    platform::DWORD dwResult =
        bAC ? platform::PowerReadACValueIndex(nullptr, &platform::GUID_TYPICAL_POWER_SAVINGS,
                                              setting.pSubgroup, setting.pSetting, &dwValue)
            : platform::PowerReadDCValueIndex(nullptr, &platform::GUID_TYPICAL_POWER_SAVINGS,
                                              setting.pSubgroup, setting.pSetting, &dwValue);
    // Any nonzero result from Windows turns into -1, so a test can tell an unreadable setting from
    // a read value.
    return dwResult == 0 ? static_cast<int>(dwValue) : -1;
}

// Writes into Balanced behind the engine's back, so a later engine read must fetch the new value
// from Windows.
void SetWindowsValue(const Setting& setting, int bAC, int nValue) {
    platform::DWORD dwResult =
        bAC ? platform::PowerWriteACValueIndex(nullptr, &platform::GUID_TYPICAL_POWER_SAVINGS,
                                               setting.pSubgroup, setting.pSetting, nValue)
            : platform::PowerWriteDCValueIndex(nullptr, &platform::GUID_TYPICAL_POWER_SAVINGS,
                                               setting.pSubgroup, setting.pSetting, nValue);
    ASSERT_EQ(dwResult, 0u);
}

class VistaVariablesTest : public VistaEngineTest {
  protected:
    void SetUp() override {
        VistaEngineTest::SetUp();
        // Every test relies on slot 0 holding the active scheme, Balanced, so scheme index 0 in
        // the engine calls is the scheme that WindowsValue reads.
        ASSERT_EQ(ActiveSlot(), 0);
    }
};

struct TimeoutCase {
    const wchar_t* szName;
    const Setting* pSetting;
    int bAC;
    int nValue;
    int nResult;
};

// Windows keeps the time-outs in seconds: any multiple of a minute, none other, whatever the
// option lists say.
TEST_F(VistaVariablesTest, TimeOutsAreMultiplesOfAMinute) {
    // 90 is not a whole minute and -60 is negative, so both are refused; 0 is accepted as a
    // multiple of a minute.
    const TimeoutCase cases[] = {
        {L"MonitorOffTimeOut", &s_MonitorOff, 1, 90, -1},
        {L"MonitorOffTimeOut", &s_MonitorOff, 1, 120, 1},
        {L"MonitorOffTimeOut", &s_MonitorOff, 0, -60, -1},
        {L"StandbyTimeOut", &s_Standby, 0, 0, 1},
        {L"HibernateTimeOut", &s_Hibernate, 1, 180, 1},
        {L"DiskOffTimeOut", &s_DiskOff, 0, 7200, 1},
    };
    CTestSchemeEx engine;
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(std::to_wstring(c.nValue) + L" " + c.szName);
        int nBefore = WindowsValue(*c.pSetting, c.bAC);
        EXPECT_EQ(engine.SetPwrVariable(0, c.bAC, c.szName, c.nValue), c.nResult);
        // A refused write must leave the Windows value as it was before the call.
        int nExpected = c.nResult == 1 ? c.nValue : nBefore;
        EXPECT_EQ(WindowsValue(*c.pSetting, c.bAC), nExpected);
        EXPECT_EQ(engine.GetPwrVariable(0, c.bAC, c.szName), nExpected);
    }
    // Windows keeps them, the store does not: the slot holds its GUID only.
    EXPECT_EQ(ReadIni(Store(), L"Scheme 0", nullptr, L""), L"GUID");
}

TEST_F(VistaVariablesTest, TheBacklightIsAPercentageInWindows) {
    // With 7 levels, level 3 becomes 3 × 100 / (7 − 1) = 50 percent in Windows. The store keeps
    // the level itself.
    WriteIni(MainConfig(), L"PavlibCfg", L"MaxBrightLevel", L"7");
    CTestSchemeEx engine;
    EXPECT_EQ(engine.SetPwrVariable(0, 1, L"BacklightLevel", 3), 50);
    EXPECT_EQ(WindowsValue(s_Brightness, 1), 50);
    EXPECT_EQ(StoreValue(L"Scheme 0", L"BacklightLevel"), L"3");
    SetWindowsValue(s_Brightness, 0, 50);
    // The DC value of 50, set directly in Windows, reads back as level 3: 50 × 6 / 100 = 3.
    EXPECT_EQ(engine.GetPwrVariable(0, 0, L"BacklightLevel"), 3);
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"BacklightLevel"), 3);

    // Level 8 exceeds the 7 configured levels, so it is refused; neither Windows nor the store
    // changes.
    EXPECT_EQ(engine.SetPwrVariable(0, 1, L"BacklightLevel", 8), -1);
    EXPECT_EQ(WindowsValue(s_Brightness, 1), 50);
    EXPECT_EQ(StoreValue(L"Scheme 0", L"BacklightLevel"), L"3");
}

struct LevelsCase {
    const wchar_t* szLevels;  // null: not configured
    int nRead;
    int nWrite;
};

// Level 1 of 1 cannot be divided into: reading gives 0, writing fails after the store write.
TEST_F(VistaVariablesTest, TooFewBacklightLevelsFailTheConversion) {
    // clang-format off
    const LevelsCase cases[] = {
        {nullptr, -1, -1},
        {L"0", -1, -1},
        {L"1", 0, -1},
        {L"8", 2, 42},
    };
    // clang-format on
    SetWindowsValue(s_Brightness, 1, 40);
    // One engine serves every case, so each call must pick up the MaxBrightLevel written just
    // before it.
    CTestSchemeEx engine;
    for (const LevelsCase& c : cases) {
        SCOPED_TRACE(c.szLevels ? c.szLevels : L"none");
        // The expected numbers agree with integer arithmetic on levels − 1. With 8 levels,
        // Windows' 40 percent reads as 40 × 7 / 100 = 2, and level 3 writes as 3 × 100 / 7 = 42.
        // With 1 level the divisor is 0, so reading gives 0 and writing fails.
        WriteIni(MainConfig(), L"PavlibCfg", L"MaxBrightLevel", c.szLevels);
        EXPECT_EQ(engine.GetPwrVariable(0, 1, L"BacklightLevel"), c.nRead);
        EXPECT_EQ(engine.SetPwrVariable(0, 0, L"BacklightLevel", 3), c.nWrite);
    }
}

TEST_F(VistaVariablesTest, TheFirstReadsOfTheProcessorPolicyAndSpeedWriteTheirDefaults) {
    CTestSchemeEx engine;
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"CpuAdaptive"), 3);
    // The default 3 is stored in both halves: 3 × 65536 + 3 = 196611.
    EXPECT_EQ(StoreValue(L"Scheme 0", L"CpuAdaptive"), L"196611");
    EXPECT_EQ(engine.GetPwrVariable(0, 0, L"CpuSpeed"), 100);
    // Likewise 100 × 65536 + 100 = 6553700 for the default speed.
    EXPECT_EQ(StoreValue(L"Scheme 0", L"CpuSpeed"), L"6553700");
    EXPECT_EQ(engine.GetPwrVariable(0, 0, L"CpuAdaptive"), 3);
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"CpuSpeed"), 100);
}

// The store gets a copy of Windows' limits once; Windows' own values stay the answer.
TEST_F(VistaVariablesTest, TheProcessorLimitsAreWindowsValuesWithACopyInTheStore) {
    CTestSchemeEx engine;
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"CpuSpeedMin"), 5);
    // The copy holds Windows' 5 in both halves, which is 327685.
    EXPECT_EQ(StoreValue(L"Scheme 0", L"CpuSpeedMin"), std::to_wstring((5 << 16) | 5));
    // After Windows' DC minimum changes to 25, the engine reports 25, but the store's copy is not
    // refreshed.
    SetWindowsValue(s_CpuMin, 0, 25);
    EXPECT_EQ(engine.GetPwrVariable(0, 0, L"CpuSpeedMin"), 25);
    EXPECT_EQ(StoreValue(L"Scheme 0", L"CpuSpeedMin"), std::to_wstring((5 << 16) | 5));

    EXPECT_EQ(engine.SetPwrVariable(0, 1, L"CpuSpeedMax", 75), 75);
    EXPECT_EQ(WindowsValue(s_CpuMax, 1), 75);
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"CpuSpeedMax"), 75);
    // 60 is refused, and Windows keeps 75.
    EXPECT_EQ(engine.SetPwrVariable(0, 1, L"CpuSpeedMax", 60), -1);
    EXPECT_EQ(WindowsValue(s_CpuMax, 1), 75);
}

struct AdaptiveCase {
    const wchar_t* szName;
    int bAC;
    int nValue;
    int nPolicy;
    int nMin;
    int nMax;
};

TEST_F(VistaVariablesTest, TheProcessorPolicyGoesToWindowsProcessorSettings) {
    // Each CpuAdaptive value sets both processor policies in Windows to the number shown, and sets
    // the minimum and maximum throttle with them. Setting the same value on AC and DC gives
    // different results.
    const AdaptiveCase cases[] = {
        {L"CpuAdaptive", 1, 0, 4, 100, 100},
        {L"CpuAdaptive", 1, 3, 2, 100, 100},
        {L"CpuAdaptive", 0, 2, 3, 5, 100},
        {L"CpuAdaptive", 0, 0, 5, 100, 100},
        // Speed 0 also switches adaptive throttling on.
        {L"CpuSpeed", 1, 0, 2, 100, 100},
    };
    CTestSchemeEx engine;
    for (const AdaptiveCase& c : cases) {
        SCOPED_TRACE(std::to_wstring(c.nValue) + L" " + c.szName + (c.bAC ? L" AC" : L" DC"));
        EXPECT_EQ(engine.SetPwrVariable(0, c.bAC, c.szName, c.nValue), c.nValue);
        EXPECT_EQ(WindowsValue(s_IdlePolicy, c.bAC), c.nPolicy);
        EXPECT_EQ(WindowsValue(s_PerfPolicy, c.bAC), c.nPolicy);
        EXPECT_EQ(WindowsValue(s_CpuMin, c.bAC), c.nMin);
        EXPECT_EQ(WindowsValue(s_CpuMax, c.bAC), c.nMax);
    }
    // The loop's last AC write was CpuSpeed 0, which reads back as adaptive 3 with speed 0.
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"CpuAdaptive"), 3);
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"CpuSpeed"), 0);
}

TEST_F(VistaVariablesTest, AVariableWithoutItsWindowsSettingIsRefused) {
    // Deleting the subgroup entry of one variable and the setting entry of another leaves each
    // without a Windows setting, so both reading and writing them fail.
    WriteIni(PowerSetting(), L"MonitorOffTimeOut", L"SubGroupGuid", nullptr);
    WriteIni(PowerSetting(), L"CpuAdaptive", L"Guid", nullptr);
    CTestSchemeEx engine;
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"MonitorOffTimeOut"), -1);
    EXPECT_EQ(engine.SetPwrVariable(0, 1, L"MonitorOffTimeOut", 120), -1);
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"CpuAdaptive"), -1);
    // A setting text that does not parse names no Windows setting.
    WriteIni(PowerSetting(), L"StandbyTimeOut", L"Guid", L"{garbage}");
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"StandbyTimeOut"), -1);
    // CpuSpeed and the stored variables need no Windows setting.
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"CpuSpeed"), 100);

    platform::GUID subgroup = {};
    platform::GUID setting = {};
    // ParseVarName answers 15 for Wifi and 3 for HibernateTimeOut, filling the setting GUID. A
    // null subgroup pointer makes it fail with -1.
    EXPECT_EQ(engine.ParseVarName(L"Wifi", &subgroup, &setting), 15);
    EXPECT_EQ(engine.ParseVarName(L"HibernateTimeOut", &subgroup, &setting), 3);
    EXPECT_EQ(setting, platform::GUID_HIBERNATE_TIMEOUT);
    EXPECT_EQ(engine.ParseVarName(L"HibernateTimeOut", nullptr, &setting), -1);
}

TEST_F(VistaVariablesTest, WithoutTheValueFunctionsNothingIsReadOrWritten) {
    // Only the DC read and the AC write are withheld, yet the AC read and the DC write below both
    // fail, and nothing reaches the store.
    ASSERT_TRUE(m_machine.Get().SetSetting("withheld_functions",
                                           L"powrprof.dll!PowerReadDCValueIndex powrprof.dll!"
                                           L"PowerWriteACValueIndex"));
    CTestSchemeEx engine;
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"Wifi"), -1);
    EXPECT_EQ(engine.SetPwrVariable(0, 0, L"Wifi", 1), -1);
    EXPECT_EQ(StoreValue(L"Scheme 0", L"Wifi"), L"<none>");
}

}  // namespace
