/*
 * Tests COsWin's static helpers, which report the Windows version, switch desktop composition
 * through dwmapi.dll, and read and write single registry values. The OsWinTest fixture picks the
 * simulated Windows version, creates the log folder so the helpers' log lines can be checked
 * through Log(), and clears the cached library handle so each test loads dwmapi.dll afresh.
 * Machine settings withhold a whole module or one function to drive the failure paths. The
 * registry tests check both the returned codes and the logged lines, and that null arguments fail
 * before anything is logged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "LibraryTestSupport.h"
#include "OsWin.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(IsVistaTest, unit);
PAVREL_SUITE_LABELS(OsWinTest, unit);
PAVREL_SUITE_LABELS(OsWinXpTest, unit);

namespace {

using ::testing::HasSubstr;

class OsWinTest : public LibraryMachineTest {
  protected:
    // Defaults to Vista, where composition exists; derived fixtures pass Xp to reach the path
    // without composition.
    explicit OsWinTest(platform::WindowsVersion os = platform::WindowsVersion::Vista)
        : LibraryMachineTest({.os = os}) {}

    void SetUp() override {
        LibraryMachineTest::SetUp();
        MakeLogFolder();
        // Each test starts as a process that has not loaded the library yet.
        COsWin::m_hDwmLibrary = nullptr;
    }
};

// One simulated version: bVista is the expected IsVista() answer and szLine the version line it
// must log.
struct VersionCase {
    const char* name;
    platform::WindowsVersion os;
    int bVista;
    const char* szLine;
};

void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << c.name;
}

class IsVistaTest : public OsWinTest, public ::testing::WithParamInterface<VersionCase> {
  protected:
    // The version must reach the base constructor, which takes the machine settings, so it is read
    // from GetParam() here rather than in SetUp.
    IsVistaTest() : OsWinTest(GetParam().os) {}
};

// A major version of 5 (5.1) gives 0, and a major of 6 gives 1 whatever the minor.
TEST_P(IsVistaTest, TellsAMajorVersionAboveFive) {
    EXPECT_EQ(COsWin::IsVista(), GetParam().bVista);
    EXPECT_THAT(Log(), HasSubstr(GetParam().szLine));
}

INSTANTIATE_TEST_SUITE_P(Versions, IsVistaTest,
                         ::testing::Values(VersionCase{"Xp", platform::WindowsVersion::Xp, 0,
                                                       "Windows version 5.1\r\n"},
                                           VersionCase{"Vista", platform::WindowsVersion::Vista, 1,
                                                       "Windows version 6.0\r\n"},
                                           VersionCase{"Seven", platform::WindowsVersion::Seven, 1,
                                                       "Windows version 6.1\r\n"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(OsWinTest, SwitchesDesktopComposition) {
    EXPECT_EQ(COsWin::LoadDwmLibrary(), platform::S_OK);
    int bEnabled = -1;
    // Any nonzero argument turns composition on, so 5 is read back as 1 by IsAeroOn.
    EXPECT_EQ(COsWin::SetAero(0), platform::S_OK);
    EXPECT_EQ(COsWin::IsAeroOn(&bEnabled), platform::S_OK);
    EXPECT_EQ(bEnabled, 0);
    EXPECT_EQ(COsWin::SetAero(5), platform::S_OK);
    EXPECT_EQ(COsWin::IsAeroOn(&bEnabled), platform::S_OK);
    EXPECT_EQ(bEnabled, 1);
}

TEST_F(OsWinTest, SetAeroWithoutDwmapiFails) {
    // With the module withheld, SetAero fails on its own with no earlier LoadDwmLibrary, and
    // LoadDwmLibrary fails with the load error logged. IsAeroOn also fails and leaves its output
    // unwritten.
    ASSERT_TRUE(m_machine.Get().SetSetting("withheld_modules", L"dwmapi.dll"));
    EXPECT_EQ(COsWin::SetAero(1), platform::E_FAIL);
    EXPECT_EQ(COsWin::LoadDwmLibrary(), platform::E_FAIL);
    int bEnabled = -1;
    EXPECT_EQ(COsWin::IsAeroOn(&bEnabled), platform::E_FAIL);
    EXPECT_EQ(bEnabled, -1);
    EXPECT_THAT(Log(), HasSubstr("Failed to load dwmapi.dll 126\r\n"));
}

TEST_F(OsWinTest, AMissingFunctionFails) {
    // Only the enabling function is withheld, so SetAero fails and logs while IsAeroOn still
    // succeeds; each function is looked up on its own.
    ASSERT_TRUE(
        m_machine.Get().SetSetting("withheld_functions", L"dwmapi.dll!DwmEnableComposition"));
    EXPECT_EQ(COsWin::SetAero(1), platform::E_FAIL);
    EXPECT_THAT(Log(), HasSubstr("Failed to get function in dwmapi.dll\r\n"));
    int bEnabled = -1;
    EXPECT_EQ(COsWin::IsAeroOn(&bEnabled), platform::S_OK);
}

class OsWinXpTest : public OsWinTest {
  protected:
    OsWinXpTest() : OsWinTest(platform::WindowsVersion::Xp) {}
};

// On XP both calls fail with E_FAIL even though no module is withheld.
TEST_F(OsWinXpTest, XpHasNoDesktopComposition) {
    EXPECT_EQ(COsWin::SetAero(0), platform::E_FAIL);
    EXPECT_EQ(COsWin::LoadDwmLibrary(), platform::E_FAIL);
}

TEST_F(OsWinTest, WritesAndReadsOneRegistryValue) {
    // Creates the key first, because WriteRegValue only opens an existing key, as the failure test
    // below shows with a missing one.
    WriteString(platform::HKEY_LOCAL_MACHINE, L"Software\\Tavrin\\Pavra", L"Other", L"x");
    platform::DWORD dwType = platform::REG_DWORD;
    platform::DWORD dwValue = 0x1234;
    platform::DWORD cbValue = sizeof(dwValue);
    // Writes a DWORD named Flag from the buffer and size passed by pointer; a return of 0 means
    // success.
    EXPECT_EQ(COsWin::WriteRegValue(platform::HKEY_LOCAL_MACHINE, L"Software\\Tavrin\\Pavra",
                                    L"Flag", 99, &dwType, &dwValue, &cbValue),
              0);

    platform::DWORD dwReadType = 0;
    platform::DWORD dwRead = 0;
    platform::DWORD cbRead = sizeof(dwRead);
    // Reading back fills in both the type and the four bytes, with the buffer passed as bytes.
    EXPECT_EQ(
        COsWin::ReadRegValue(platform::HKEY_LOCAL_MACHINE, L"Software\\Tavrin\\Pavra", L"Flag",
                             &dwReadType, reinterpret_cast<unsigned char*>(&dwRead), &cbRead),
        0);
    EXPECT_EQ(dwReadType, platform::REG_DWORD);
    EXPECT_EQ(dwRead, 0x1234u);
}

TEST_F(OsWinTest, RegistryFailuresAreLoggedAndAnswered) {
    platform::DWORD dwType = platform::REG_DWORD;
    platform::DWORD dwValue = 1;
    platform::DWORD cbValue = sizeof(dwValue);
    // Opening a missing key for writing or for reading, and querying a missing value under an
    // existing key, each return the registry error itself rather than E_FAIL and each log their
    // own line.
    EXPECT_EQ(COsWin::WriteRegValue(platform::HKEY_LOCAL_MACHINE, L"Software\\Nope", L"Flag", 0,
                                    &dwType, &dwValue, &cbValue),
              static_cast<platform::LONG>(platform::ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(COsWin::ReadRegValue(platform::HKEY_LOCAL_MACHINE, L"Software\\Nope", L"Flag",
                                   &dwType, reinterpret_cast<unsigned char*>(&dwValue), &cbValue),
              static_cast<platform::LONG>(platform::ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(COsWin::ReadRegValue(platform::HKEY_LOCAL_MACHINE, L"Software", L"NoValue", &dwType,
                                   reinterpret_cast<unsigned char*>(&dwValue), &cbValue),
              static_cast<platform::LONG>(platform::ERROR_FILE_NOT_FOUND));
    const std::string sLog = Log();
    EXPECT_THAT(sLog, HasSubstr("failed to open Software\\Nope to write.\r\n"));
    EXPECT_THAT(sLog, HasSubstr("failed to open Software\\Nope to read.\r\n"));
    EXPECT_THAT(sLog, HasSubstr("failed to query value NoValue\r\n"));
}

TEST_F(OsWinTest, NullArgumentsFailWithoutTouchingTheRegistry) {
    platform::DWORD dwType = platform::REG_DWORD;
    platform::DWORD dwValue = 1;
    platform::DWORD cbValue = sizeof(dwValue);
    // A null key, null output pointers, a null data buffer or a null value name each return
    // E_FAIL.
    EXPECT_EQ(COsWin::ReadRegValue(nullptr, L"Software", L"V", &dwType, nullptr, nullptr),
              platform::E_FAIL);
    EXPECT_EQ(COsWin::ReadRegValue(platform::HKEY_LOCAL_MACHINE, L"Software", L"V", nullptr,
                                   nullptr, nullptr),
              platform::E_FAIL);
    EXPECT_EQ(COsWin::WriteRegValue(platform::HKEY_LOCAL_MACHINE, L"Software", L"V", 0, &dwType,
                                    nullptr, &cbValue),
              platform::E_FAIL);
    EXPECT_EQ(COsWin::WriteRegValue(platform::HKEY_LOCAL_MACHINE, L"Software", nullptr, 0, &dwType,
                                    &dwValue, &cbValue),
              platform::E_FAIL);
    // SetLinkPowerMgr(1) returns 0 here, and none of these calls writes to the log.
    EXPECT_EQ(COsWin::SetLinkPowerMgr(1), 0);
    EXPECT_EQ(Log(), "");
}

}  // namespace
