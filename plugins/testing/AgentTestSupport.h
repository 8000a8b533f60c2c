// What the agent tests share: a fresh machine with a fresh installation, this process acting as
// the service account (as the service host that loads the library does), an administrator and a
// limited account to act as, the library log and the network adapters' driver keys.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_test_util.h"
#include "installed_machine.h"
#include "platform/accounts.h"
#include "platform/cfgmgr.h"
#include "platform/device_tree.h"
#include "platform/identity.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "test_accounts.h"

// The two accounts SetUp creates: kAdmin as an administrator, kPupil as a limited account.
inline constexpr wchar_t kAdmin[] = L"teacher";
inline constexpr wchar_t kPupil[] = L"pupil";
inline constexpr wchar_t kWiredId[] =
    L"PCI\\VEN_10EC&DEV_8136&SUBSYS_30B6103C&REV_02\\4&1C3B5E0&0&00E1";
inline constexpr wchar_t kWirelessId[] =
    L"PCI\\VEN_168C&DEV_001C&SUBSYS_3067103C&REV_01\\4&33D4C5A&0&00E2";
// Ends in a backslash so that DriverValue and SetDriverValue can append a driver subkey name such
// as "0001" directly.
inline constexpr wchar_t kNetClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";
// The installed configuration file that SetConfig edits through the profile-string API.
inline constexpr wchar_t kCfgFile[] = L"C:\\Program Files\\Tavrin\\Pavlib\\PavlibCfg.ini";

class AgentMachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Everything else runs as the service account; if switching fails, the fatal assertion
        // ends SetUp and gtest skips the test body.
        ASSERT_TRUE(platform::RunAsServiceAccount());
        // The log folder must exist beforehand: PluginTrace writes nothing when it cannot open its
        // file.
        std::filesystem::create_directories(m_machine.Drive("temp1234567890"));
        platform::testing::AddTestAccount(kAdmin, platform::AccountKind::Administrator,
                                          std::nullopt, false);
        platform::testing::AddTestAccount(kPupil, platform::AccountKind::Limited, std::nullopt,
                                          false);
    }
    void TearDown() override { EXPECT_TRUE(platform::RunAsServiceAccount()); }

    // Reads the whole library log; ClearLog removes it so that a later Log holds only lines
    // written after that call.
    std::string Log() const {
        return platform::testing::ReadBytes(m_machine.Drive("temp1234567890/pavlib.log"));
    }
    void ClearLog() const { std::filesystem::remove(m_machine.Drive("temp1234567890/pavlib.log")); }

    static void SwitchTo(const wchar_t* preset) {
        std::string why;
        // An ASSERT inside this static helper returns from the helper only; the calling test
        // continues unless it checks for fatal failures.
        ASSERT_TRUE(platform::notebook::SwitchDevicePreset(preset, &why)) << why;
    }

    // A value of the network adapter driver key "0000", "0001", ...; "<missing>" when not there.
    static std::wstring DriverValue(const wchar_t* driver, const wchar_t* name) {
        std::wstring key = std::wstring(kNetClassKey) + driver;
        platform::HKEY handle = nullptr;
        if (platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, key.c_str(), 0,
                                    platform::KEY_READ, &handle) != platform::ERROR_SUCCESS)
            return L"<no key>";
        wchar_t text[260] = {};
        // Passed as the size in bytes that RegQueryValueExW takes and updates to the bytes it
        // read.
        platform::DWORD size = platform::WideBytes(text);
        platform::LSTATUS status = platform::RegQueryValueExW(
            handle, name, nullptr, nullptr, reinterpret_cast<platform::BYTE*>(text), &size);
        platform::RegCloseKey(handle);
        return status == platform::ERROR_SUCCESS ? std::wstring(text) : L"<missing>";
    }

    static void SetDriverValue(const wchar_t* driver, const wchar_t* name,
                               const std::wstring& text) {
        std::wstring key = std::wstring(kNetClassKey) + driver;
        platform::HKEY handle = nullptr;
        ASSERT_EQ(platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, key.c_str(), 0,
                                          platform::KEY_SET_VALUE, &handle),
                  platform::ERROR_SUCCESS);
        EXPECT_EQ(platform::RegSetValueExW(handle, name, 0, platform::REG_SZ,
                                           reinterpret_cast<const platform::BYTE*>(text.c_str()),
                                           platform::WideBytes(text.size() + 1)),
                  platform::ERROR_SUCCESS);
        platform::RegCloseKey(handle);
    }

    // Writes (or, with null, deletes) a key of "PavlibCfg.ini".
    static void SetConfig(const wchar_t* section, const wchar_t* key, const wchar_t* value) {
        ASSERT_TRUE(platform::WritePrivateProfileStringW(section, key, value, kCfgFile));
    }

    // A member of the fixture, so each test gets its own machine, built before SetUp runs and
    // destroyed after TearDown.
    pavlib_install::testing::InstalledMachine m_machine;
};
