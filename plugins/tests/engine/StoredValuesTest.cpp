// The values that the scheme store keeps on both Windows versions: AC and DC halves of one
// decimal number, GLIMR whole, and a value marked missing the first time it is read.

#include <gtest/gtest.h>

#include <string>

#include "EngineTestSupport.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(StoredValuesTest, unit);

namespace {

class StoredValuesTest : public AnyVersionEngineTest {
  protected:
    void SetUp() override {
        AnyVersionEngineTest::SetUp();
        SetOptions(L"Thermal Throttle", {0, 50, 75, 100});
        SetOptions(L"SM Bus", {0, 40000});
    }
};

struct SplitCase {
    const wchar_t* szName;
    const wchar_t* szStoredBefore;  // null: no value
    int bAC;
    int nWrite;
    int nResult;
    const wchar_t* szStoredAfter;
    int nAC;
    int nDC;
};

TEST_P(StoredValuesTest, EachPowerSourceKeepsItsHalf) {
    const SplitCase cases[] = {
        // 0x00320064 is AC 100 and DC 50; DC 75 over it is 0x004B0064.
        {L"Thermal Throttle", L"3276900", 0, 75, 75, L"4915300", 100, 75},
        {L"Thermal Throttle", L"3276900", 1, 50, 50, L"3276850", 50, 50},
        {L"Thermal Throttle", nullptr, 1, 75, 75, L"75", 75, 0},
        // A DC half with its top bit set makes the number negative.
        {L"SM Bus", L"0", 0, 40000, 40000, L"-1673527296", 0, 40000},
        {L"LANStatus", nullptr, 1, 1, 1, L"1", 1, 0},
        {L"wifi", L"65536", 1, 1, 1, L"65537", 1, 1},
        {L"Thermal Throttle", L"3276900", 0, 60, -1, L"3276900", 100, 50},
    };
    CTestSchemeEx engine;
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(std::to_wstring(c.nWrite) + L" " + c.szName);
        std::wstring sKey = c.szName == std::wstring(L"wifi") ? L"Wifi" : c.szName;
        WriteIni(Store(), L"Scheme 0", sKey.c_str(), c.szStoredBefore);
        EXPECT_EQ(engine.SetPwrVariable(0, c.bAC, c.szName, c.nWrite), c.nResult);
        EXPECT_EQ(StoreValue(L"Scheme 0", sKey.c_str()), c.szStoredAfter);
        EXPECT_EQ(engine.GetPwrVariable(0, 1, c.szName), c.nAC);
        EXPECT_EQ(engine.GetPwrVariable(0, 0, c.szName), c.nDC);
    }
}

TEST_P(StoredValuesTest, GlimrIsOneValueForBothPowerSources) {
    CTestSchemeEx engine;
    EXPECT_EQ(engine.SetPwrVariable(0, 1, L"GLIMR", 3), 3);
    EXPECT_EQ(StoreValue(L"Scheme 0", L"GLIMR"), L"3");
    EXPECT_EQ(engine.GetPwrVariable(0, 0, L"GLIMR"), 3);
    EXPECT_EQ(engine.SetPwrVariable(0, 0, L"GLIMR", 2), 2);
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"GLIMR"), 2);
    EXPECT_EQ(engine.SetPwrVariable(0, 1, L"GLIMR", 5), -1);
    EXPECT_EQ(StoreValue(L"Scheme 0", L"GLIMR"), L"2");
}

// After the first read marks a value missing, a write of one half leaves the other half reading
// 0, as a first write to a scheme without the value does, never a half of the marker.
TEST_P(StoredValuesTest, AMissingValueIsMarkedOnTheFirstRead) {
    CTestSchemeEx engine;
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"Modem"), -1);
    EXPECT_EQ(StoreValue(L"Scheme 0", L"Modem"), L"-1");
    EXPECT_EQ(engine.GetPwrVariable(0, 0, L"Modem"), -1);
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"GLIMR"), -1);
    EXPECT_EQ(StoreValue(L"Scheme 0", L"GLIMR"), L"-1");

    SetOptions(L"Modem", {0, 1});
    EXPECT_EQ(engine.SetPwrVariable(0, 1, L"Modem", 1), 1);
    EXPECT_EQ(StoreValue(L"Scheme 0", L"Modem"), L"1");
    EXPECT_EQ(engine.GetPwrVariable(0, 0, L"Modem"), 0);
}

TEST_P(StoredValuesTest, WithoutTheStoreOrTheSettingsNothingIsStored) {
    CTestSchemeEx engine;
    WriteIni(MainConfig(), L"PavlibCfg", L"PowerSetting", nullptr);
    EXPECT_EQ(engine.SetPwrVariable(0, 1, L"Wifi", 1), -1);
    EXPECT_EQ(StoreValue(L"Scheme 0", L"Wifi"), L"<none>");
}

TEST_P(StoredValuesTest, UnknownNamesAndSchemesAreRefused) {
    CTestSchemeEx engine;
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"Nonsense"), -1);
    EXPECT_EQ(engine.SetPwrVariable(0, 1, L"Nonsense", 1), -1);
    EXPECT_EQ(engine.GetPwrVariable(17, 1, L"Wifi"), -1);
    EXPECT_EQ(engine.SetPwrVariable(17, 1, L"Wifi", 1), -1);
    EXPECT_EQ(StoreValue(L"Scheme 17", L"Wifi"), L"<none>");
    EXPECT_EQ(engine.GetPwrVariable(0, 1, nullptr), -1);
    // The string-valued forms do nothing.
    wchar_t szBuffer[8] = L"x";
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"Wifi", szBuffer, 8), 0);
    EXPECT_EQ(engine.SetPwrVariable(0, 1, L"Wifi", L"1"), 0);
    EXPECT_EQ(std::wstring(szBuffer), L"x");
}

INSTANTIATE_TEST_SUITE_P(Versions, StoredValuesTest,
                         ::testing::Values(platform::WindowsVersion::Xp,
                                           platform::WindowsVersion::Vista),
                         platform::testing::VersionParamName);

}  // namespace
