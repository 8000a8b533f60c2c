// The scheme, configuration and user requests end to end: clients of several accounts talk to the
// real mirel-host with Wattplug, a real scheme service applies the schemes, and the mirel tool
// watches the events, on XP and Vista machines with a fresh installation.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EndToEndSupport.h"
#include "HandlersTestSupport.h"
#include "child_process.h"
#include "client_call.h"
#include "deadlines.h"
#include "host_process.h"
#include "platform/database.h"
#include "platform/guid.h"
#include "platform/paths.h"
#include "platform/power.h"
#include "platform/sync.h"
#include "scheme_service_process.h"
#include "small_tmpfs.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(HandlersEndToEndTest, process);
// The kill loop goes on for up to two minutes by itself (longer, as its deadline, in a sanitized
// build); its limit leaves room for the restart and the checks that follow the loop.
PAVREL_SUITE_LABELS(HandlersKillLoopTest, process, slow, timeout(300));

namespace {

using namespace handlers_test;
using mirel::CallStatus;
using mirel::Reply;
using mirel::testing::HostProcess;
using schemesvc::testing::SchemeServiceProcess;

class HandlersEndToEndTest : public HandlersMachineTest,
                             public ::testing::WithParamInterface<platform::WindowsVersion> {
  protected:
    HandlersEndToEndTest() : HandlersMachineTest(MachineFor(GetParam())) {}

    void SetUp() override {
        HandlersMachineTest::SetUp();
        // The scheme service answers here; the installed time-out stands.
        WriteIni(InstallFile(L"PavlibCfg.ini"), L"PavlibDevMgr", L"TimeoutMS", L"10000");
        m_sAnna = AddUser(L"anna", true, platform::AccountKind::Limited, &m_sAnnaSid);
        m_sBob = AddUser(L"bob", true, platform::AccountKind::Limited, &m_sBobSid);
        m_sCarol = AddUser(L"carol", false);
        // Windows' own schemes belong to no user's list: an administrator changes them.
        m_sAdmin = AddUser(L"dave", true, platform::AccountKind::Administrator);
        ASSERT_TRUE(m_stage.Start());
    }
    void TearDown() override { m_stage.Stop(); }

    // One request of an account on a connection of its own.
    Reply Ask(const std::string& sAccount, const char* szName, const std::vector<std::byte>& params,
              std::uint32_t nCapacity = 4) {
        return m_stage.Ask(sAccount, szName, params, nCapacity);
    }
    // A request whose integer result is wanted: it must succeed.
    int AskInt(const std::string& sAccount, const char* szName,
               const std::vector<std::byte>& params) {
        Reply reply = Ask(sAccount, szName, params);
        EXPECT_EQ(reply.status, MIREL_OPERATION_SUCCESS) << szName;
        EXPECT_EQ(reply.result.size(), 4u) << szName;
        return reply.result.size() == 4 ? IntOf(reply.result) : -100;
    }
    int Query(int nScheme, int bAC, const char* szName) {
        Reply reply = Ask(m_sAnna, "QUERY_SCHEME", BytesOf(Variable(nScheme, bAC, szName)));
        return reply.status == MIREL_OPERATION_SUCCESS ? IntOf(reply.result) : -100;
    }
    PM_Power_Scheme_Data_ALL QueryAll(int nScheme) {
        Reply reply = Ask(m_sAnna, "QUERY_SCHEME_ALL", IntBytes(nScheme), 632);
        EXPECT_EQ(reply.status, MIREL_OPERATION_SUCCESS);
        EXPECT_EQ(reply.result.size(), 632u);
        return RecordOf<PM_Power_Scheme_Data_ALL>(reply.result);
    }
    // A key of a user's section of the user-scheme list, read as the tray application reads it.
    Reply UserList(const std::string& sAccount, const std::wstring& sSid, const char* szKey,
                   const char* szRequest = "GET_INT_FROM_CONFIG") {
        PM_Config_Data data;
        std::memset(&data, 0, sizeof(data));
        data.kind = 1;
        SetText(data.file, "UserSchemes.ini");
        SetText(data.section, platform::WideToAnsi(sSid));
        SetText(data.key, szKey);
        return Ask(sAccount, szRequest, BytesOf(data), 255);
    }

    // A record of valid values, copied from scheme nFrom.
    static PM_Power_Scheme_Data_ALL Record(const std::string& sName, int nFrom) {
        PM_Power_Scheme_Data_ALL data = SchemeRecord(sName, nFrom, "for lectures");
        data.DC[PM_ITEM_WIFI] = 1;
        return data;
    }
    static void ExpectSameValues(const PM_Power_Scheme_Data_ALL& read,
                                 const PM_Power_Scheme_Data_ALL& written) {
        for (int i = 0; i < PM_ITEM_COUNT; i++) {
            EXPECT_EQ(read.AC[i], written.AC[i]) << "AC item " << i;
            if (i != PM_ITEM_GLIMR) {
                EXPECT_EQ(read.DC[i], written.DC[i]) << "DC item " << i;
            }
        }
        EXPECT_EQ(read.DC[PM_ITEM_GLIMR], 0);
        EXPECT_EQ(read.IconNum, written.IconNum);
        EXPECT_EQ(read.IfShow, written.IfShow);
        EXPECT_EQ(read.name[0], '\0');
        EXPECT_EQ(read.desc[0], '\0');
    }

    std::string m_sAnna, m_sBob, m_sCarol, m_sAdmin;
    std::wstring m_sAnnaSid, m_sBobSid;
    EndToEndStage m_stage;
};

TEST_P(HandlersEndToEndTest, ASchemeGoesThroughItsLifeAndStaysInItsOwnersList) {
    int nActive = AskInt(m_sAnna, "GET_ACTIVE_SCHEME", {});
    ASSERT_GE(nActive, 0);

    // Added from a whole record and read back.
    PM_Power_Scheme_Data_ALL record = Record("Lecture", nActive);
    int nId = AskInt(m_sAnna, "ADD_SCHEME_ALL", BytesOf(record));
    ASSERT_GE(nId, 0);
    ASSERT_NE(nId, nActive);
    ExpectSameValues(QueryAll(nId), record);

    // One variable, then the whole record.
    Reply edit = Ask(m_sAnna, "EDIT_SCHEME", BytesOf(Variable(nId, 1, "Wifi", 0)));
    EXPECT_EQ(edit.status, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(Query(nId, 1, "Wifi"), 0);
    record.id = nId;
    record.AC[PM_ITEM_BACKLIGHT_LEVEL] = 7;
    record.AC[PM_ITEM_LAN_STATUS] = 0;
    record.DC[PM_ITEM_3G] = 0;
    record.IconNum = 6;
    EXPECT_EQ(AskInt(m_sAnna, "EDIT_SCHEME_ALL", BytesOf(record)), nId);
    ExpectSameValues(QueryAll(nId), record);

    // Applied: the answer is the scheme active before, and the watcher sees the applied one.
    {
        WatchProcess watch(1);
        ASSERT_TRUE(watch.Watching()) << watch.Output();
        EXPECT_EQ(AskInt(m_sAnna, "APPLY_SCHEME", IntBytes(nId)), nActive);
        EXPECT_EQ(watch.Finish(), 0);
        EXPECT_EQ(watch.Output(),
                  "watching\nSCHEME_APPLIED " + std::to_string(nId) + " [Tavrin Power Manager]\n");
    }
    EXPECT_EQ(AskInt(m_sAnna, "GET_ACTIVE_SCHEME", {}), nId);

    Reply name = Ask(m_sAnna, "GET_SCHEME_NAME", IntBytes(nId), 552);
    EXPECT_EQ(name.status, MIREL_OPERATION_SUCCESS);
    EXPECT_STREQ(RecordOf<PM_Scheme_Name_Data>(name.result).name, "Lecture");

    // Anna's list has the scheme; Bob's list has none, and Bob may use the same name.
    EXPECT_EQ(IntOf(UserList(m_sAnna, m_sAnnaSid, "Number").result), 1);
    Reply listed = UserList(m_sAnna, m_sAnnaSid, "SchemeName0", "GET_STR_FROM_CONFIG");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(listed.result.data())), "Lecture");
    EXPECT_EQ(IntOf(UserList(m_sBob, m_sBobSid, "Number").result), 0);
    int nBobs = AskInt(m_sBob, "ADD_SCHEME_ALL", BytesOf(Record("Lecture", nActive)));
    EXPECT_GE(nBobs, 0);
    EXPECT_NE(nBobs, nId);
    EXPECT_EQ(IntOf(UserList(m_sBob, m_sBobSid, "Number").result), 1);
    EXPECT_EQ(Ask(m_sAnna, "ADD_SCHEME_ALL", BytesOf(Record("Lecture", nActive))).status,
              MIREL_OPERATION_FAIL);

