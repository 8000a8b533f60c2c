// What the request handlers' tests share: a fresh machine of one Windows version with a fresh
// installation, this process acting as the service account (as the service host does), accounts,
// the plugin and library logs, the INI files, and requests handed to the plugin in this process
// with a result buffer whose bytes beyond the capacity are watched.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "InstalledMachineTest.h"
#include "PavlibCfg.h"
#include "PluginEntry.h"
#include "PluginHelper.h"
#include "SchemeEx.h"
#include "mirel/records.h"
#include "pavlib_install/installer.h"
#include "platform/accounts.h"
#include "platform/codepage.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "temp_machine.h"
#include "test_accounts.h"
#include "windows_versions.h"

namespace handlers_test {

inline platform::MachineOptions MachineFor(platform::WindowsVersion os, unsigned nCodePage = 1252,
                                           const wchar_t* szName = L"PAVREL-NB") {
    platform::MachineOptions options;
    options.os = os;
    options.codePage = nCodePage;
    options.name = szName;
    return options;
}

// The bytes of a record, and a record from bytes.
template <class RECORD>
std::vector<std::byte> BytesOf(const RECORD& record) {
    std::vector<std::byte> bytes(sizeof(RECORD));
    std::memcpy(bytes.data(), &record, sizeof(RECORD));
    return bytes;
}
inline std::vector<std::byte> IntBytes(std::int32_t nValue) {
    return BytesOf(nValue);
}
template <class RECORD>
RECORD RecordOf(const std::vector<std::byte>& bytes) {
    RECORD record;
    std::memset(&record, 0, sizeof(record));
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof(RECORD)));
    return record;
}
inline std::int32_t IntOf(const std::vector<std::byte>& bytes) {
    return RecordOf<std::int32_t>(bytes);
}

template <std::size_t N>
void SetText(char (&field)[N], const std::string& sText) {
    std::memset(field, 0, N);
    std::memcpy(field, sText.data(), std::min(sText.size(), N - 1));
}

// A whole scheme record of valid values for "ADD_SCHEME_ALL" and "EDIT_SCHEME_ALL": named sName,
// copied from scheme nFrom, shown in the menu; a test changes the fields it is about.
inline PM_Power_Scheme_Data_ALL SchemeRecord(const std::string& sName, int nFrom,
                                             const std::string& sDesc = "a scheme of the tests") {
    PM_Power_Scheme_Data_ALL data;
    std::memset(&data, 0, sizeof(data));
    SetText(data.name, sName);
    SetText(data.desc, sDesc);
    data.id = nFrom;
    const std::int32_t ac[PM_ITEM_COUNT] = {75, 5, 1, 2, 300, 600, 1, 1, 0};
    const std::int32_t dc[PM_ITEM_COUNT] = {50, 3, 2, 0, 120, 300, 0, 0, 1};
    std::memcpy(data.AC, ac, sizeof(ac));
    std::memcpy(data.DC, dc, sizeof(dc));
    data.IfDefault = 0;
    data.IconNum = 4;
    data.IfShow = 1;
    return data;
}

inline PM_Variable_Data Variable(int nScheme, int bAC, const char* szName, int nValue = 0) {
    PM_Variable_Data data;
    std::memset(&data, 0, sizeof(data));
    data.schemeID = nScheme;
    data.ifAC = bAC;
    SetText(data.valName, szName);
    data.val = nValue;
    return data;
}

// The answer of one request handed to the plugin.
struct Answer {
    int nStatus = -1;
    std::uint32_t nResultLen = 0;       // what the plugin left in the result length
    std::vector<std::byte> result;      // the first nResultLen bytes (at most the capacity)
    bool bBeyondCapacityIntact = true;  // no byte past the capacity was written
    bool bUntouched = true;             // the whole buffer is as it was given
};

// The byte the result buffer is filled with before a request.
constexpr std::byte RESULT_FILL{0xA5};

