// Configuration access through the plugin library's classes, the device and scheme checks, and
// the user's SID.

#include <gmock/gmock.h>

#include "TrayTestSupport.h"
#include "test_labels.h"
#include "windows_versions.h"

// Each table row names the kind, file, section and key passed to GetCfgInt and the value expected
// back. Kind 0 reads the installed file and kind 1 the user's profile. Any other kind, such as 2
// or -1, gives -1, the same as a file that cannot be opened. A missing key in a file that does
// open gives 0, not -1.
PAVREL_SUITE_LABELS(ConfigTest, unit);
PAVREL_SUITE_LABELS(OsVersionTest, unit);

namespace {

using pavra_test::MachineWith;
using pavra_test::TrayTest;
using ::testing::HasSubstr;

class ConfigTest : public TrayTest {};

TEST_F(ConfigTest, ReadsIntegersByKind) {
    struct {
        int nKind;
        const wchar_t* szFile;
        const wchar_t* szSection;
        const wchar_t* szKey;
        int nExpected;
    } cases[] = {
        {0, L"PavlibCfg.ini", L"PavraCfg", L"MaxSchemeNum", 15},
        {0, L"PavlibCfg.ini", L"PavraCfg", L"NoSuchKey", 0},
        {0, L"NoSuchFile.ini", L"PavraCfg", L"MaxSchemeNum", -1},
        {0, L"", L"PavraCfg", L"MaxSchemeNum", -1},
        {1, L"PavrelProfile.ini", L"Scheme1", L"IconNum", 0},
        {2, L"PavlibCfg.ini", L"PavraCfg", L"MaxSchemeNum", -1},
        {-1, L"PavlibCfg.ini", L"PavraCfg", L"MaxSchemeNum", -1},
    };
    // The file name is streamed into each failure message so a failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(GetCfgInt(c.nKind, c.szFile, c.szSection, c.szKey), c.nExpected) << c.szFile;
    // The expected text is the message followed by two line breaks. It comes from the rows whose
    // file cannot be opened.
    EXPECT_THAT(ReadLog(), HasSubstr("Init cfg file wrong \r\n\r\n"));
}

// ReadCfgString returns 1 whenever the file opens, even for a missing key, and then clears the
// output. Only an unopenable file returns 0, and in that case the caller's text is left as it was.
TEST_F(ConfigTest, ReadsTextsOfAtMost254Characters) {
    std::wstring sText = L"unchanged";
    EXPECT_EQ(ReadCfgString(L"PavlibCfg.ini", L"PavraCfg", L"PavraResource", sText), 1);
    EXPECT_EQ(sText, L"PavraResource.dll");
    EXPECT_EQ(ReadCfgString(L"PavlibCfg.ini", L"PavraCfg", L"NoSuchKey", sText), 1);
    EXPECT_EQ(sText, L"");

    // A 300-character value comes back cut to its first 254 characters: 300 'v's in, 254 'v's out.
    std::wstring sLong(300, L'v');
    SetInstalledValue(L"PavlibCfg.ini", L"PavraCfg", L"Long", sLong.c_str());
    EXPECT_EQ(ReadCfgString(L"PavlibCfg.ini", L"PavraCfg", L"Long", sText), 1);
    EXPECT_EQ(sText, std::wstring(254, L'v'));

    sText = L"unchanged";
    EXPECT_EQ(ReadCfgString(L"NoSuchFile.ini", L"PavraCfg", L"PavraResource", sText), 0);
    EXPECT_EQ(sText, L"unchanged");
    EXPECT_THAT(ReadLog(), HasSubstr("Init cfg file wrong \r\n"));
}

// PutProfileInt returns 1 when the write succeeds. GetCfgInt with kind 1, GetSchemeIconNum(7) and
// IsSchemeShown(7) all read the Scheme7 section that was just written.
TEST_F(ConfigTest, WritesIntegersIntoTheUsersFolder) {
    EXPECT_EQ(PutProfileInt(L"PavrelProfile.ini", L"Scheme7", L"IconNum", 3), 1);
    EXPECT_EQ(PutProfileInt(L"PavrelProfile.ini", L"Scheme7", L"IfShow", 1), 1);
    EXPECT_EQ(GetCfgInt(1, L"PavrelProfile.ini", L"Scheme7", L"IconNum"), 3);
    EXPECT_EQ(GetSchemeIconNum(7), 3);
    EXPECT_EQ(IsSchemeShown(7), 1);
    // Of the values tried, IfShow 1 counts as shown and IfShow 2 does not.
    EXPECT_EQ(PutProfileInt(L"PavrelProfile.ini", L"Scheme7", L"IfShow", 2), 1);
    EXPECT_EQ(IsSchemeShown(7), 0);
    // Scheme8 was never written, so both getters give 0.
    EXPECT_EQ(IsSchemeShown(8), 0);
    EXPECT_EQ(GetSchemeIconNum(8), 0);
}

// An empty profile name fails both ways: the write returns 0 and the kind-1 read returns -1. The
// failure is logged.
TEST_F(ConfigTest, AProfileWithoutANameDoesNotOpen) {
    EXPECT_EQ(PutProfileInt(L"", L"Scheme1", L"IfShow", 0), 0);
    EXPECT_EQ(GetCfgInt(1, L"", L"Scheme1", L"IfShow"), -1);
    EXPECT_THAT(ReadLog(), HasSubstr("Init Profile file wrong \r\n"));
}

TEST_F(ConfigTest, SupportStatusZeroAloneMakesADeviceUnsupported) {
    SetInstalledValue(L"PowerSetting.ini", L"Wifi", L"SupportStatus", L"0");
    SetInstalledValue(L"PowerSetting.ini", L"3G", L"SupportStatus", nullptr);
    EXPECT_EQ(IsDeviceSupported(L"Wifi"), 0);
    // A key set with nullptr is absent, so this checks that an absent key counts as unsupported,
    // just like "0".
    EXPECT_EQ(IsDeviceSupported(L"3G"), 0);  // a missing key reads 0
    EXPECT_EQ(IsDeviceSupported(L"LANStatus"), 1);
    // Without the power-setting file every device counts as supported.
    SetInstalledValue(L"PavlibCfg.ini", L"PavlibCfg", L"PowerSetting", L"Missing.ini");
    // Once the PowerSetting entry points at a file that does not exist, Wifi reads as supported
    // again, even though its "0" is still set.
    EXPECT_EQ(IsDeviceSupported(L"Wifi"), 1);
}

// A bare name and a domain-qualified name in different case both resolve to the fixture's
// m_sUserSid. The log records each lookup and the resulting SID.
TEST_F(ConfigTest, GetsTheSidOfALocalAccount) {
    std::wstring sSid;
    EXPECT_EQ(GetUserSidString(L"anna", sSid), 1);
    EXPECT_EQ(sSid, m_sUserSid);
    sSid.clear();
    EXPECT_EQ(GetUserSidString(L"PAVREL-NB\\ANNA", sSid), 1);
    EXPECT_EQ(sSid, m_sUserSid);
    std::string sLog = ReadLog();
    EXPECT_THAT(sLog, HasSubstr("Get SID for anna.\r\n"));
    EXPECT_THAT(sLog, HasSubstr("Get user SID for anna is " + platform::WideToAnsi(m_sUserSid)));

    // An unknown or empty name returns 0 and leaves the output string untouched. The log carries
    // the failing account lookup's error number.
    sSid = L"unchanged";
    EXPECT_EQ(GetUserSidString(L"nobody", sSid), 0);
    EXPECT_EQ(GetUserSidString(L"", sSid), 0);
    EXPECT_EQ(sSid, L"unchanged");
    EXPECT_THAT(ReadLog(), HasSubstr("Get SID failed 1332 in LookupAcountName \r\n"));
}

// The device's Windows-version range against the running system.
class OsVersionTest : public TrayTest,
                      public ::testing::WithParamInterface<platform::WindowsVersion> {
  protected:
    // Each test parameter builds the fixture on a machine reporting that Windows version.
    OsVersionTest() : TrayTest(MachineWith(GetParam())) {}
    bool IsXp() const { return GetParam() == platform::WindowsVersion::Xp; }
    // Passing nullptr for a bound leaves that key absent, which the minimum-only test relies on.
    void SetRange(const wchar_t* szMin, const wchar_t* szMax) {
        SetInstalledValue(L"PowerSetting.ini", L"Wifi", L"OSVerMin", szMin);
        SetInstalledValue(L"PowerSetting.ini", L"Wifi", L"OSVerMax", szMax);
    }
};

TEST_P(OsVersionTest, ARangeOf51AllowsOnlyXp) {
    SetRange(L"51", L"51");
    EXPECT_EQ(IsOSVersionAllowed(L"Wifi"), IsXp() ? 1 : 0);
    EXPECT_THAT(ReadLog(),
                HasSubstr(IsXp() ? "OS Version allowed.\r\n" : "OS Version rejected.\r\n"));
    SetRange(L"51", L"60");
    EXPECT_EQ(IsOSVersionAllowed(L"Wifi"), 1);
}

// When both bounds are 0, every system passes and nothing is logged, not even the allowed line.
TEST_P(OsVersionTest, ZeroBoundsAllowEverySystemSilently) {
    SetRange(L"0", L"0");
    EXPECT_EQ(IsOSVersionAllowed(L"Wifi"), 1);
    EXPECT_EQ(ReadLog(), "");
}

// A missing maximum rejects the system. A missing power-setting file also rejects, which is the
// opposite of IsDeviceSupported, where a missing file means supported.
TEST_P(OsVersionTest, AMinimumAloneOrAMissingFileRejects) {
    SetRange(L"51", nullptr);
    EXPECT_EQ(IsOSVersionAllowed(L"Wifi"), 0);
    SetInstalledValue(L"PavlibCfg.ini", L"PavlibCfg", L"PowerSetting", L"Missing.ini");
    EXPECT_EQ(IsOSVersionAllowed(L"CpuSpeed"), 0);
}

// Every OsVersionTest test runs once per listed version, and the lambda names each instance Xp or
// Vista.
INSTANTIATE_TEST_SUITE_P(Systems, OsVersionTest,
                         ::testing::Values(platform::WindowsVersion::Xp,
                                           platform::WindowsVersion::Vista),
                         [](const auto& test) {
                             return test.param == platform::WindowsVersion::Xp ? "Xp" : "Vista";
                         });

}  // namespace