    // Deleted once it is no longer the active one.
    EXPECT_EQ(AskInt(m_sAnna, "APPLY_SCHEME", IntBytes(nActive)), nId);
    EXPECT_EQ(AskInt(m_sAnna, "DELETE_SCHEME", IntBytes(nId)), 1);
    EXPECT_EQ(IntOf(UserList(m_sAnna, m_sAnnaSid, "Number").result), 0);
    EXPECT_EQ(Ask(m_sAnna, "QUERY_SCHEME", BytesOf(Variable(nId, 1, "Wifi"))).status,
              MIREL_OPERATION_FAIL);
    EXPECT_EQ(IntOf(UserList(m_sBob, m_sBobSid, "Number").result), 1);
}

TEST_P(HandlersEndToEndTest, EachCallerIsAnsweredWithHisOwnNameAndALoggedOffOneWithFailure) {
    Reply anna = Ask(m_sAnna, "GET_USERID", {}, 255);
    EXPECT_EQ(anna.status, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(anna.result.data()), anna.result.size()),
              m_sAnna + std::string(1, '\0'));
    Reply bob = Ask(m_sBob, "GET_USERID", {}, 255);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bob.result.data())), m_sBob);

    for (const char* szName : {"GET_USERID", "INIT_CFG_FILE", "GET_ACTIVE_SCHEME"}) {
        Reply carol = Ask(m_sCarol, szName, {}, 255);
        EXPECT_EQ(carol.status, MIREL_OPERATION_FAIL) << szName;
    }
}

