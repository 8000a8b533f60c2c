// What the scheme engine's tests share beyond the installed machine: the engine with its protected
// members in reach, the library log and the scheme store.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>

#include "InstalledMachineTest.h"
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
#include "windows_versions.h"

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

// A whole engine record of valid values: named szName, copied from (or for) scheme nScheme,
// shown in the menu; a test changes the fields it is about. GLIMR travels in the AC slot only, so
// its DC value reads back as 0.
inline PWRSET PwrSetRecord(int nScheme, const wchar_t* szName = L"", const wchar_t* szDesc = L"") {
    PWRSET rec = {};
    rec.nSchemeID = nScheme;
    std::wcsncpy(rec.szName, szName, std::size(rec.szName) - 1);
    std::wcsncpy(rec.szDescription, szDesc, std::size(rec.szDescription) - 1);
    const int nAc[PWRSET_ITEM_COUNT] = {75, 5, 1, 2, 300, 600, 1, 0, 1};
    const int nDc[PWRSET_ITEM_COUNT] = {50, 3, 2, 0, 120, 300, 0, 1, 0};
    std::copy(std::begin(nAc), std::end(nAc), rec.nACValue);
    std::copy(std::begin(nDc), std::end(nDc), rec.nDCValue);
    rec.IfDefault = 0;
    rec.IconNum = 4;
    rec.IfShow = 1;
    return rec;
}

inline platform::MachineOptions OnWindows(platform::WindowsVersion os) {
    platform::MachineOptions options;
    options.os = os;
    return options;
}

class EngineMachineTest : public InstalledMachineTest {
  protected:
    explicit EngineMachineTest(platform::WindowsVersion os) : InstalledMachineTest(OnWindows(os)) {}

    // The library log, and whether it holds the line exactly, with its line end.
    std::string Log() const { return ReadLog("pavlib.log"); }
    void ClearLog() const { RemoveLog("pavlib.log"); }
    bool Logged(const std::string& sLine) const {
        std::string sLog = "\r\n" + Log();
        return sLog.find("\r\n" + sLine + "\r\n") != std::string::npos;
    }

    static std::wstring MainConfig() { return InstallFile(L"PavlibCfg.ini"); }
    static std::wstring PowerSetting() { return InstallFile(L"PowerSetting.ini"); }
    static std::wstring StoreValue(const wchar_t* szSection, const wchar_t* szKey) {
        return ReadIni(Store(), szSection, szKey);
    }
    static void SetStoreValue(const wchar_t* szSection, const wchar_t* szKey,
                              const wchar_t* szValue) {
        WriteIni(Store(), szSection, szKey, szValue);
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

// A machine of each Windows version the test is instantiated for (VersionParamName names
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
