// What the library's tests share: a fresh machine run as the service account (as the service host
// that loads the library runs), the library log's place on it, the lines sent to the debugger,
// and accounts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "platform/accounts.h"
#include "platform/debug.h"
#include "platform/identity.h"
#include "platform/registry.h"
#include "temp_machine.h"
#include "test_accounts.h"

class LibraryMachineTest : public ::testing::Test {
  protected:
    // bRunAsService false leaves the process without an account, as a process whose uid the
    // machine does not know.
    explicit LibraryMachineTest(const platform::MachineOptions& options = {},
                                bool bRunAsService = true)
        : m_machine(options), m_bRunAsService(bRunAsService) {}
    // A copy of a machine that `preparation` made (a fresh installation, say).
    LibraryMachineTest(const platform::MachineOptions& options,
                       const platform::testing::MachinePreparation& preparation)
        : m_machine(options, preparation), m_bRunAsService(true) {}

    void SetUp() override {
        if (m_bRunAsService) {
            ASSERT_TRUE(platform::RunAsServiceAccount());
        }
        platform::SetDebugOutputHook([this](std::wstring_view text) {
            std::lock_guard lock(m_debugMutex);
            m_debugLines.emplace_back(text);
        });
    }
    void TearDown() override { platform::SetDebugOutputHook({}); }

    std::filesystem::path LogFolder() const { return m_machine.Drive("temp1234567890"); }
    void MakeLogFolder() const { std::filesystem::create_directories(LogFolder()); }
    // The bytes of "pavlib.log", empty when it does not exist.
    std::string Log() const { return platform::testing::ReadBytes(LogFolder() / "pavlib.log"); }

    std::vector<std::wstring> DebugLines() {
        std::lock_guard lock(m_debugMutex);
        return m_debugLines;
    }

    // Adds a local account, logged on unless asked otherwise; its SID string.
    std::wstring AddUser(const std::wstring& sName, bool bLogon = true) {
        return platform::testing::AddTestAccount(sName, platform::AccountKind::Limited,
                                                 std::nullopt, bLogon)
            .sid;
    }

    // Writes a string value, creating the key.
    static void WriteString(platform::HKEY hRoot, const std::wstring& sKey,
                            const std::wstring& sName, const std::wstring& sValue) {
        platform::HKEY hKey = nullptr;
        ASSERT_EQ(platform::RegCreateKeyExW(hRoot, sKey.c_str(), 0, nullptr, 0,
                                            platform::KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
                  platform::ERROR_SUCCESS);
        ASSERT_EQ(platform::RegSetValueExW(hKey, sName.c_str(), 0, platform::REG_SZ,
                                           reinterpret_cast<const platform::BYTE*>(sValue.c_str()),
                                           static_cast<platform::DWORD>((sValue.size() + 1) * 2)),
                  platform::ERROR_SUCCESS);
        platform::RegCloseKey(hKey);
    }

    // Records the install folder the way the installer does.
    static void SetCfgPath(const std::wstring& sCfgPath) {
        WriteString(platform::HKEY_LOCAL_MACHINE, L"Software\\Tavrin\\Pavlib", L"CfgPath",
                    sCfgPath);
    }

    platform::testing::TempMachine m_machine;

  private:
    bool m_bRunAsService;
    std::mutex m_debugMutex;
    std::vector<std::wstring> m_debugLines;
};
