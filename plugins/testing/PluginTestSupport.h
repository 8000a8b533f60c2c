// What the plugin's tests share: a fresh machine run as the service account, the plugin log's
// place on it, and accounts that are logged on.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "PluginHelper.h"
#include "file_test_util.h"
#include "platform/accounts.h"
#include "platform/identity.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "temp_machine.h"
#include "test_accounts.h"

// The scheme service's side of "ApplySchemeEvent": the event is made on the first signal and held
// until Close or the end.
class SchemeAppliedSignal {
  public:
    SchemeAppliedSignal() = default;
    SchemeAppliedSignal(const SchemeAppliedSignal&) = delete;
    SchemeAppliedSignal& operator=(const SchemeAppliedSignal&) = delete;
    ~SchemeAppliedSignal() { Close(); }

    void Signal() {
        if (m_hEvent == nullptr)
            m_hEvent = platform::CreateEventW(nullptr, platform::TRUE, platform::FALSE,
                                              L"ApplySchemeEvent");
        ASSERT_NE(m_hEvent, nullptr);
        ASSERT_TRUE(platform::SetEvent(m_hEvent));
    }
    // Lets go of the event, once nothing that waits on it runs any more.
    void Close() {
        if (m_hEvent != nullptr)
            platform::CloseHandle(m_hEvent);
        m_hEvent = nullptr;
    }

  private:
    platform::HANDLE m_hEvent = nullptr;
};

class PluginMachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::RunAsServiceAccount());
        std::memset(CPluginHelper::Instance()->m_UserInfo, 0,
                    sizeof(CPluginHelper::Instance()->m_UserInfo));
    }

    std::filesystem::path LogFolder() const { return m_machine.Drive("temp1234567890"); }
    std::filesystem::path LogFile() const { return LogFolder() / "mirelpm.log"; }
    void MakeLogFolder() const { std::filesystem::create_directories(LogFolder()); }
    std::string Log() const { return platform::testing::ReadBytes(LogFile()); }

    // Adds a local account, logged on unless asked otherwise; its SID string.
    std::wstring AddUser(const std::wstring& sName, bool bLogon = true) {
        return platform::testing::AddTestAccount(sName, platform::AccountKind::Limited,
                                                 std::nullopt, bLogon)
            .sid;
    }

    static std::wstring ShellFoldersKey(const std::wstring& sSid) {
        return sSid + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    }

    // Reads or writes a user's "Local AppData" value.
    static std::wstring LocalAppData(const std::wstring& sSid) {
        platform::HKEY hKey = nullptr;
        EXPECT_EQ(platform::RegOpenKeyExW(platform::HKEY_USERS, ShellFoldersKey(sSid).c_str(), 0,
                                          platform::KEY_READ, &hKey),
                  platform::ERROR_SUCCESS);
        wchar_t szValue[platform::MAX_PATH] = {};
        platform::DWORD cbData = (platform::MAX_PATH - 1) * 2;
        platform::RegQueryValueExW(hKey, L"Local AppData", nullptr, nullptr,
                                   reinterpret_cast<platform::LPBYTE>(szValue), &cbData);
        platform::RegCloseKey(hKey);
        return szValue;
    }
    static void SetLocalAppData(const std::wstring& sSid, const std::wstring& sValue) {
        platform::HKEY hKey = nullptr;
        ASSERT_EQ(platform::RegOpenKeyExW(platform::HKEY_USERS, ShellFoldersKey(sSid).c_str(), 0,
                                          platform::KEY_SET_VALUE, &hKey),
                  platform::ERROR_SUCCESS);
        ASSERT_EQ(platform::RegSetValueExW(hKey, L"Local AppData", 0, platform::REG_SZ,
                                           reinterpret_cast<const platform::BYTE*>(sValue.c_str()),
                                           static_cast<platform::DWORD>((sValue.size() + 1) * 2)),
                  platform::ERROR_SUCCESS);
        platform::RegCloseKey(hKey);
    }

    // Writes CurrentPwrSchemeID as the scheme service does.
    static void SetCurrentScheme(platform::DWORD dwId) {
        platform::HKEY hKey = nullptr;
        ASSERT_EQ(platform::RegCreateKeyExW(platform::HKEY_LOCAL_MACHINE,
                                            L"Software\\Tavrin\\Pavra", 0, nullptr, 0,
                                            platform::KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
                  platform::ERROR_SUCCESS);
        ASSERT_EQ(platform::RegSetValueExW(hKey, L"CurrentPwrSchemeID", 0, platform::REG_DWORD,
                                           reinterpret_cast<const platform::BYTE*>(&dwId), 4),
                  platform::ERROR_SUCCESS);
        platform::RegCloseKey(hKey);
    }

    platform::testing::TempMachine m_machine;
};
