// A whole scheme record at once with the caller's profile values, the option queries of the
// power-setting file, and the processor speed of the active scheme.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EngineTestSupport.h"
#include "platform/power_status.h"
#include "platform/registry.h"
#include "test_labels.h"

// Exercises whole-record transfer through CTestSchemeEx on both XP and Vista. Record writes go to
// the scheme store and to the caller's profile, and record reads come back from them. Option
// lists, units and names are looked up in the power-setting file that the main config names.
// GetCPUSpeed and SetCPUSpeed work on the active scheme for the present power source. The set-up
// must act for a user (ForAnna) before anything can reach a profile; a default-constructed engine
// has no profile folder.
PAVREL_SUITE_LABELS(RecordTest, unit);
PAVREL_SUITE_LABELS(VistaSpeedTest, unit);

namespace {

// Parameterised by Windows version through the instantiation at the end of this suite, so every
// test runs once on each path.
class RecordTest : public AnyVersionEngineTest {
  protected:
    // The user name picks the profile folder under UserCfgFolder, and the SID becomes the caller's
    // identity.
    static CTestSchemeEx ForAnna() { return ActingFor(L"anna", L"S-1-5-21-1-2-3-1003"); }
    static std::wstring Profile() { return UserCfgFolder(L"anna") + L"\\PavrelProfile.ini"; }
};

TEST_P(RecordTest, ARecordWrittenWholeReadsBackWhole) {
    CTestSchemeEx engine = ForAnna();
    // PwrSetRecord fills a record for the active scheme; the test then sets the two profile fields
    // so they can be told apart from the defaults.
    PWRSET rec = PwrSetRecord(m_nActive);
    rec.IfDefault = 1;
    rec.IconNum = 2;
    // The whole-record write answers the scheme ID it wrote. IconNum lands in the profile section
    // "Scheme<n>", with no space, unlike the store's "Scheme 0" sections.
    EXPECT_EQ(engine.SetPwrVariable(rec), m_nActive);
    EXPECT_EQ(ReadIni(Profile(), (L"Scheme" + std::to_wstring(m_nActive)).c_str(), L"IconNum"),
              L"2");

    // Everything is zeroed except the name, so the read must fill each value itself and must leave
    // szName alone.
    PWRSET back = {};
    std::wcscpy(back.szName, L"kept");
    EXPECT_EQ(engine.GetPwrVariableAll(back, m_nActive), 1);
    EXPECT_EQ(back.nSchemeID, m_nActive);
    EXPECT_EQ(std::wstring(back.szName), L"kept");
    for (int i = 0; i < PWRSET_ITEM_COUNT; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.nACValue[i], rec.nACValue[i]);
        // GLIMR travels in the AC slot only.
        EXPECT_EQ(back.nDCValue[i], i == PWRSET_GLIMR ? 0 : rec.nDCValue[i]);
    }
    EXPECT_EQ(back.IfDefault, 1);
    EXPECT_EQ(back.IconNum, 2);
    EXPECT_EQ(back.IfShow, 1);
}

// No ActingFor here, and scheme 17 has no slot, so nothing can be read.
TEST_P(RecordTest, ValuesThatCannotBeReadAreMinusOne) {
    CTestSchemeEx engine;
    PWRSET rec = {};
    // Preset to a nonzero value to show that the read clears the profile fields rather than
    // leaving them.
    rec.IconNum = 9;
    EXPECT_EQ(engine.GetPwrVariableAll(rec, 17), 1);
    EXPECT_EQ(rec.nSchemeID, 17);
    for (int i = 0; i < PWRSET_ITEM_COUNT; i++)
        EXPECT_EQ(rec.nACValue[i], -1) << i;
    EXPECT_EQ(rec.nDCValue[PWRSET_GLIMR], 0);
    // Without the caller's folder there is no profile to read or write.
    EXPECT_EQ(rec.IconNum, 0);
    // With no profile folder the profile write fails with 0, and no profile file appears at the
    // drive root either.
    EXPECT_EQ(engine.SetPwrCfgVariable(rec), 0);
    EXPECT_FALSE(std::filesystem::exists(m_machine.Drive("PavrelProfile.ini")));
}

TEST_P(RecordTest, TheProfileValuesGoIntoTheCallersProfile) {
    CTestSchemeEx engine = ForAnna();
    PWRSET rec = {};
    rec.nSchemeID = 12;
    rec.IfDefault = 0;
    rec.IconNum = 5;
    rec.IfShow = 1;
    // Only the three profile fields are written; the scheme's power values are not touched by this
    // call.
    EXPECT_EQ(engine.SetPwrCfgVariable(rec), 1);
    EXPECT_EQ(ReadIni(Profile(), L"Scheme12", L"IfDefault"), L"0");
    EXPECT_EQ(ReadIni(Profile(), L"Scheme12", L"IconNum"), L"5");
    EXPECT_EQ(ReadIni(Profile(), L"Scheme12", L"IfShow"), L"1");
}

