// Switching the tray application's start at logon: the Run value, AutoRunFlag and [PavraCfg]
// AutoRun, which follow only a Run change that succeeded.

#include <gtest/gtest.h>

#include <string>

#include "ListTestSupport.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(AutoRunTest, unit);

namespace {

using platform::WindowsVersion;

// The Run key under HKEY_LOCAL_MACHINE, whose Pavra value the tests read and write. The Pavra key
// holds AutoRunFlag.
const wchar_t s_szRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t s_szPavraKey[] = L"SOFTWARE\\Tavrin\\Pavra";

// 40 characters.
const wchar_t s_szPath[] = L"C:\\Program Files\\Tavrin\\Pavra\\Pavra1.exe";
// This is 41 wide characters with the terminator, which makes 82 bytes, the size the cases pass as
// dwPathBytes.
static_assert(sizeof(s_szPath) / sizeof(s_szPath[0]) == 41);

class AutoRunTest : public SchemeListTest {
  protected:
    // Writes a REG_SZ whose size includes its terminator.
    static void SetRunValue(const wchar_t* szName, const wchar_t* szValue) {
        platform::HKEY hKey = nullptr;
        ASSERT_EQ(platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, s_szRunKey, 0,
                                          platform::KEY_ALL_ACCESS, &hKey),
                  platform::ERROR_SUCCESS);
        platform::RegSetValueExW(hKey, szName, 0, platform::REG_SZ,
                                 reinterpret_cast<const platform::BYTE*>(szValue),
                                 platform::WideBytes(wcslen(szValue) + 1));
        platform::RegCloseKey(hKey);
    }
    // AutoRunFlag as a number, or -1 when it is missing.
    static long long AutoRunFlag() {
        platform::HKEY hKey = nullptr;
        if (platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, s_szPavraKey, 0,
                                    platform::KEY_READ, &hKey) != platform::ERROR_SUCCESS)
            return -1;
        platform::DWORD dwValue = 0;
        platform::DWORD dwBytes = sizeof(dwValue);
        platform::DWORD dwType = 0;
        platform::LSTATUS lResult =
            platform::RegQueryValueExW(hKey, L"AutoRunFlag", nullptr, &dwType,
                                       reinterpret_cast<platform::BYTE*>(&dwValue), &dwBytes);
        platform::RegCloseKey(hKey);
        // A value of another type also counts as missing.
        if (lResult != platform::ERROR_SUCCESS || dwType != platform::REG_DWORD)
            return -1;
        return dwValue;
    }
    // No Run value, no AutoRunFlag, the installed AutoRun.
    static void Reset() {
        platform::HKEY hKey = nullptr;
        ASSERT_EQ(platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, s_szRunKey, 0,
                                          platform::KEY_ALL_ACCESS, &hKey),
                  platform::ERROR_SUCCESS);
        // The result of the delete is ignored, so Reset also works when there is nothing to
        // delete.
        platform::RegDeleteValueW(hKey, L"Pavra");
        platform::RegCloseKey(hKey);
        ASSERT_EQ(platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, s_szPavraKey, 0,
                                          platform::KEY_ALL_ACCESS, &hKey),
                  platform::ERROR_SUCCESS);
        platform::RegDeleteValueW(hKey, L"AutoRunFlag");
        platform::RegCloseKey(hKey);
        WriteIni(MainConfig(), L"PavraCfg", L"AutoRun", L"1");
    }
    static std::wstring AutoRun() { return ReadIni(MainConfig(), L"PavraCfg", L"AutoRun"); }
};

struct AutoRunCase {
    const char* szWhat;
    int nFlag;
    const wchar_t* szPath;
    platform::DWORD dwPathBytes;
    const wchar_t* szRunBefore;  // the Pavra value before, or null
    int nResult;
    const wchar_t* szRunAfter;      // the Pavra value afterwards ("<none>": missing)
    platform::DWORD dwRunBytes;     // its size, when there is one
    long long nFlagAfter;           // AutoRunFlag afterwards (-1: missing)
    const wchar_t* szAutoRunAfter;  // [PavraCfg] AutoRun afterwards
};

