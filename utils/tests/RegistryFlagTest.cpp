// The tray application's registry flags and the automatic start's look-up of its own program.

#include <gmock/gmock.h>

#include "TrayTestSupport.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(RegistryFlagTest, unit);

namespace {

using pavra_test::kUser;
using pavra_test::TrayTest;
using ::testing::HasSubstr;

// The subkey that ReadValue and WriteValue open under either root.
const wchar_t s_szPavraKey[] = L"Software\\Tavrin\\Pavra";

struct RegValue {
    // -1 marks a read that never ran. A failed open leaves dwType and dwValue at 0 and lResult at
    // the open's error code.
    platform::LSTATUS lResult = -1;
    platform::DWORD dwType = 0;
    platform::DWORD dwValue = 0;
};

RegValue ReadValue(platform::HKEY hRoot, const wchar_t* szName) {
    RegValue value;
    platform::HKEY hKey = nullptr;
    value.lResult =
        platform::RegOpenKeyExW(hRoot, s_szPavraKey, 0, platform::KEY_QUERY_VALUE, &hKey);
    if (value.lResult != platform::ERROR_SUCCESS)
        return value;
    // Only a 4-byte DWORD fits the buffer, so a longer value fails the query.
    platform::DWORD cbValue = sizeof(value.dwValue);
    value.lResult =
        platform::RegQueryValueExW(hKey, szName, nullptr, &value.dwType,
                                   reinterpret_cast<platform::LPBYTE>(&value.dwValue), &cbValue);
    platform::RegCloseKey(hKey);
    return value;
}

void WriteValue(platform::HKEY hRoot, const wchar_t* szName, platform::DWORD dwType,
                const void* pData, platform::DWORD cbData) {
    platform::HKEY hKey = nullptr;
    // The key is created if it is missing. Each step asserts, so a failed write stops the test at
    // once.
    ASSERT_EQ(platform::RegCreateKeyExW(hRoot, s_szPavraKey, 0, nullptr, 0,
                                        platform::KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
              platform::ERROR_SUCCESS);
    ASSERT_EQ(platform::RegSetValueExW(hKey, szName, 0, dwType,
                                       static_cast<const platform::BYTE*>(pData), cbData),
              platform::ERROR_SUCCESS);
    platform::RegCloseKey(hKey);
}

class RegistryFlagTest : public TrayTest {
  protected:
    // Logs the user off while this process keeps running as the user: no HKEY_CURRENT_USER.
    void LoseUserHive() {
        AsService(
            [] { ASSERT_EQ(platform::machine_admin::Logoff(kUser), platform::ERROR_SUCCESS); });
    }
};

struct UserFlag {
    const wchar_t* szName;
    int (*pfnGet)();
};

// Both user flags behave the same way, so the tests loop over this table with each flag's getter.
const UserFlag s_UserFlags[] = {{L"DevShowFlag", GetDevShowFlag},
                                {L"ShowUseTimeFlag", GetShowUseTimeFlag}};

TEST_F(RegistryFlagTest, AMissingUserFlagReadsOneAndIsWrittenBack) {
    for (const UserFlag& flag : s_UserFlags) {
        // A missing flag reads 1 and is stored back as a REG_DWORD of 1.
        EXPECT_EQ(flag.pfnGet(), 1) << flag.szName;
        RegValue value = ReadValue(platform::HKEY_CURRENT_USER, flag.szName);
        EXPECT_EQ(value.lResult, platform::ERROR_SUCCESS) << flag.szName;
        EXPECT_EQ(value.dwType, platform::REG_DWORD) << flag.szName;
        EXPECT_EQ(value.dwValue, 1u) << flag.szName;
    }
}

TEST_F(RegistryFlagTest, AUserFlagOfAnotherTypeIsRewrittenAsOne) {
    for (const UserFlag& flag : s_UserFlags) {
        // Registry text is wchar_t in memory; its byte count is two per character, as on Windows.
        const wchar_t szText[] = L"0";
        WriteValue(platform::HKEY_CURRENT_USER, flag.szName, platform::REG_SZ, szText, 2 * 2);
        // A text value is not read as a number: the "0" still yields 1 and is replaced by a
        // REG_DWORD.
        EXPECT_EQ(flag.pfnGet(), 1) << flag.szName;
        RegValue value = ReadValue(platform::HKEY_CURRENT_USER, flag.szName);
        EXPECT_EQ(value.dwType, platform::REG_DWORD) << flag.szName;
        EXPECT_EQ(value.dwValue, 1u) << flag.szName;
    }
}

TEST_F(RegistryFlagTest, WritesTheUserFlags) {
    EXPECT_EQ(SetDevShowFlag(0), 1);
    EXPECT_EQ(GetDevShowFlag(), 0);
    EXPECT_EQ(SetDevShowFlag(1), 1);
    EXPECT_EQ(GetDevShowFlag(), 1);
    EXPECT_EQ(ClearShowUseTimeFlag(), 1);
    EXPECT_EQ(GetShowUseTimeFlag(), 0);
    // SetStartFlag sets g_bAppStarted and also stores PavraStartFlag as a REG_DWORD of 1.
    SetStartFlag();
    EXPECT_EQ(g_bAppStarted, 1);
    RegValue value = ReadValue(platform::HKEY_CURRENT_USER, L"PavraStartFlag");
    EXPECT_EQ(value.dwType, platform::REG_DWORD);
    EXPECT_EQ(value.dwValue, 1u);
}

TEST_F(RegistryFlagTest, WithoutTheUsersHiveTheFlagsFail) {
    LoseUserHive();
    // Setting 1 first means the 0 after SetStartFlag shows that the failure clears it.
    g_bAppStarted = 1;
    SetStartFlag();
    EXPECT_EQ(g_bAppStarted, 0);
    EXPECT_EQ(GetDevShowFlag(), 0);
    EXPECT_EQ(SetDevShowFlag(1), 0);
    EXPECT_EQ(GetShowUseTimeFlag(), 0);
    EXPECT_EQ(ClearShowUseTimeFlag(), 0);
    // Each failure logs the function's name, and SetStartFlag's line also carries error 2.
    std::string sLog = ReadLog();
    EXPECT_THAT(
        sLog,
        HasSubstr("Create Path Software\\Tavrin\\Pavra failed in SetStartFlag! Lasterror=2\r\n"));
    EXPECT_THAT(sLog, HasSubstr("Create Path Software\\Tavrin\\Pavra failed in GetDevShowFlag!"));
    EXPECT_THAT(sLog, HasSubstr("Create Path Software\\Tavrin\\Pavra failed in SetDevShowFlag!"));
}

TEST_F(RegistryFlagTest, AUserReadsTheAutoStartFlagFromTheConfiguration) {
    // A limited account may not write under the local machine, so the key does not open.
    EXPECT_EQ(GetAutoRunFlag(), 1);
    EXPECT_THAT(
        ReadLog(),
        HasSubstr("Create Path Software\\Tavrin\\Pavra failed in GetAutoRunFlag! Lasterror=5"));
    // Because the key does not open, the flag comes from AutoRun in the configuration file.
    SetInstalledValue(L"PavlibCfg.ini", L"PavraCfg", L"AutoRun", L"0");
    EXPECT_EQ(GetAutoRunFlag(), 0);
    // A null value removes AutoRun from the file, and the flag then reads 0.
    SetInstalledValue(L"PavlibCfg.ini", L"PavraCfg", L"AutoRun", nullptr);
    EXPECT_EQ(GetAutoRunFlag(), 0);  // the key is missing
}

TEST_F(RegistryFlagTest, AnAdministratorsAutoStartFlagIsWrittenBackWhenMissing) {
    AsService([&] {
        // As an administrator, a missing value makes the query fail with error 2; the flag then
        // reads 1 and is written back as a DWORD.
        EXPECT_EQ(GetAutoRunFlag(), 1);
        RegValue value = ReadValue(platform::HKEY_LOCAL_MACHINE, L"AutoRunFlag");
        EXPECT_EQ(value.dwType, platform::REG_DWORD);
        EXPECT_EQ(value.dwValue, 1u);
        EXPECT_THAT(ReadLog(),
                    HasSubstr("Query value AutoRunFlag failed in GetAutoRunFlag! Lasterror=2\r\n"));
        platform::DWORD dwOff = 0;
        // Once 0 is stored as a DWORD, the flag reads 0 from the registry.
        WriteValue(platform::HKEY_LOCAL_MACHINE, L"AutoRunFlag", platform::REG_DWORD, &dwOff, 4);
        EXPECT_EQ(GetAutoRunFlag(), 0);
    });
}

TEST_F(RegistryFlagTest, FindsItsOwnProgram) {
    wchar_t szPath[platform::MAX_PATH] = {};
    // Returns 1 and fills the buffer with the full path.
    ASSERT_EQ(GetPavraModulePath(szPath, platform::MAX_PATH), 1);
    EXPECT_STREQ(szPath, L"C:\\Program Files\\Tavrin\\Pavra\\Pavra.exe");
    wchar_t szShort[10] = {};
    // A 10-character buffer cannot hold the path, so the call returns 0.
    EXPECT_EQ(GetPavraModulePath(szShort, 10), 0);
}

TEST_F(RegistryFlagTest, TheAutomaticStartTakesOnlyZeroOrOne) {
    g_bMirelInit = 1;  // would send, were the flag sound
    // Values other than 0 and 1 return 0 before anything is logged under SetAutoRunFlag.
    EXPECT_EQ(SetAutoRun(2), 0);
    EXPECT_EQ(SetAutoRun(-1), 0);
    EXPECT_THAT(ReadLog(), ::testing::Not(HasSubstr("SetAutoRunFlag")));
}

}  // namespace
