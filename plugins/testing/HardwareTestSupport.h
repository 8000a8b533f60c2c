// What the hardware agents' tests share: a fresh machine of one Windows version with a fresh
// installation (so "KoltCfg.ini" is in the install folder), this process as the service account,
// the library log, and the process's driver connection closed before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PavlibDrv.h"
#include "PavlibDrvMgr.h"
#include "file_test_util.h"
#include "installed_machine.h"
#include "platform/device_io.h"
#include "platform/hardware.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/profile.h"

inline platform::MachineOptions On(platform::WindowsVersion os) {
    platform::MachineOptions options;
    options.os = os;
    return options;
}

class HardwareMachineTest : public ::testing::Test {
  protected:
    explicit HardwareMachineTest(platform::WindowsVersion os = platform::WindowsVersion::Xp)
        : m_machine(On(os)) {}

    void SetUp() override {
        // On Vista the connection outlives the agents; a test starts without one.
        CPavlibDrvMgr::Instance().Close();
        ASSERT_TRUE(platform::RunAsServiceAccount());
        std::filesystem::create_directories(m_machine.Drive("temp1234567890"));
    }
    void TearDown() override { CPavlibDrvMgr::Instance().Close(); }

    // "pavlib.log" with its Windows line ends read as "\n", empty when it does not exist.
    std::string Log() const {
        std::string log =
            platform::testing::ReadBytes(m_machine.Drive("temp1234567890/pavlib.log"));
        std::erase(log, '\r');
        return log;
    }
    bool Logged(const std::string& line) const { return Log().find(line) != std::string::npos; }
    void ClearLog() const { std::filesystem::remove(m_machine.Drive("temp1234567890/pavlib.log")); }

    // Writes one key of the installed "KoltCfg.ini" (an empty value deletes the key).
    void SetKolt(const std::wstring& section, const std::wstring& key, const std::wstring& value);

    pavlib_install::testing::InstalledMachine m_machine;
};

// One register of the calling thread's core, read on a handle of its own so that no agent's use of
// the connection changes.
inline platform::ULONGLONG ReadRegisterDirectly(platform::DWORD dwRegister) {
    platform::HANDLE hDevice =
        platform::CreateFileW(L"\\\\.\\pavlibebl", platform::GENERIC_READ, 0, nullptr,
                              platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(hDevice, platform::INVALID_HANDLE_VALUE);
    platform::DWORD output[3] = {};
    platform::DWORD dwReturned = 0;
    EXPECT_TRUE(platform::DeviceIoControl(hDevice, IOCTL_PAVLIBEBL_MSR_READ, &dwRegister,
                                          sizeof dwRegister, output, sizeof output, &dwReturned,
                                          nullptr));
    platform::CloseHandle(hDevice);
    return output[2] | (static_cast<platform::ULONGLONG>(output[1]) << 32);
}

inline void HardwareMachineTest::SetKolt(const std::wstring& section, const std::wstring& key,
                                         const std::wstring& value) {
    std::wstring path = L"C:\\Program Files\\Tavrin\\Pavlib\\KoltCfg.ini";
    ASSERT_TRUE(platform::WritePrivateProfileStringW(
        section.c_str(), key.c_str(), value.empty() ? nullptr : value.c_str(), path.c_str()));
}