TEST_P(AutoRunTest, TheRunValueDecidesAndTheFlagsFollowIt) {
    // Switching on writes the path and sets both flags to 1. Switching off deletes the Run value
    // and sets both to 0, but with no value to delete the answer is 0 and neither flag changes.
    // Flag 2 leaves the Run value alone and records 2; C:\old\Pavra.exe is 16 characters plus a
    // terminator, 34 bytes. The stored size follows the text, 82 bytes, even when 520 is passed.
    // 20 bytes stores only the first 10 characters, C:\Program. Without a path nothing changes and
    // the answer is 0.
    const AutoRunCase cases[] = {
        {"on", 1, s_szPath, 82, nullptr, 1, s_szPath, 82, 1, L"1"},
        {"off without a value", 0, s_szPath, 82, nullptr, 0, L"<none>", 0, -1, L"1"},
        {"off", 0, s_szPath, 82, L"C:\\old\\Pavra.exe", 1, L"<none>", 0, 0, L"0"},
        {"another flag", 2, s_szPath, 82, L"C:\\old\\Pavra.exe", 1, L"C:\\old\\Pavra.exe", 34, 2,
         L"2"},
        {"a size beyond the text", 1, s_szPath, 520, nullptr, 1, s_szPath, 82, 1, L"1"},
        {"a size short of the text", 1, s_szPath, 20, nullptr, 1, L"C:\\Program", 20, 1, L"1"},
        {"no path", 1, nullptr, 82, nullptr, 0, L"<none>", 0, -1, L"1"},
    };
    for (const AutoRunCase& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Reset();
        if (c.szRunBefore != nullptr)
            SetRunValue(L"Pavra", c.szRunBefore);

        CTestSchemeEx engine;
        EXPECT_EQ(engine.SetAutoRunPavra(c.nFlag, c.szPath, c.dwPathBytes), c.nResult);
        platform::DWORD dwBytes = 0;
        platform::DWORD dwType = 0;
        EXPECT_EQ(
            RegistryText(platform::HKEY_LOCAL_MACHINE, s_szRunKey, L"Pavra", &dwBytes, &dwType),
            c.szRunAfter);
        // Size and type are checked only for cases that expect a Run value.
        if (c.dwRunBytes != 0) {
            EXPECT_EQ(dwBytes, c.dwRunBytes);
            EXPECT_EQ(dwType, platform::REG_SZ);
        }
        EXPECT_EQ(AutoRunFlag(), c.nFlagAfter);
        EXPECT_EQ(AutoRun(), c.szAutoRunAfter);
    }
    // This line comes from the off without a value case, where deleting the missing value fails
    // with code 2.
    EXPECT_TRUE(Logged("WriteAutoRunSettings: flag = 0 delete Key failed at 2")) << Log();
}

TEST_P(AutoRunTest, SwitchingOffRemovesTheOlderValueNameToo) {
    // Pavra.exe is an older value name. Switching off through WriteAutoRunSettings deletes it
    // together with Pavra and answers 1.
    SetRunValue(L"Pavra.exe", L"C:\\older\\Pavra.exe");
    SetRunValue(L"Pavra", s_szPath);
    CTestSchemeEx engine;
    EXPECT_EQ(engine.WriteAutoRunSettings(0, nullptr, 0), 1);
    EXPECT_EQ(RegistryText(platform::HKEY_LOCAL_MACHINE, s_szRunKey, L"Pavra.exe"), L"<none>");
    EXPECT_EQ(RegistryText(platform::HKEY_LOCAL_MACHINE, s_szRunKey, L"Pavra"), L"<none>");
}

TEST_P(AutoRunTest, WithoutTheKeyOfTheFlagTheRunValueIsChangedAndTheAnswerIsZero) {
    // With the key that holds AutoRunFlag removed, the Run value is still written. The answer is
    // 0, and the failed open is logged.
    ASSERT_EQ(platform::RegDeleteKeyW(platform::HKEY_LOCAL_MACHINE, s_szPavraKey),
              platform::ERROR_SUCCESS);
    CTestSchemeEx engine;
    EXPECT_EQ(engine.SetAutoRunPavra(1, s_szPath, 82), 0);
    EXPECT_EQ(RegistryText(platform::HKEY_LOCAL_MACHINE, s_szRunKey, L"Pavra"), s_szPath);
    EXPECT_EQ(AutoRun(), L"1");
    EXPECT_TRUE(Logged("SetAutoRunPavra: Open Key SOFTWARE\\Tavrin\\Pavra failed at 2!")) << Log();
}

INSTANTIATE_TEST_SUITE_P(BothVersions, AutoRunTest, platform::testing::XpAndVista(),
                         VersionParamName);

}  // namespace
