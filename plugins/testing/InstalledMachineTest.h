// The fixture that the plugin's tests build on: a machine of one Windows version with a fresh
// installation on it (a copy of one made once per test program), this process acting as the service
// account (as the service host that loads the library does), and the files the library keeps: its
// logs, the installed configuration files and the service account's own files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "PavlibCfg.h"
#include "file_test_util.h"
#include "installed_machine.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/profile.h"

class InstalledMachineTest : public ::testing::Test {
  protected:
    explicit InstalledMachineTest(const platform::MachineOptions& options)
        : m_os(options.os), m_machine(options) {}

    void SetUp() override {
        ASSERT_TRUE(platform::RunAsServiceAccount());
        std::filesystem::create_directories(m_machine.Drive("temp1234567890"));
    }

    bool IsVista() const { return m_os != platform::WindowsVersion::Xp; }

    // --- logs -----------------------------------------------------------------------------------

    // The bytes of a log file of the log folder ("pavlib.log"), empty when there is none.
    std::string ReadLog(const char* szName) const {
        return platform::testing::ReadBytes(
            m_machine.Drive(std::string("temp1234567890/") + szName));
    }
    void RemoveLog(const char* szName) const {
        std::filesystem::remove(m_machine.Drive(std::string("temp1234567890/") + szName));
    }

    // --- INI files ------------------------------------------------------------------------------

    static std::wstring ReadIni(const std::wstring& sFile, const wchar_t* szSection,
                                const wchar_t* szKey, const wchar_t* szDefault = L"<none>") {
        wchar_t szValue[1024] = {};
        platform::GetPrivateProfileStringW(szSection, szKey, szDefault, szValue, 1024,
                                           sFile.c_str());
        return szValue;
    }
    static void WriteIni(const std::wstring& sFile, const wchar_t* szSection, const wchar_t* szKey,
                         const wchar_t* szValue) {
        ASSERT_TRUE(platform::WritePrivateProfileStringW(szSection, szKey, szValue, sFile.c_str()));
    }

    // A file of the install folder, and of the service account's configuration folder (which
    // is made when missing).
    static std::wstring InstallFile(const wchar_t* szName) {
        CPavlibCfg file;
        file.Initialize(szName);
        return file.GetFullPath();
    }
    static std::wstring HostFile(const wchar_t* szName) {
        CPavlibProfile file;
        file.Initialize(szName, nullptr, 0);
        return file.GetFullPath();
    }
    static std::wstring Store() { return HostFile(L"PowerSchemes.ini"); }
    static std::wstring UserSchemes() { return HostFile(L"UserSchemes.ini"); }

    // Replaces the option list of a variable in the power-setting file.
    static void SetOptions(const wchar_t* szVariable, std::initializer_list<int> values) {
        std::wstring sFile = InstallFile(L"PowerSetting.ini");
        int i = 0;
        for (int nValue : values) {
            std::wstring sKey = L"ValueOption" + std::to_wstring(i++);
            WriteIni(sFile, szVariable, sKey.c_str(), std::to_wstring(nValue).c_str());
        }
        WriteIni(sFile, szVariable, L"OptionNumber", std::to_wstring(i).c_str());
    }

    platform::WindowsVersion m_os;
    pavlib_install::testing::InstalledMachine m_machine;
};