TEST_P(RecordTest, TheOptionsOfAVariable) {
    CTestSchemeEx engine;
    // CpuSpeed has four options, so the valid option indexes are 0 to 3, and index 4 below is
    // already out of range.
    EXPECT_EQ(engine.GetPwrVariableOptCount(L"CpuSpeed"), 4);
    EXPECT_EQ(engine.GetPwrVariableOptCount(L"Nonsense"), -1);
    EXPECT_EQ(engine.GetPwrVariableOptValue(L"CpuSpeed", 2), 75);
    EXPECT_EQ(engine.GetPwrVariableOptValue(L"CpuSpeed", 9), -1);

    wchar_t szBuffer[64] = {};
    // The answer is the length of the text copied: "Automatic" is 9 characters.
    EXPECT_EQ(engine.GetPwrVariableOptDesc(L"CpuSpeed", 0, szBuffer, 64), 9);
    EXPECT_EQ(std::wstring(szBuffer), L"Automatic");
    EXPECT_EQ(engine.GetPwrVariableOptDesc(L"CpuSpeed", 4, szBuffer, 64), -1);
    EXPECT_EQ(engine.GetPwrVariableOptDesc(L"Nonsense", 0, szBuffer, 64), -1);
    // A buffer capacity of 0 fails even for a valid option.
    EXPECT_EQ(engine.GetPwrVariableOptDesc(L"CpuSpeed", 1, szBuffer, 0), -1);
    EXPECT_EQ(engine.GetPwrVariableUnit(L"StandbyTimeOut", szBuffer, 64), 7);
    EXPECT_EQ(std::wstring(szBuffer), L"seconds");
    EXPECT_EQ(engine.GetPwrVariableUnit(L"Display", szBuffer, 64), -1);

    // Name lookup ignores case ("cpuspeed" finds CpuSpeed) and answers 0 on success, not a length.
    EXPECT_EQ(engine.GetPwrVariableName(L"cpuspeed", szBuffer, 64), 0);
    EXPECT_EQ(std::wstring(szBuffer), L"Processor speed");
    std::wcscpy(szBuffer, L"untouched");
    // "USBPort 3" succeeds yet leaves the buffer as it was, while "USBPort 12" below fails; the
    // buffer is preset to tell the two apart.
    EXPECT_EQ(engine.GetPwrVariableName(L"USBPort 3", szBuffer, 64), 0);
    EXPECT_EQ(std::wstring(szBuffer), L"untouched");
    EXPECT_EQ(engine.GetPwrVariableName(L"Display", szBuffer, 64), -1);
    EXPECT_EQ(engine.GetPwrVariableName(L"USBPort 12", szBuffer, 64), -1);

    // Deleting the main config's PowerSetting entry leaves no power-setting file to consult. Every
    // option query then fails, and ValidateData answers 0 for a value it accepted before.
    WriteIni(MainConfig(), L"PavlibCfg", L"PowerSetting", nullptr);
    EXPECT_EQ(engine.GetPwrVariableOptCount(L"CpuSpeed"), -1);
    EXPECT_EQ(engine.GetPwrVariableOptValue(L"CpuSpeed", 0), -1);
    EXPECT_EQ(engine.GetPwrVariableUnit(L"CpuSpeed", szBuffer, 64), -1);
    EXPECT_EQ(engine.ValidateData(L"CpuSpeed", 50), 0);
}

struct SpeedCase {
    bool bOnMains;
    int nSpeed;
};

// SetCPUSpeed answers the speed before, stores the new one for the present power source and
// activates the scheme again.
TEST_P(RecordTest, TheProcessorSpeedOfTheActiveScheme) {
    // clang-format off
    const SpeedCase cases[] = {
        {true, 75},
        {false, 50},
        {true, 100},
    };
    // clang-format on
    CTestSchemeEx engine;
    // The cases switch between mains and battery, so each half of the active scheme's CpuSpeed is
    // both read and written.
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.nSpeed);
        ASSERT_TRUE(platform::notebook::SetAcOnline(c.bOnMains));
        EXPECT_EQ(engine.GetIfAC(), c.bOnMains ? 1 : 0);
        int nBefore = engine.GetCPUSpeed();
        EXPECT_EQ(nBefore, engine.GetPwrVariable(m_nActive, c.bOnMains, L"CpuSpeed"));
        // Clearing CurrentScheme first lets the last check prove that SetCPUSpeed activated the
        // scheme again.
        WriteIni(Store(), L"PavlibCfg", L"CurrentScheme", nullptr);
        EXPECT_EQ(engine.SetCPUSpeed(c.nSpeed), nBefore);
        EXPECT_EQ(engine.GetCPUSpeed(), c.nSpeed);
        EXPECT_EQ(StoreValue(L"PavlibCfg", L"CurrentScheme"), std::to_wstring(m_nActive));
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, RecordTest,
                         ::testing::Values(platform::WindowsVersion::Xp,
                                           platform::WindowsVersion::Vista),
                         platform::testing::VersionParamName);

class VistaSpeedTest : public VistaEngineTest {};

// Deleting the Schemes section means no slot can name the active scheme. Both speed calls then
// fail, and nothing is activated.
TEST_F(VistaSpeedTest, WithoutAnActiveSchemeThereIsNoSpeed) {
    WriteIni(Store(), L"Schemes", nullptr, nullptr);
    CTestSchemeEx engine;
    EXPECT_EQ(engine.GetCPUSpeed(), -1);
    EXPECT_EQ(engine.SetCPUSpeed(75), -1);
    EXPECT_EQ(StoreValue(L"PavlibCfg", L"CurrentScheme"), L"<none>");
}

}  // namespace
