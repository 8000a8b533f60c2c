// What the tray application's tests share: a machine with a fresh installation on which this
// process runs as the logged-on user "anna" (the account of its Linux uid), the tray's logs, and
// a service host with the plugin library for the calls that cross the framework.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PavlibCfg.h"
#include "PavraDevices.h"
#include "PavraScheme.h"
#include "PavraUtils.h"
#include "file_test_util.h"
#include "host_process.h"
#include "installed_machine.h"
#include "mirel/plugin.h"
#include "mirel/pm.h"
#include "pavlib_install/installer.h"
#include "platform/accounts.h"
#include "platform/codepage.h"
#include "platform/identity.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "test_accounts.h"

namespace pavra_test {

inline constexpr wchar_t kUser[] = L"anna";

inline platform::MachineOptions MachineWith(platform::WindowsVersion os, unsigned codePage = 1252) {
    platform::MachineOptions options;
    options.os = os;
    options.codePage = codePage;
    return options;
}

// The programs a tray test's installation records: this program stands in for "Pavra.exe", so
// that the tray finds its own module; a test of the real program keeps the built one.
// A scheme record for AddPwrSchemeAll: named sName (its description too), copied from scheme
// nFrom, shown in the menu; a test changes the fields it is about.
inline PWRSCHEMEREC SchemeToAdd(const std::wstring& sName, int nFrom) {
    PWRSCHEMEREC rec;
    rec.id = nFrom;
    rec.name = sName;
    rec.desc = sName;
    rec.IfShow = 1;
    return rec;
}

inline pavlib_install::HostPrograms TrayPrograms(bool bBuiltTray) {
    pavlib_install::HostPrograms programs = pavlib_install::BuiltPrograms();
    if (!bBuiltTray)
        programs.tray = std::filesystem::read_symlink("/proc/self/exe");
    return programs;
}

class TrayTest : public ::testing::Test {
  protected:
    // bBuiltTray: the installation records the built tray program rather than this test.
    explicit TrayTest(const platform::MachineOptions& options = {}, bool bBuiltTray = false)
        : m_machine(options, TrayPrograms(bBuiltTray)) {}

    void SetUp() override {
        g_bMirelInit = 0;
        g_bAppStarted = 0;
        std::wcscpy(g_szCfgFile, L"PavlibCfg.ini");
        g_DeviceList.clear();
        ASSERT_TRUE(platform::RunAsServiceAccount());
        m_sUserSid =
            platform::testing::AddTestAccount(kUser, m_userKind, static_cast<unsigned>(::getuid()))
                .sid;
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(platform::RunAsAccount(kUser));
        std::filesystem::create_directories(LogFolder());
    }

    void TearDown() override {
        // A host that goes away later must not call this test's handler in the next test.
        Mirel_SetAbortHandler(nullptr);
        g_bMirelInit = 0;
        g_DeviceList.clear();
    }

    std::filesystem::path LogFolder() const { return m_machine.Drive("temp1234567890"); }

    // The tray's user is a pupil; a test of what only a teacher may do makes him an administrator
    // before SetUp.
    platform::AccountKind m_userKind = platform::AccountKind::Limited;
    // The bytes of a log file, empty when it does not exist.
    std::string ReadLog(const char* szName = "pavra.log") const {
        return platform::testing::ReadBytes(LogFolder() / szName);
    }
    void ClearLog() const { std::filesystem::remove(LogFolder() / "pavra.log"); }

    // Runs f as the service account (the installer's and the host's identity), then as the user.
    template <typename F>
    void AsService(F&& f) {
        ASSERT_TRUE(platform::RunAsServiceAccount());
        f();
        ASSERT_TRUE(platform::RunAsAccount(kUser));
    }

    // A key of an install-folder file ("PavlibCfg.ini", "PowerSetting.ini"); null deletes it.
    void SetInstalledValue(const wchar_t* szFile, const wchar_t* szSection, const wchar_t* szKey,
                           const wchar_t* szValue) {
        std::wstring sPath = std::wstring(pavlib_install::kInstallFolder) + szFile;
        AsService([&] {
            ASSERT_TRUE(
                platform::WritePrivateProfileStringW(szSection, szKey, szValue, sPath.c_str()));
        });
    }

    // A value of the user's own hive (HKEY_CURRENT_USER).
    static void SetUserString(const wchar_t* szKey, const wchar_t* szName, const wchar_t* szValue) {
        platform::HKEY hKey = nullptr;
        ASSERT_EQ(platform::RegCreateKeyExW(platform::HKEY_CURRENT_USER, szKey, 0, nullptr, 0,
                                            platform::KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
                  platform::ERROR_SUCCESS);
        ASSERT_EQ(platform::RegSetValueExW(hKey, szName, 0, platform::REG_SZ,
                                           reinterpret_cast<const platform::BYTE*>(szValue),
                                           platform::WideBytes(std::wcslen(szValue) + 1)),
                  platform::ERROR_SUCCESS);
        platform::RegCloseKey(hKey);
    }

    pavlib_install::testing::InstalledMachine m_machine;
    std::wstring m_sUserSid;
};

// With a service host that loads the plugin library.
class TrayHostTest : public TrayTest {
  protected:
    using TrayTest::TrayTest;

    void SetUp() override {
        TrayTest::SetUp();
        if (HasFatalFailure())
            return;
        StartHost();
    }

    void TearDown() override {
        Mirel_SetAbortHandler(nullptr);
        m_host.reset();
        TrayTest::TearDown();
    }

    void StartHost() {
        m_host = std::make_unique<mirel::testing::HostProcess>(
            std::vector<std::filesystem::path>{WATTPLUG_LIBRARY});
        ASSERT_TRUE(m_host->Started()) << m_host->Log();
    }

    // One value of a scheme, through the plugin as the tray's user (an administrator may).
    static void SetSchemeVariable(int nScheme, int bAC, const char* szName, int nValue) {
        PM_Variable_Data data = {};
        data.schemeID = nScheme;
        data.ifAC = bAC;
        std::strncpy(data.valName, szName, sizeof(data.valName) - 1);
        data.val = nValue;
        std::int32_t nResult = 0;
        ASSERT_EQ(Mirel_SendRequest("EDIT_SCHEME", &data, sizeof(data), &nResult, sizeof(nResult),
                                    nullptr, nullptr),
                  MIREL_OPERATION_SUCCESS)
            << szName << " = " << nValue;
    }

    // Writes the user's list into the host's "UserSchemes.ini" as the plugin keeps it.
    void WriteUserList(const std::vector<std::pair<int, std::wstring>>& schemes) {
        AsService([&] {
            std::unique_ptr<CPavlibProfile> pList(new CPavlibProfile);
            ASSERT_EQ(pList->Initialize(L"UserSchemes.ini", nullptr, 0), 1);
            const wchar_t* szSection = m_sUserSid.c_str();
            for (std::size_t i = 0; i < schemes.size(); ++i) {
                std::wstring sIndex = std::to_wstring(i);
                pList->PutInt(szSection, (L"Scheme" + sIndex).c_str(), schemes[i].first);
                pList->PutString(szSection, (L"SchemeName" + sIndex).c_str(),
                                 schemes[i].second.c_str());
            }
            pList->PutInt(szSection, L"Number", static_cast<int>(schemes.size()));
        });
    }

    std::unique_ptr<mirel::testing::HostProcess> m_host;
};

}  // namespace pavra_test