// Hands one request to the plugin's entry point as the host would: name, the caller's account
// name, parameters and a result buffer of the given capacity.
inline Answer Handle(const std::string& sName, const std::string& sUser,
                     const std::vector<std::byte>& params, std::uint32_t nCapacity) {
    const std::size_t GUARD = 64;
    std::vector<std::byte> buffer(nCapacity + GUARD, RESULT_FILL);
    std::vector<std::byte> paramCopy = params;
    MirelRequest request;
    std::memset(&request, 0, sizeof(request));
    request.cbSize = sizeof(request);
    SetText(request.name, sName);
    request.userID = sUser.c_str();
    request.params = paramCopy.empty() ? nullptr : paramCopy.data();
    request.paramsLen = static_cast<std::uint32_t>(paramCopy.size());
    request.result = buffer.data();
    std::uint32_t nResultLen = nCapacity;
    request.resultLen = &nResultLen;

    Answer answer;
    answer.nStatus = MX_HandleRequest(&request);
    answer.nResultLen = nResultLen;
    for (std::size_t i = 0; i < buffer.size(); i++) {
        if (buffer[i] != RESULT_FILL) {
            answer.bUntouched = false;
            if (i >= nCapacity)
                answer.bBeyondCapacityIntact = false;
        }
    }
    if (nResultLen <= nCapacity)
        answer.result.assign(buffer.begin(), buffer.begin() + nResultLen);
    return answer;
}

// The events the plugin sends while a HostRecorder is installed.
class HostRecorder {
  public:
    HostRecorder() {
        Events().clear();
        m_host.cbSize = sizeof(m_host);
        m_host.eventCallback = &HostRecorder::OnEvent;
        m_pPrevious = CPluginHelper::Instance()->m_pHost;
        CPluginHelper::Instance()->m_pHost = &m_host;
    }
    ~HostRecorder() { CPluginHelper::Instance()->m_pHost = m_pPrevious; }

    static std::vector<std::pair<std::string, std::int32_t>> Taken() {
        std::lock_guard<std::mutex> lock(Mutex());
        return Events();
    }

  private:
    static void OnEvent(const char* szModule, const char* szEvent, const void* pData,
                        unsigned nLength) {
        std::int32_t nValue = 0;
        if (nLength == 4)
            std::memcpy(&nValue, pData, 4);
        EXPECT_STREQ(szModule, MX_GetModuleId());
        std::lock_guard<std::mutex> lock(Mutex());
        Events().emplace_back(szEvent, nValue);
    }
    static std::vector<std::pair<std::string, std::int32_t>>& Events() {
        static std::vector<std::pair<std::string, std::int32_t>> s_events;
        return s_events;
    }
    static std::mutex& Mutex() {
        static std::mutex s_mutex;
        return s_mutex;
    }

    MirelHost m_host;
    MirelHost* m_pPrevious = nullptr;
};

class HandlersMachineTest : public InstalledMachineTest {
  protected:
    explicit HandlersMachineTest(const platform::MachineOptions& options)
        : InstalledMachineTest(options) {}

    void SetUp() override {
        InstalledMachineTest::SetUp();
        if (HasFatalFailure())
            return;
        // The user table outlives machines; a name resolved on an earlier machine is stale here.
        std::memset(CPluginHelper::Instance()->m_UserInfo, 0,
                    sizeof(CPluginHelper::Instance()->m_UserInfo));
        // Nothing answers the apply command in these tests unless a test starts the scheme
        // service: a short wait keeps them quick.
        WriteIni(InstallFile(L"PavlibCfg.ini"), L"PavlibDevMgr", L"TimeoutMS", L"200");
    }

    // --- accounts -------------------------------------------------------------------------------

    // A local account, logged on unless asked otherwise; the name the framework gives for it.
    std::string AddUser(const std::wstring& sName, bool bLogon = true,
                        platform::AccountKind kind = platform::AccountKind::Limited,
                        std::wstring* pSid = nullptr) {
        platform::Account account =
            platform::testing::AddTestAccount(sName, kind, std::nullopt, bLogon);
        if (pSid != nullptr)
            *pSid = account.sid;
        return platform::WideToAnsi(account.domain + L"\\" + account.name);
    }

    // --- logs -----------------------------------------------------------------------------------

    std::string PluginLog() const { return ReadLog("mirelpm.log"); }
    std::string LibraryLog() const { return ReadLog("pavlib.log"); }
    void ClearLogs() const {
        RemoveLog("mirelpm.log");
        RemoveLog("pavlib.log");
    }
    // Whether the plugin log holds the line as a whole line: the text as it was formatted (a
    // "\n" of its own included) and the line end the log adds, both written as "\r\n".
    bool PluginLogged(const std::string& sLine) const {
        std::string sExpected = "\n";
        for (char c : sLine)
            sExpected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return ("\n" + PluginLog()).find(sExpected + "\r\n") != std::string::npos;
    }
};

}  // namespace handlers_test