TEST_P(HandlersEndToEndTest, ChangingTheProcessorSpeedReportsTheEarlierSpeedAndReapplies) {
    int nActive = AskInt(m_sAnna, "GET_ACTIVE_SCHEME", {});
    for (int bAC : {1, 0}) {
        ASSERT_EQ(
            Ask(m_sAdmin, "EDIT_SCHEME", BytesOf(Variable(nActive, bAC, "CpuSpeed", 100))).status,
            MIREL_OPERATION_SUCCESS);
    }
    EXPECT_EQ(AskInt(m_sAnna, "GET_CPU_SPEED", {}), 3);

    WatchProcess watch(2);
    ASSERT_TRUE(watch.Watching()) << watch.Output();
    Reply set = Ask(m_sAnna, "SET_CPU_SPEED", IntBytes(2), 0);
    EXPECT_EQ(set.status, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(watch.Finish(), 0);
    EXPECT_NE(watch.Output().find("CPU_SPEED_CHANGED 100 [Tavrin Power Manager]\n"),
              std::string::npos)
        << watch.Output();
    EXPECT_NE(watch.Output().find("SCHEME_APPLIED " + std::to_string(nActive) +
                                  " [Tavrin Power Manager]\n"),
              std::string::npos)
        << watch.Output();
    EXPECT_EQ(AskInt(m_sAnna, "GET_CPU_SPEED", {}), 2);
    EXPECT_EQ(Query(nActive, 1, "CpuSpeed"), 0);
}

TEST_P(HandlersEndToEndTest, RefusalsAndEmptyAnswersArriveAsThePluginGaveThem) {
    int nActive = AskInt(m_sAnna, "GET_ACTIVE_SCHEME", {});
    std::vector<std::byte> shortVariable = BytesOf(Variable(nActive, 1, "CpuSpeed"));
    shortVariable.resize(40);
    PM_Config_Data config;
    std::memset(&config, 0, sizeof(config));
    config.kind = 2;
    SetText(config.file, "UserSchemes.ini");
    PM_AutoRun_Data autoRun;
    std::memset(&autoRun, 0, sizeof(autoRun));
    autoRun.bAutoRun = 1;
    SetText(autoRun.path, "C:\\evil.exe");

    const struct {
        const char* szName;
        std::vector<std::byte> params;
        std::uint32_t nCapacity;
        int nStatus;
        std::size_t nResultBytes;  // a result the plugin does not touch comes back whole
    } cases[] = {
        {"QUERY_SCHEME", shortVariable, 4, MIREL_OPERATION_FAIL, 4},
        {"GET_SCHEME_NAME", IntBytes(nActive), 551, MIREL_OPERATION_FAIL, 551},
        {"GET_SCHEME_NAME", IntBytes(99), 552, MIREL_OPERATION_FAIL, 552},
        {"CLEAR_SCHEMES", IntBytes(2), 16, MIREL_OPERATION_SUCCESS, 16},
        {"SET_CPU_SPEED", IntBytes(4), 0, MIREL_OPERATION_FAIL, 0},
        {"GET_INT_FROM_CONFIG", BytesOf(config), 4, MIREL_OPERATION_FAIL, 4},
        {"AUTORUN_PAVRA", BytesOf(autoRun), 0, MIREL_OPERATION_FAIL, 0},
    };
    for (const auto& c : cases) {
        Reply reply = Ask(m_sAnna, c.szName, c.params, c.nCapacity);
        EXPECT_EQ(reply.status, c.nStatus) << c.szName;
        EXPECT_EQ(reply.result.size(), c.nResultBytes) << c.szName;
    }
    // The tray application's own path is the one path recorded for the automatic start.
    SetText(autoRun.path, "C:\\Program Files\\Tavrin\\Pavra\\Pavra.exe");
    EXPECT_EQ(Ask(m_sAnna, "AUTORUN_PAVRA", BytesOf(autoRun), 0).status, MIREL_OPERATION_SUCCESS);
    autoRun.bAutoRun = 0;
    EXPECT_EQ(Ask(m_sAnna, "AUTORUN_PAVRA", BytesOf(autoRun), 0).status, MIREL_OPERATION_SUCCESS);
}

// --- many clients at once, and a host killed at any moment --------------------------------------

// What the engine itself finds of a scheme, asked in this process on the same machine.
class CExistence : public CSchemeEx {
  public:
    CExistence() { Initialize(); }
    using CSchemeEx::FindPwrScheme;
};

// The schemes Windows has, as Windows itself tells (XP's policy numbers, Vista's GUIDs), each
// with its name.
std::map<std::wstring, std::wstring> WindowsSchemes(platform::WindowsVersion os) {
    std::map<std::wstring, std::wstring> schemes;
    if (os == platform::WindowsVersion::Xp) {
        platform::HKEY hKey = nullptr;
        if (platform::RegOpenKeyExW(platform::HKEY_CURRENT_USER,
                                    L"Control Panel\\PowerCfg\\PowerPolicies", 0,
                                    platform::KEY_READ, &hKey) != platform::ERROR_SUCCESS)
            return schemes;
        for (platform::DWORD i = 0;; i++) {
            wchar_t szKey[platform::MAX_PATH];
            platform::DWORD cchKey = platform::MAX_PATH;
            if (platform::RegEnumKeyExW(hKey, i, szKey, &cchKey, nullptr, nullptr, nullptr,
                                        nullptr) != platform::ERROR_SUCCESS)
                break;
            wchar_t szName[platform::MAX_PATH] = {};
            platform::DWORD dwBytes = sizeof(szName) - sizeof(wchar_t);
            platform::HKEY hPolicy = nullptr;
            if (platform::RegOpenKeyExW(hKey, szKey, 0, platform::KEY_READ, &hPolicy) ==
                platform::ERROR_SUCCESS) {
                if (platform::RegQueryValueExW(hPolicy, L"Name", nullptr, nullptr,
                                               reinterpret_cast<platform::BYTE*>(szName),
                                               &dwBytes) != platform::ERROR_SUCCESS)
                    szName[0] = L'\0';
                platform::RegCloseKey(hPolicy);
            }
            schemes[szKey] = szName;
        }
        platform::RegCloseKey(hKey);
        return schemes;
    }
    for (platform::ULONG i = 0;; i++) {
        platform::GUID guid = {};
        platform::DWORD dwBytes = sizeof(guid);
        if (platform::PowerEnumerate(nullptr, nullptr, nullptr, platform::ACCESS_SCHEME, i,
                                     reinterpret_cast<platform::UCHAR*>(&guid),
                                     &dwBytes) != platform::ERROR_SUCCESS)
            break;
        wchar_t szName[512] = {};
        platform::DWORD dwNameBytes = sizeof(szName);
        if (platform::PowerReadFriendlyName(nullptr, &guid, nullptr, nullptr,
                                            reinterpret_cast<platform::UCHAR*>(szName),
                                            &dwNameBytes) != platform::ERROR_SUCCESS)
            szName[0] = L'\0';
        schemes[platform::GuidToString(guid)] = szName;
    }
    return schemes;
}

// A request that may find no host, or lose it half-way: the reply, or none.
std::optional<Reply> TryAsk(const HostProcess& host, const std::string& sAccount,
                            const char* szName, const std::vector<std::byte>& params) {
    mirel::UniqueFd fd = host.Connect();
    if (!fd || mirel::AssumeAccount(fd.Get(), sAccount) != CallStatus::Ok)
        return std::nullopt;
    mirel::RequestSpec request;
    request.name = szName;
    request.params = params;
    request.resultCapacity = 4;
    Reply reply;
    if (mirel::Call(fd.Get(), request, reply) != CallStatus::Ok)
        return std::nullopt;
    return reply;
}

TEST_P(HandlersEndToEndTest, ClientsApplyingAndAddingAtOnceAreToldOnlyWhatWasDone) {
    int nActive = AskInt(m_sAnna, "GET_ACTIVE_SCHEME", {});
    ASSERT_GE(nActive, 0);
    for (int nClients : {2, 16}) {
        SCOPED_TRACE(nClients);
        std::mutex mutex;
        std::vector<int> applied;
        std::vector<std::string> refusals;
        std::vector<std::thread> clients;
        for (int c = 0; c < nClients; c++) {
            clients.emplace_back([&, c] {
                const std::string& sAccount = c % 2 ? m_sBob : m_sAnna;
                for (int r = 0; r < 2; r++) {
                    std::string sName = std::to_string(nClients) + "-" + std::to_string(c) + "-" +
                                        std::to_string(r);
                    Reply add = Ask(sAccount, "ADD_SCHEME_ALL", BytesOf(Record(sName, nActive)));
                    if (add.status != MIREL_OPERATION_SUCCESS) {
                        std::lock_guard lock(mutex);
                        refusals.push_back("add " + sName);
                        continue;
                    }
                    int nId = IntOf(add.result);
                    Reply apply = Ask(sAccount, "APPLY_SCHEME", IntBytes(nId));
                    std::lock_guard lock(mutex);
                    if (apply.status != MIREL_OPERATION_SUCCESS || IntOf(apply.result) == -1)
                        refusals.push_back("apply " + std::to_string(nId));
                    else
                        applied.push_back(nId);
                }
            });
        }
        for (std::thread& client : clients)
            client.join();
        EXPECT_THAT(refusals, ::testing::IsEmpty());
        // Each apply that was answered as done is one the service carried out. The service
        // reports an apply just after it has answered it.
        auto bReported = [&](int nId) {
            return m_stage.Service().Log().find("applied scheme " + std::to_string(nId) + " for") !=
                   std::string::npos;
        };
        for (int nWait = 0; nWait < 100 && !applied.empty() && !bReported(applied.back()); nWait++)
            platform::Sleep(50);
        std::string sLog = m_stage.Service().Log();
        for (int nId : applied)
            EXPECT_THAT(sLog,
                        ::testing::HasSubstr("applied scheme " + std::to_string(nId) + " for"));
    }
    EXPECT_THAT(LibraryLog(), ::testing::Not(::testing::HasSubstr("FindPwrScheme error")));
}

TEST_P(HandlersEndToEndTest, AHostKilledAtAnyMomentLeavesListsNamingExactlyTheSchemesThatExist) {
    int nActive = AskInt(m_sAnna, "GET_ACTIVE_SCHEME", {});
    ASSERT_GE(nActive, 0);
    std::map<std::wstring, std::wstring> windowsOwn = WindowsSchemes(GetParam());
    std::mutex hostMutex;
    std::shared_ptr<HostProcess> host = m_stage.TakeHost();
    auto currentHost = [&] {
        std::lock_guard lock(hostMutex);
        return host;
    };

    // Per user: the schemes whose add was acknowledged and not touched since by a change whose
    // answer was lost, by number with their names, and the names of the schemes whose delete was
    // acknowledged. A deleted scheme is known by its name: XP gives the next scheme the number
    // after the highest one there, which may be the number of one just deleted.
    struct Model {
        std::string sAccount;
        std::wstring sSid;
        std::map<int, std::wstring> listed;
        std::set<std::wstring> gone;
    };
    std::vector<Model> models = {{m_sAnna, m_sAnnaSid, {}, {}}, {m_sBob, m_sBobSid, {}, {}}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);

    std::vector<std::thread> clients;
    for (std::size_t u = 0; u < models.size(); u++) {
        clients.emplace_back([&, u] {
            Model& model = models[u];
            std::mt19937 random(static_cast<unsigned>(u) + 7);
            for (int n = 0; std::chrono::steady_clock::now() < deadline; n++) {
                int nChoice = static_cast<int>(random() % 10);
                if (nChoice < 6 || model.listed.empty()) {
                    std::string sName = "K" + std::to_string(u) + "-" + std::to_string(n);
                    auto reply = TryAsk(*currentHost(), model.sAccount, "ADD_SCHEME_ALL",
                                        BytesOf(Record(sName, nActive)));
                    if (reply && reply->status == MIREL_OPERATION_SUCCESS)
                        model.listed[IntOf(reply->result)] = platform::AnsiToWide(sName);
                } else if (nChoice < 9) {
                    auto scheme = std::next(model.listed.begin(),
                                            static_cast<long>(random() % model.listed.size()));
                    auto reply = TryAsk(*currentHost(), model.sAccount, "DELETE_SCHEME",
                                        IntBytes(scheme->first));
                    if (reply && reply->status == MIREL_OPERATION_SUCCESS)
                        model.gone.insert(scheme->second);
                    model.listed.erase(scheme);
                } else {
                    auto reply =
                        TryAsk(*currentHost(), model.sAccount, "CLEAR_SCHEMES", IntBytes(0));
                    if (reply && reply->status == MIREL_OPERATION_SUCCESS) {
                        for (const auto& [nId, sName] : model.listed)
                            model.gone.insert(sName);
                    }
                    model.listed.clear();
                }
            }
        });
    }
    std::thread killer([&] {
        std::mt19937 random(3);
        while (std::chrono::steady_clock::now() < deadline) {
            platform::Sleep(20 + random() % 200);
            std::lock_guard lock(hostMutex);
            ::kill(host->Pid(), SIGKILL);
            host->Stop();
            host =
                std::make_shared<HostProcess>(std::vector<std::filesystem::path>{WATTPLUG_LIBRARY},
                                              std::vector<std::string>{"--allow-peer-account"});
            ASSERT_TRUE(host->Started()) << host->Log();
        }
    });
    for (std::thread& client : clients)
        client.join();
    killer.join();
    host->Stop();
    host.reset();
    ASSERT_TRUE(m_stage.StartHost());

    std::set<std::wstring> present;
    for (const auto& [sKey, sName] : WindowsSchemes(GetParam()))
        present.insert(sName);
    for (const Model& model : models) {
        SCOPED_TRACE(model.sAccount);
        // The next request that reads the list mends what a kill cut short.
        std::string sFinal = "Final-" + model.sAccount;
        Reply final = Ask(model.sAccount, "ADD_SCHEME_ALL", BytesOf(Record(sFinal, nActive)));
        ASSERT_EQ(final.status, MIREL_OPERATION_SUCCESS);
        std::set<int> expected = {IntOf(final.result)};
        for (const auto& [nId, sName] : model.listed)
            expected.insert(nId);
        int nCount = IntOf(UserList(model.sAccount, model.sSid, "Number").result);
        std::set<int> listed;
        for (int i = 0; i < nCount; i++) {
            std::string sKey = "Scheme" + std::to_string(i);
            int nId = IntOf(UserList(model.sAccount, model.sSid, sKey.c_str()).result);
            EXPECT_TRUE(listed.insert(nId).second) << nId << " is listed twice";
            EXPECT_TRUE(CExistence().FindPwrScheme(nId)) << nId << " is listed but gone";
        }
        for (int nId : expected)
            EXPECT_TRUE(listed.count(nId)) << "the acknowledged add of " << nId << " is lost";
        for (const std::wstring& sName : model.gone)
            EXPECT_FALSE(present.count(sName))
                << platform::WideToAnsi(sName) << " was deleted but is there";
    }
    std::ifstream listFile(platform::ToHostPath(UserSchemes()).value());
    std::string sLists((std::istreambuf_iterator<char>(listFile)),
                       std::istreambuf_iterator<char>());
    // The clear of all users leaves Windows' own schemes only, also those an add made but could
    // not list.
    EXPECT_EQ(Ask(m_sAdmin, "CLEAR_SCHEMES", IntBytes(1), 0).status, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(WindowsSchemes(GetParam()), windowsOwn) << sLists;
}

// The bytes of a file on the machine's drive (a Windows path); empty when it does not exist.
std::string DriveFileBytes(const std::wstring& sFile) {
    std::ifstream in(platform::ToHostPath(sFile).value(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_P(HandlersEndToEndTest, OnAFullDiskEveryWriteRequestAnswersAFailureAndNothingChanges) {
    int nActive = AskInt(m_sAnna, "GET_ACTIVE_SCHEME", {});
    PM_Power_Scheme_Data_ALL record = Record("Lecture", nActive);
    int nId = AskInt(m_sAnna, "ADD_SCHEME_ALL", BytesOf(record));
    ASSERT_GE(nId, 0);
    // An edit of a scheme that does not exist stores nothing, and says so.
    record.id = 999;
    EXPECT_EQ(Ask(m_sAnna, "EDIT_SCHEME_ALL", BytesOf(record)).status, MIREL_OPERATION_FAIL);

    const std::string sList = DriveFileBytes(UserSchemes());
    const std::string sStore = DriveFileBytes(Store());
    platform::testing::SmallTmpfs tmpfs(platform::ToHostPath(UserSchemes()).value().parent_path());
    SKIP_UNLESS_MOUNTED(tmpfs);
    ASSERT_TRUE(tmpfs.Fill());

    EXPECT_EQ(Ask(m_sAnna, "ADD_SCHEME_ALL", BytesOf(Record("Exam", nActive))).status,
              MIREL_OPERATION_FAIL);
    record.id = nId;
    record.AC[PM_ITEM_BACKLIGHT_LEVEL] = 7;
    EXPECT_EQ(Ask(m_sAnna, "EDIT_SCHEME_ALL", BytesOf(record)).status, MIREL_OPERATION_FAIL);
    Reply apply = Ask(m_sAnna, "APPLY_SCHEME", IntBytes(nId));
    EXPECT_EQ(apply.status, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(IntOf(apply.result), -1);
    EXPECT_EQ(Ask(m_sAnna, "DELETE_SCHEME", IntBytes(nId)).status, MIREL_OPERATION_FAIL);
    PM_Config_Data put;
    std::memset(&put, 0, sizeof(put));
    put.kind = 1;
    SetText(put.file, "Fresh.ini");
    SetText(put.section, "Tray");
    SetText(put.key, "Shown");
    put.value = 1;
    EXPECT_EQ(Ask(m_sAnna, "PUT_INT_INTO_CONFIG", BytesOf(put), 0).status, MIREL_OPERATION_FAIL);

    EXPECT_FALSE(std::filesystem::exists(platform::ToHostPath(UserSchemes()).value().parent_path() /
                                         "Fresh.ini"));
    EXPECT_EQ(DriveFileBytes(UserSchemes()), sList);
    EXPECT_EQ(DriveFileBytes(Store()), sStore);
    EXPECT_EQ(AskInt(m_sAnna, "GET_ACTIVE_SCHEME", {}), nActive);
    EXPECT_TRUE(CExistence().FindPwrScheme(nId));
}

TEST_P(HandlersEndToEndTest, AnEditThatCannotBeStoredWhileTheMachineIsHeldAnswersAFailure) {
    int nActive = AskInt(m_sAnna, "GET_ACTIVE_SCHEME", {});
    PM_Power_Scheme_Data_ALL record = Record("Lecture", nActive);
    int nId = AskInt(m_sAnna, "ADD_SCHEME_ALL", BytesOf(record));
    ASSERT_GE(nId, 0);
    // A host whose writes give up soon, so that the refused edit is answered at once.
    m_stage.TakeHost().reset();
    ::setenv("PAVREL_DB_BUSY_MS", "100", 1);
    const bool bStarted = m_stage.StartHost();
    ::unsetenv("PAVREL_DB_BUSY_MS");
    ASSERT_TRUE(bStarted);

    record.id = nId;
    record.AC[PM_ITEM_BACKLIGHT_LEVEL] = 7;
    record.DC[PM_ITEM_MONITOR_OFF_TIMEOUT] = 300;
    {
        // Another process holds a write transaction on the machine's database.
        platform::Database holder((m_machine.Folder() / "machine.db").string(), false);
        ASSERT_TRUE(holder.IsOpen());
        platform::Transaction held(holder);
        ASSERT_TRUE(holder.Exec("CREATE TABLE IF NOT EXISTS held_by_test(x)"));
        Reply refused = Ask(m_sAnna, "EDIT_SCHEME_ALL", BytesOf(record));
        EXPECT_EQ(refused.status, MIREL_OPERATION_FAIL);
    }
    // Once the file is free again the same edit is stored and says so.
    EXPECT_EQ(AskInt(m_sAnna, "EDIT_SCHEME_ALL", BytesOf(record)), nId);
    ExpectSameValues(QueryAll(nId), record);
}

// The files are read here, by another process than the host, the moment each answer arrives: a
// request's writes are complete when it is answered, also when the same files change again and
// again within one tick of the file system's clock.
TEST_P(HandlersEndToEndTest, AnotherProcessSeesEachAnsweredRequestsWritesAtOnce) {
    int nActive = AskInt(m_sAnna, "GET_ACTIVE_SCHEME", {});
    ASSERT_GE(nActive, 0);
    const std::wstring sSid = m_sAnnaSid;
    auto listed = [&](int nId) {
        int nCount = std::stoi(ReadIni(UserSchemes(), sSid.c_str(), L"Number", L"0"));
        std::wstring sName;
        for (int i = 0; i < nCount; i++) {
            if (ReadIni(UserSchemes(), sSid.c_str(), (L"Scheme" + std::to_wstring(i)).c_str()) ==
                std::to_wstring(nId))
                sName += ReadIni(UserSchemes(), sSid.c_str(),
                                 (L"SchemeName" + std::to_wstring(i)).c_str());
        }
        return sName;
    };
    for (int n = 0; n < 8; n++) {
        SCOPED_TRACE("round " + std::to_string(n));
        std::string sName = "Seen" + std::to_string(n);
        int nId = AskInt(m_sAnna, "ADD_SCHEME_ALL", BytesOf(Record(sName, nActive)));
        ASSERT_GE(nId, 0);
        EXPECT_EQ(listed(nId), platform::AnsiToWide(sName));
        ASSERT_GE(AskInt(m_sAnna, "APPLY_SCHEME", IntBytes(nId)), 0);
        EXPECT_EQ(ReadIni(UserSchemes(), sSid.c_str(), L"ActiveSchemeID"), std::to_wstring(nId));
        EXPECT_EQ(ReadIni(Store(), L"PavlibCfg", L"CurrentScheme"), std::to_wstring(nId));
        ASSERT_GE(AskInt(m_sAnna, "APPLY_SCHEME", IntBytes(nActive)), 0);
        EXPECT_EQ(ReadIni(UserSchemes(), sSid.c_str(), L"ActiveSchemeID"),
                  std::to_wstring(nActive));
        EXPECT_EQ(ReadIni(Store(), L"PavlibCfg", L"CurrentScheme"), std::to_wstring(nActive));
        EXPECT_EQ(Ask(m_sAnna, "DELETE_SCHEME", IntBytes(nId)).status, MIREL_OPERATION_SUCCESS);
        EXPECT_EQ(listed(nId), L"");
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, HandlersEndToEndTest,
                         ::testing::Values(platform::WindowsVersion::Xp,
                                           platform::WindowsVersion::Vista),
                         platform::testing::VersionParamName);

// --- the host and the scheme service killed again and again --------------------------------------

class HandlersKillLoopTest : public HandlersEndToEndTest {
  protected:
    // A user's list as it stands in the file: each entry's scheme number with its name.
    static std::vector<std::pair<int, std::wstring>> ListedInFile(const std::wstring& sSid) {
        const std::wstring sFile = UserSchemes();
        int nCount = static_cast<int>(
            platform::GetPrivateProfileIntW(sSid.c_str(), L"Number", 0, sFile.c_str()));
        std::vector<std::pair<int, std::wstring>> entries;
        for (int i = 0; i < nCount; i++) {
            std::wstring sId = L"Scheme" + std::to_wstring(i);
            std::wstring sNameKey = L"SchemeName" + std::to_wstring(i);
            wchar_t szName[256] = {};
            platform::GetPrivateProfileStringW(sSid.c_str(), sNameKey.c_str(), L"", szName, 256,
                                               sFile.c_str());
            entries.emplace_back(static_cast<int>(platform::GetPrivateProfileIntW(
                                     sSid.c_str(), sId.c_str(), -1, sFile.c_str())),
                                 szName);
        }
        return entries;
    }

    // What is wrong with the list for the schemes known to be there: each must be listed once,
    // under its own name. Empty when nothing is.
    static std::string Misfiled(const std::wstring& sSid,
                                const std::map<int, std::wstring>& known) {
        std::map<int, int> times;
        std::string sWrong;
        for (const auto& [nId, sName] : ListedInFile(sSid)) {
            auto it = known.find(nId);
            if (it == known.end())
                continue;
            times[nId]++;
            if (sName != it->second) {
                sWrong += std::to_string(nId) + " is listed as " + platform::WideToAnsi(sName) +
                          ", not " + platform::WideToAnsi(it->second) + "; ";
            }
        }
        for (const auto& [nId, sName] : known) {
            if (times[nId] != 1)
                sWrong +=
                    std::to_string(nId) + " is listed " + std::to_string(times[nId]) + " times; ";
        }
        return sWrong;
    }
};

TEST_P(HandlersKillLoopTest,
       KillsOfTheHostAndTheServiceLeaveEachAcknowledgedSchemeOnceUnderItsName) {
    // An apply that finds no service gives up soon.
    WriteIni(InstallFile(L"PavlibCfg.ini"), L"PavlibDevMgr", L"TimeoutMS", L"300");
    int nActive = AskInt(m_sAnna, "GET_ACTIVE_SCHEME", {});
    ASSERT_GE(nActive, 0);
    std::mutex processMutex;
    std::shared_ptr<HostProcess> host = m_stage.TakeHost();
    auto currentHost = [&] {
        std::lock_guard lock(processMutex);
        return host;
    };

    // Per user: the schemes whose add was acknowledged and not touched since by a change whose
    // answer was lost, by number with their names.
    struct Model {
        std::string sAccount;
        std::wstring sSid;
        std::map<int, std::wstring> listed;
    };
    std::vector<Model> models = {{m_sAnna, m_sAnnaSid, {}}, {m_sBob, m_sBobSid, {}}};
    std::mutex problemMutex;
    std::vector<std::string> problems;
    auto report = [&](const std::string& sProblem) {
        std::lock_guard lock(problemMutex);
        problems.push_back(sProblem);
    };
    // About 500 kills per version, bounded in time; a sanitized build kills as often in a longer
    // time, so that a slow machine does not make the loop too short to mean something.
    constexpr int kKills = 500;
    const auto deadline =
        std::chrono::steady_clock::now() + platform::testing::Generous(std::chrono::seconds(120));
    std::atomic<bool> bDone{false};

    std::vector<std::thread> clients;
    for (std::size_t u = 0; u < models.size(); u++) {
        clients.emplace_back([&, u] {
            Model& model = models[u];
            std::mt19937 random(static_cast<unsigned>(u) + 11);
            for (int n = 0; !bDone; n++) {
                int nChoice = static_cast<int>(random() % 10);
                if (nChoice < 4 || model.listed.empty()) {
                    std::string sName = "L" + std::to_string(u) + "-" + std::to_string(n);
                    auto reply = TryAsk(*currentHost(), model.sAccount, "ADD_SCHEME_ALL",
                                        BytesOf(Record(sName, nActive)));
                    if (reply && reply->status == MIREL_OPERATION_SUCCESS &&
                        IntOf(reply->result) >= 0)
                        model.listed[IntOf(reply->result)] = platform::AnsiToWide(sName);
                } else {
                    auto scheme = std::next(model.listed.begin(),
                                            static_cast<long>(random() % model.listed.size()));
                    int nId = scheme->first;
                    if (nChoice < 7) {
                        auto reply =
                            TryAsk(*currentHost(), model.sAccount, "DELETE_SCHEME", IntBytes(nId));
                        // Gone, or not known to be there any more.
                        model.listed.erase(scheme);
                        (void)reply;
                    } else if (nChoice < 9) {
                        PM_Power_Scheme_Data_ALL record =
                            Record(platform::WideToAnsi(scheme->second), nActive);
                        record.id = nId;
                        record.AC[PM_ITEM_BACKLIGHT_LEVEL] = static_cast<std::int32_t>(n % 8);
                        auto reply = TryAsk(*currentHost(), model.sAccount, "EDIT_SCHEME_ALL",
                                            BytesOf(record));
                        if (!reply)
                            model.listed.erase(scheme);
                    } else {
                        auto reply =
                            TryAsk(*currentHost(), model.sAccount, "APPLY_SCHEME", IntBytes(nId));
                        if (!reply)
                            model.listed.erase(scheme);
                    }
                }
                // Read here, by another process than the host: every acknowledged change is
                // in the file.
                std::string sWrong = Misfiled(model.sSid, model.listed);
                if (!sWrong.empty())
                    report(model.sAccount + " after step " + std::to_string(n) + ": " + sWrong);
            }
        });
    }
    int nKills = 0;
    {
        std::mt19937 random(5);
        while (nKills < kKills && std::chrono::steady_clock::now() < deadline) {
            platform::Sleep(5 + random() % 40);
            std::lock_guard lock(processMutex);
            if (random() % 3 == 0) {
                // The scheme service, in the middle of an apply or between two.
                if (!m_stage.RestartService()) {
                    ADD_FAILURE() << m_stage.Service().Log();
                    break;
                }
                nKills++;
                continue;
            }
            ::kill(host->Pid(), SIGKILL);
            host->Stop();
            host =
                std::make_shared<HostProcess>(std::vector<std::filesystem::path>{WATTPLUG_LIBRARY},
                                              std::vector<std::string>{"--allow-peer-account"});
            if (!host->Started()) {
                ADD_FAILURE() << host->Log();
                break;
            }
            nKills++;
        }
    }
    bDone = true;
    for (std::thread& client : clients)
        client.join();
    host->Stop();
    host.reset();
    EXPECT_GE(nKills, kKills / 5) << "too few kills within the time";
    EXPECT_THAT(problems, ::testing::IsEmpty());

    ASSERT_TRUE(m_stage.StartHost());
    for (const Model& model : models) {
        SCOPED_TRACE(model.sAccount);
        // The next request that reads the list mends what a kill cut short.
        std::string sFinal = "Final-" + model.sAccount;
        Reply final = Ask(model.sAccount, "ADD_SCHEME_ALL", BytesOf(Record(sFinal, nActive)));
        ASSERT_EQ(final.status, MIREL_OPERATION_SUCCESS);
        std::map<int, std::wstring> expected = model.listed;
        expected[IntOf(final.result)] = platform::AnsiToWide(sFinal);
        EXPECT_EQ(Misfiled(model.sSid, expected), "");
        for (const auto& [nId, sName] : ListedInFile(model.sSid))
            EXPECT_TRUE(CExistence().FindPwrScheme(nId)) << nId << " is listed but gone";
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, HandlersKillLoopTest,
                         ::testing::Values(platform::WindowsVersion::Xp,
                                           platform::WindowsVersion::Vista),
                         platform::testing::VersionParamName);

}  // namespace
