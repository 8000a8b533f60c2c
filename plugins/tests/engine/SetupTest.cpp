// The engine object and its set-up: the path each Windows version takes, the Vista function table
// resolved by name, and the caller's identity.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "EngineTestSupport.h"
#include "test_labels.h"
#include "windows_versions.h"

// Covers how a CSchemeEx object picks its code path and identity during set-up. Initialize takes
// the Vista path when the major version is 6 and powrprof.dll loads; otherwise it stays on the XP
// path. On the Vista path the powrprof functions are resolved by name into a table, each time an
// engine is set up. SetSubKeyProfilePath records the caller's identity, and copy construction and
// assignment carry it along.
PAVREL_SUITE_LABELS(EngineSetupTest, unit);
PAVREL_SUITE_LABELS(VistaSetupTest, unit);
PAVREL_SUITE_LABELS(XpSetupTest, unit);

namespace {

// bVista is the m_bVista value the engine must hold after Initialize on that OS.
struct VersionCase {
    platform::WindowsVersion os;
    int bVista;
};

// gtest finds this by argument-dependent lookup and prints each parameter with the path it should
// take.
void PrintTo(const VersionCase& c, std::ostream* out) {
    platform::PrintTo(c.os, out);
    *out << (c.bVista ? " (the Vista path)" : " (the XP path)");
}

class EngineSetupTest : public EngineMachineTest,
                        public ::testing::WithParamInterface<VersionCase> {
  protected:
    // GetParam is usable in the constructor, so the simulated machine is built for the case's
    // Windows version before any engine exists.
    EngineSetupTest() : EngineMachineTest(GetParam().os) {}
};

// Windows 7 (6.1) takes the Vista path as Vista (6.0) does; XP (5.1) the XP path.
// An object takes the XP path until Initialize has chosen.
class CUninitializedSchemeEx : public CSchemeEx {
  public:
    // Exposes m_bVista of an engine that was never initialised, so the default can be checked
    // directly.
    int IsVista() const { return m_bVista; }
};

TEST_P(EngineSetupTest, InitializeChoosesThePathByTheMajorVersion) {
    CUninitializedSchemeEx fresh;
    EXPECT_EQ(fresh.IsVista(), 0);
    CTestSchemeEx engine;
    EXPECT_EQ(engine.IsVista(), GetParam().bVista);
    // GetVersion answers 1000 on every OS case, and InitCfgFile succeeds on every path.
    EXPECT_EQ(engine.GetVersion(), 1000u);
    EXPECT_EQ(engine.InitCfgFile(), 1);
}

// Seven is included to show that 6.1 follows Vista; the test names come from the OS alone.
INSTANTIATE_TEST_SUITE_P(Versions, EngineSetupTest,
                         ::testing::Values(VersionCase{platform::WindowsVersion::Xp, 0},
                                           VersionCase{platform::WindowsVersion::Vista, 1},
                                           VersionCase{platform::WindowsVersion::Seven, 1}),
                         [](const auto& test) {
                             return std::string(platform::testing::VersionName(test.param.os));
                         });

class VistaSetupTest : public VistaEngineTest {};

TEST_F(VistaSetupTest, WithoutPowrProfTheXpPathStays) {
    // Withholding the module makes the load fail, so Initialize logs that and keeps the XP path
    // even on Vista.
    ASSERT_TRUE(m_machine.Get().SetSetting("withheld_modules", L"powrprof.dll"));
    CTestSchemeEx engine;
    EXPECT_EQ(engine.IsVista(), 0);
    EXPECT_TRUE(Logged("CSchemeEx::Initialize hModule==NULL"));
}

TEST_F(VistaSetupTest, AFunctionThatPowrProfLacksIsMissingFromTheTable) {
    ASSERT_GE(ActiveSlot(), 0);
    // Withholding one export keeps the Vista path; only the call needing that function fails, with
    // -1.
    ASSERT_TRUE(
        m_machine.Get().SetSetting("withheld_functions", L"powrprof.dll!PowerGetActiveScheme"));
    CTestSchemeEx engine;
    EXPECT_EQ(engine.IsVista(), 1);
    EXPECT_EQ(engine.GetActivePwrScheme(0), -1);

    // The next set-up resolves the table again.
    ASSERT_TRUE(m_machine.Get().SetSetting("withheld_functions", L""));
    CTestSchemeEx again;
    EXPECT_EQ(again.GetActivePwrScheme(0), 0);
}

class XpSetupTest : public XpEngineTest {};

// On XP, a 300-character SID is kept as its first 259 characters.
TEST_F(XpSetupTest, TheIdentityIsCopiedAndCutAt259Characters) {
    CTestSchemeEx engine;
    std::wstring sLong(300, L's');
    EXPECT_EQ(engine.SetSubKeyProfilePath(L"anna", sLong.c_str(), nullptr), 1);
    EXPECT_EQ(std::wstring(engine.UserSid()), std::wstring(259, L's'));

    // Both the copy constructor and the assignment operator carry the shortened SID and the XP
    // path to the new object.
    CTestSchemeEx copy(engine);
    EXPECT_EQ(std::wstring(copy.UserSid()), std::wstring(259, L's'));
    CTestSchemeEx assigned;
    assigned = engine;
    EXPECT_EQ(std::wstring(assigned.UserSid()), std::wstring(259, L's'));
    EXPECT_EQ(assigned.IsVista(), 0);
}

}  // namespace
