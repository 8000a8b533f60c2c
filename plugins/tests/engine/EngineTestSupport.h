// What the scheme engine's tests share: a fresh machine of one Windows version with a fresh
// installation on it, this process acting as the service account (as the service host that loads
// the library does), the library log, the installed configuration files and the scheme store.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "PavlibCfg.h"
#include "SchemeEx.h"
#include "pavlib_install/installer.h"
#include "platform/accounts.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "temp_machine.h"
#include "test_accounts.h"

// The engine with its protected members in reach of the tests.
class CTestSchemeEx : public CSchemeEx {
  public:
    CTestSchemeEx() { Initialize(); }

    using CSchemeEx::FindPwrScheme;
    using CSchemeEx::GetHiberTimeFromStandbyTime;
    using CSchemeEx::GuidFromString;
    using CSchemeEx::GuidIntoString;
    using CSchemeEx::ParseVarName;
    using CSchemeEx::ValidateData;

    int IsVista() const { return m_bVista; }
    const wchar_t* UserSid() const { return m_szUserSid; }
};

inline platform::MachineOptions OnWindows(platform::WindowsVersion os) {
    platform::MachineOptions options;
    options.os = os;
    return options;
}

inline const char* VersionName(platform::WindowsVersion os) {
    switch (os) {
        case platform::WindowsVersion::Xp:
            return "Xp";
        case platform::WindowsVersion::Vista:
            return "Vista";
        default:
            return "Seven";
    }
}

class EngineMachineTest : public ::testing::Test {
  protected:
    explicit EngineMachineTest(platform::WindowsVersion os) : m_machine(OnWindows(os)) {}

    void SetUp() override {
        ASSERT_TRUE(platform::RunAsServiceAccount());
        std::string why;
        ASSERT_TRUE(pavlib_install::Install(pavlib_install::BuiltPrograms(), nullptr, &why)) << why;
        std::filesystem::create_directories(m_machine.Drive("temp1234567890"));
    }

    // --- the library log ------------------------------------------------------------------------

    std::string Log() const {
        std::ifstream in(m_machine.Drive("temp1234567890/pavlib.log"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void ClearLog() const { std::filesystem::remove(m_machine.Drive("temp1234567890/pavlib.log")); }
    // Whether the log holds the line exactly, with its line end.
    bool Logged(const std::string& sLine) const {
        std::string sLog = "\r\n" + Log();
        return sLog.find("\r\n" + sLine + "\r\n") != std::string::npos;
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

    // The installed files and the files in the service account's configuration folder.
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
    static std::wstring MainConfig() { return InstallFile(L"PavlibCfg.ini"); }
    static std::wstring PowerSetting() { return InstallFile(L"PowerSetting.ini"); }
    static std::wstring Store() { return HostFile(L"PowerSchemes.ini"); }
    static std::wstring UserSchemes() { return HostFile(L"UserSchemes.ini"); }

    static std::wstring StoreValue(const wchar_t* szSection, const wchar_t* szKey) {
        return ReadIni(Store(), szSection, szKey);
    }
    static void SetStoreValue(const wchar_t* szSection, const wchar_t* szKey,
                              const wchar_t* szValue) {
        WriteIni(Store(), szSection, szKey, szValue);
    }
    // Replaces the option list of a variable in the power-setting file.
    static void SetOptions(const wchar_t* szVariable, std::initializer_list<int> values) {
        std::wstring sFile = PowerSetting();
        int i = 0;
        for (int nValue : values) {
            std::wstring sKey = L"ValueOption" + std::to_wstring(i++);
            WriteIni(sFile, szVariable, sKey.c_str(), std::to_wstring(nValue).c_str());
        }
        WriteIni(sFile, szVariable, L"OptionNumber", std::to_wstring(i).c_str());
    }

    // An engine acting for the caller sName with the SID sSid, whose configuration folder is
    // UserCfgFolder(sName).
    static CTestSchemeEx ActingFor(const std::wstring& sName, const std::wstring& sSid) {
        CTestSchemeEx engine;
        engine.SetSubKeyProfilePath(sName.c_str(), sSid.c_str(), UserCfgFolder(sName).c_str());
        return engine;
    }
    static std::wstring UserCfgFolder(const std::wstring& sName) {
        return L"C:\\Users\\" + sName + L"\\Cfg";
    }

    // A local account, logged on; its SID string.
    static std::wstring AddUser(const std::wstring& sName) {
        return platform::testing::AddTestAccount(sName).sid;
    }

    platform::testing::TempMachine m_machine;
};

class XpEngineTest : public EngineMachineTest {
  protected:
    XpEngineTest() : EngineMachineTest(platform::WindowsVersion::Xp) {}
};

// A Vista machine whose scheme store has handed out no slot yet.
class VistaEngineTest : public EngineMachineTest {
  protected:
    VistaEngineTest() : EngineMachineTest(platform::WindowsVersion::Vista) {}

    void SetUp() override {
        EngineMachineTest::SetUp();
        SetStoreValue(L"Schemes", L"SchemeMaxIndex", L"0");
    }

    // Gives Windows' active scheme its slot: its index.
    static int ActiveSlot() {
        CTestSchemeEx engine;
        return engine.GetActivePwrScheme(0);
    }
};

// A machine of each Windows version the test is instantiated for (WindowsVersionParamName names
// them), whose store has handed out no slot yet; m_nActive is the index of the active scheme.
class AnyVersionEngineTest : public EngineMachineTest,
                             public ::testing::WithParamInterface<platform::WindowsVersion> {
  protected:
    AnyVersionEngineTest() : EngineMachineTest(GetParam()) {}

    void SetUp() override {
        EngineMachineTest::SetUp();
        SetStoreValue(L"Schemes", L"SchemeMaxIndex", L"0");
        m_nActive = CTestSchemeEx().GetActivePwrScheme(0);
        ASSERT_GE(m_nActive, 0);
    }

    int m_nActive = -1;
};

inline std::string WindowsVersionParamName(
    const ::testing::TestParamInfo<platform::WindowsVersion>& info) {
    return VersionName(info.param);
}
