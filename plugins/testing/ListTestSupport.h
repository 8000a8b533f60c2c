// What the tests of adding, deleting, listing and clearing schemes share: a machine of either
// Windows version with a fresh installation, users with their own configuration folders, the
// users' scheme lists, and the Windows schemes as Windows itself reports them.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "platform/accounts.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/power.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "test_accounts.h"

// One user of the notebook as the engine sees him.
struct ListUser {
    std::wstring sName;
    std::wstring sSid;
    std::wstring sProfile;    // the profile folder
    std::wstring sCfgFolder;  // his configuration folder, below his Local AppData
};

// One entry of a user's scheme list.
struct ListEntry {
    int nIndex;
    std::wstring sName;
    bool operator==(const ListEntry& other) const {
        return nIndex == other.nIndex && sName == other.sName;
    }
};

inline void PrintTo(const ListEntry& entry, std::ostream* os) {
    *os << "{" << entry.nIndex << ", \"" << std::string(entry.sName.begin(), entry.sName.end())
        << "\"}";
}

using platform::testing::VersionParamName;

// A machine of the test's Windows version. On Vista the store's slot 0 holds Balanced and slot 1
// High performance, so that index 1 is a scheme to copy from on both versions.
class SchemeListTest : public EngineMachineTest,
                       public ::testing::WithParamInterface<platform::WindowsVersion> {
  protected:
    SchemeListTest() : EngineMachineTest(GetParam()) {}

    // The source of the copies in the tests: XP's policy 1, Vista's High performance.
    static constexpr int SOURCE = 1;

    void SetUp() override {
        EngineMachineTest::SetUp();
        if (HasFatalFailure())
            return;
        // Nothing here waits for the scheme service: activations give up at once.
        WriteIni(MainConfig(), L"PavlibDevMgr", L"TimeoutMS", L"1");
        GiveVistaSlots();
    }

    // Vista: Balanced in slot 0, High performance in slot 1, the next free slot 2.
    void GiveVistaSlots() {
        if (!IsVista())
            return;
        SetStoreValue(L"Schemes", L"SchemeMaxIndex", L"2");
        SetStoreValue(L"Scheme 0", L"GUID", L" {381B4222-F694-41f0-9685-FF5BB260DF2E}");
        SetStoreValue(L"Scheme 1", L"GUID", L" {8C5E7FDA-E8BF-4a96-9A85-A6E23A8C635C}");
    }

    bool IsVista() const { return GetParam() != platform::WindowsVersion::Xp; }

    // A local account with its configuration folder, logged on unless asked otherwise.
    ListUser MakeUser(const std::wstring& sName, bool bLogon = true) {
        platform::Account account = platform::testing::AddTestAccount(
            sName, platform::AccountKind::Limited, std::nullopt, bLogon);
        ListUser user;
        user.sName = sName;
        user.sSid = account.sid;
        user.sProfile = account.profile;
        user.sCfgFolder =
            account.profile +
            (IsVista() ? L"\\AppData\\Local" : L"\\Local Settings\\Application Data") +
            L"\\Tavrin\\Pavlib\\Cfg";
        return user;
    }

    // An engine acting for the user, as a request handler builds it.
    static CTestSchemeEx For(const ListUser& user) {
        CTestSchemeEx engine;
        engine.SetSubKeyProfilePath(user.sName.c_str(), user.sSid.c_str(), user.sCfgFolder.c_str());
        return engine;
    }

    // --- the users' lists -----------------------------------------------------------------------

    static std::vector<ListEntry> ListOf(const ListUser& user) { return ListOf(user.sSid); }
    static std::vector<ListEntry> ListOf(const std::wstring& sSid) {
        std::vector<ListEntry> entries;
        std::wstring sFile = UserSchemes();
        int nCount = static_cast<int>(
            platform::GetPrivateProfileIntW(sSid.c_str(), L"Number", 0, sFile.c_str()));
        for (int i = 0; i < nCount; i++) {
            std::wstring sScheme = L"Scheme" + std::to_wstring(i);
            std::wstring sName = L"SchemeName" + std::to_wstring(i);
            entries.push_back({static_cast<int>(platform::GetPrivateProfileIntW(
                                   sSid.c_str(), sScheme.c_str(), -1, sFile.c_str())),
                               ReadIni(sFile, sSid.c_str(), sName.c_str())});
        }
        return entries;
    }
    static std::vector<std::wstring> ListedUsers() {
        std::vector<std::wstring> users;
        std::wstring sFile = UserSchemes();
        int nCount = static_cast<int>(
            platform::GetPrivateProfileIntW(L"UserList", L"Number", 0, sFile.c_str()));
        for (int i = 0; i < nCount; i++) {
            std::wstring sKey = L"User" + std::to_wstring(i);
            users.push_back(ReadIni(sFile, L"UserList", sKey.c_str()));
        }
        return users;
    }
    // Writes a user's list as given.
    static void SetList(const ListUser& user, const std::vector<ListEntry>& entries) {
        std::wstring sFile = UserSchemes();
        for (std::size_t i = 0; i < entries.size(); i++) {
            std::wstring sScheme = L"Scheme" + std::to_wstring(i);
            std::wstring sName = L"SchemeName" + std::to_wstring(i);
            WriteIni(sFile, user.sSid.c_str(), sScheme.c_str(),
                     std::to_wstring(entries[i].nIndex).c_str());
            WriteIni(sFile, user.sSid.c_str(), sName.c_str(), entries[i].sName.c_str());
        }
        WriteIni(sFile, user.sSid.c_str(), L"Number", std::to_wstring(entries.size()).c_str());
    }

    // --- Windows' own view ----------------------------------------------------------------------

    // The indexes of the schemes that exist, as the engine's existence test sees them.
    std::set<int> ExistingSchemes(int nUpTo = 64) const {
        std::set<int> existing;
        CTestSchemeEx engine;
        for (int i = 0; i <= nUpTo; i++) {
            if (engine.FindPwrScheme(i))
                existing.insert(i);
        }
        return existing;
    }
    // Windows' own schemes, which are there before any user adds one.
    std::set<int> WindowsSchemes() const {
        return IsVista() ? std::set<int>{0, 1} : std::set<int>{0, 1, 2, 3, 4, 5};
    }

    // The name or description Windows keeps for scheme nIndex, asked of Windows directly;
    // "<none>" when missing.
    std::wstring WindowsName(int nIndex) const { return WindowsText(nIndex, true); }
    std::wstring WindowsDescription(int nIndex) const { return WindowsText(nIndex, false); }
    std::wstring WindowsText(int nIndex, bool bName) const {
        if (!IsVista()) {
            wchar_t szKey[128];
            platform::FormatW(szKey, 128, L"Control Panel\\PowerCfg\\PowerPolicies\\%d", nIndex);
            return RegistryText(platform::HKEY_CURRENT_USER, szKey,
                                bName ? L"Name" : L"Description");
        }
        platform::GUID guid = {};
        CTestSchemeEx engine;
        if (!engine.SchemeIndexToGuid(nIndex, &guid))
            return L"<none>";
        return VistaText(guid, bName);
    }
    static std::wstring VistaText(const platform::GUID& guid, bool bName) {
        wchar_t szText[512] = {};
        platform::DWORD dwBytes = sizeof(szText);
        platform::DWORD dwResult =
            bName ? platform::PowerReadFriendlyName(nullptr, &guid, nullptr, nullptr,
                                                    reinterpret_cast<platform::UCHAR*>(szText),
                                                    &dwBytes)
                  : platform::PowerReadDescription(nullptr, &guid, nullptr, nullptr,
                                                   reinterpret_cast<platform::UCHAR*>(szText),
                                                   &dwBytes);
        return dwResult == platform::ERROR_SUCCESS ? szText : L"<none>";
    }
    // The number of Vista schemes Windows has.
    static int VistaSchemeCount() {
        int nCount = 0;
        for (platform::ULONG i = 0;; i++) {
            platform::GUID guid = {};
            platform::DWORD dwBytes = sizeof(guid);
            if (platform::PowerEnumerate(nullptr, nullptr, nullptr, platform::ACCESS_SCHEME, i,
                                         reinterpret_cast<platform::UCHAR*>(&guid),
                                         &dwBytes) != platform::ERROR_SUCCESS)
                return nCount;
            nCount++;
        }
    }

    // A registry text value; "<none>" when missing.
    static std::wstring RegistryText(platform::HKEY hRoot, const std::wstring& sKey,
                                     const wchar_t* szValue, platform::DWORD* pdwBytes = nullptr,
                                     platform::DWORD* pdwType = nullptr) {
        platform::HKEY hKey = nullptr;
        if (platform::RegOpenKeyExW(hRoot, sKey.c_str(), 0, platform::KEY_READ, &hKey) !=
            platform::ERROR_SUCCESS)
            return L"<none>";
        wchar_t szText[1024] = {};
        platform::DWORD dwBytes = platform::WideBytes(1023);
        platform::DWORD dwType = 0;
        platform::LSTATUS lResult = platform::RegQueryValueExW(
            hKey, szValue, nullptr, &dwType, reinterpret_cast<platform::BYTE*>(szText), &dwBytes);
        platform::RegCloseKey(hKey);
        if (lResult != platform::ERROR_SUCCESS)
            return L"<none>";
        if (pdwBytes != nullptr)
            *pdwBytes = dwBytes;
        if (pdwType != nullptr)
            *pdwType = dwType;
        return szText;
    }
    static bool KeyExists(platform::HKEY hRoot, const std::wstring& sKey) {
        platform::HKEY hKey = nullptr;
        if (platform::RegOpenKeyExW(hRoot, sKey.c_str(), 0, platform::KEY_READ, &hKey) !=
            platform::ERROR_SUCCESS)
            return false;
        platform::RegCloseKey(hKey);
        return true;
    }

    // Whether a file on the machine's drive exists (a Windows path).
    static bool FileExists(const std::wstring& sPath) {
        return platform::GetFileAttributesW(sPath.c_str()) != platform::INVALID_FILE_ATTRIBUTES;
    }
};
