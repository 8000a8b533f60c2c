// The system on a notebook shared by real Linux users: limited users, an administrator and a
// user without an account call the real mirel-host with Wattplug through the mirel tool, each as
// his own uid, and try what a hostile pupil would. Every attempt is refused with a clear status
// and changes nothing; what the tray application does for its own user still works.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "EndToEndSupport.h"
#include "HandlersTestSupport.h"
#include "child_process.h"
#include "deadlines.h"
#include "linux_users.h"
#include "pavlib_install/installer.h"
#include "platform/paths.h"
#include "platform/power_status.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(MultiUserEndToEndTest, process);

extern char** environ;

namespace {

using namespace handlers_test;
using platform::testing::LinuxUser;

constexpr int kStatusZero = 0;   // mirel's exit code for status 0
constexpr int kOtherStatus = 1;  // and for any other status

// Connections that one user holds at the host's socket, and the pipes they say and learn
// through when they hold and when to let go.
struct Crowd {
    std::string socket;
    int count;
    int ready[2] = {-1, -1};
    int release[2] = {-1, -1};
};

int Connect(const std::string& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Says it holds, then waits until the test lets go (closes its end of the release pipe).
bool HoldUntilReleased(Crowd* crowd) {
    if (::write(crowd->ready[1], "h", 1) != 1)
        return false;
    char end = 0;
    while (::read(crowd->release[0], &end, 1) > 0) {
    }
    return true;
}

// Opens many connections and keeps them, idle, until released.
int OpenCrowd(void* context) {
    auto* crowd = static_cast<Crowd*>(context);
    ::close(crowd->ready[0]);
    ::close(crowd->release[1]);
    for (int i = 0; i < crowd->count; ++i)
        Connect(crowd->socket);
    return HoldUntilReleased(crowd) ? 0 : 1;
}

// Sends the first bytes of a frame and no more until released; then answers whether the host
// still kept the connection, as it must while the frame's deadline has not passed.
int Trickle(void* context) {
    auto* crowd = static_cast<Crowd*>(context);
    ::close(crowd->ready[0]);
    ::close(crowd->release[1]);
    int fd = Connect(crowd->socket);
    if (fd < 0 || ::send(fd, "PMRL", 4, MSG_NOSIGNAL) != 4 || !HoldUntilReleased(crowd))
        return 1;
    char byte = 0;
    bool open = ::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
    return open ? 0 : 2;
}

struct PathAttempt {
    std::string path;
};

int TryRead(void* context) {
    auto* attempt = static_cast<PathAttempt*>(context);
    int fd = ::open(attempt->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        return 0;
    return errno == EACCES ? 13 : 1;
}

class MultiUserEndToEndTest : public HandlersMachineTest {
  protected:
    MultiUserEndToEndTest() : HandlersMachineTest(MachineFor(platform::WindowsVersion::Xp)) {}

    void SetUp() override {
        PAVREL_REQUIRE_ROOT();
        HandlersMachineTest::SetUp();
        std::string why;
        for (auto [role, slot] : {std::pair{"a", &m_anna}, std::pair{"b", &m_bert},
                                  std::pair{"c", &m_carl}, std::pair{"d", &m_dora}}) {
            *slot = LinuxUser::Create(role, &why);
            ASSERT_TRUE(*slot) << why;
        }
        WriteIni(InstallFile(L"PavlibCfg.ini"), L"PavlibDevMgr", L"TimeoutMS", L"10000");
        m_annaAccount = platform::testing::AddTestAccount(L"anna", platform::AccountKind::Limited,
                                                          m_anna->Uid());
        m_bertAccount = platform::testing::AddTestAccount(L"bert", platform::AccountKind::Limited,
                                                          m_bert->Uid());
        platform::testing::AddTestAccount(L"carl", platform::AccountKind::Administrator,
                                          m_carl->Uid());
        ASSERT_TRUE(m_stage.Start());
    }
    void TearDown() override { m_stage.Stop(); }

    // The mirel tool run as user: its exit code and output.
    platform::testing::UserRun Mirel(const LinuxUser& user, const std::vector<std::string>& args) {
        return platform::testing::RunAsUser(user.Uid(), user.Gid(), MIREL_CLI_PROGRAM, args);
    }
    int MirelStatus(const LinuxUser& user, const std::vector<std::string>& args) {
        return Mirel(user, args).exitCode;
    }
    // The new scheme's id from an ADD_SCHEME by user.
    int AddScheme(const LinuxUser& user, const std::string& sName) {
        platform::testing::UserRun run = Mirel(user, {"ADD_SCHEME", "name=" + sName, "copyFrom=0"});
        EXPECT_EQ(run.exitCode, kStatusZero) << run.output;
        std::size_t at = run.output.find("value=");
        return at == std::string::npos ? -1 : std::stoi(run.output.substr(at + 6));
    }
    std::string SocketPath() const { return (m_machine.Get().RunFolder() / "mirel.sock").string(); }

    std::unique_ptr<LinuxUser> m_anna, m_bert, m_carl, m_dora;
    platform::Account m_annaAccount, m_bertAccount;
    // The frame deadline outlasts every wait of a test, so that no connection is ended by it
    // while the test holds it.
    EndToEndStage m_stage{
        EndToEndStage::Callers::ByTheirUid,
        {"--frame-deadline",
         std::to_string(platform::testing::Generous(std::chrono::seconds(120)).count())}};
};

TEST_F(MultiUserEndToEndTest, AUserReadsOnlyHisOwnListThroughTheConfigurationRequests) {
    std::string sAnna = platform::WideToAnsi(m_annaAccount.sid);
    std::string sBert = platform::WideToAnsi(m_bertAccount.sid);
    int nId = AddScheme(*m_bert, "Bert only");
    ASSERT_GE(nId, 0);
    std::wstring sBertsList = ReadIni(UserSchemes(), m_bertAccount.sid.c_str(), L"Scheme0");
    ASSERT_EQ(sBertsList, std::to_wstring(nId));

    // clang-format off
    struct Case { const char* what; std::vector<std::string> args; int expected; };
    const Case cases[] = {
        {"own list",            {"GET_INT_FROM_CONFIG", "kind=1", "file=UserSchemes.ini", "section=" + sAnna, "key=Number"}, kStatusZero},
        {"another's list",      {"GET_INT_FROM_CONFIG", "kind=1", "file=UserSchemes.ini", "section=" + sBert, "key=Scheme0"}, kOtherStatus},
        {"another's name",      {"GET_STR_FROM_CONFIG", "kind=1", "file=UserSchemes.ini", "section=" + sBert, "key=SchemeName0"}, kOtherStatus},
        {"the shared store",    {"GET_STR_FROM_CONFIG", "kind=1", "file=PowerSchemes.ini", "section=Scheme" + std::to_string(nId), "key=Name"}, kOtherStatus},
        {"empty another's list", {"PUT_INT_INTO_CONFIG", "kind=1", "file=UserSchemes.ini", "section=" + sBert, "key=Number", "value=0"}, kOtherStatus},
        {"rewrite own list",    {"PUT_INT_INTO_CONFIG", "kind=1", "file=UserSchemes.ini", "section=" + sAnna, "key=Scheme0", "value=" + std::to_string(nId)}, kOtherStatus},
        {"a file of his own",   {"PUT_STR_INTO_CONFIG", "kind=1", "file=Flood.ini", "section=" + sAnna, "key=A", "string=x"}, kOtherStatus},
        {"a missing file",      {"GET_INT_FROM_CONFIG", "kind=1", "file=Missing.ini", "section=" + sAnna, "key=A"}, kOtherStatus},
        {"the install folder",  {"PUT_INT_INTO_CONFIG", "kind=0", "file=PavlibCfg.ini", "section=PavraCfg", "key=MaxSchemeNum", "value=1"}, kOtherStatus},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MirelStatus(*m_anna, c.args), c.expected);
    }
    EXPECT_EQ(ReadIni(UserSchemes(), m_bertAccount.sid.c_str(), L"Number"), L"1");
    EXPECT_EQ(ReadIni(UserSchemes(), m_annaAccount.sid.c_str(), L"Scheme0"), L"<none>");
    std::filesystem::path hostFolder = platform::ToHostPath(UserSchemes()).value().parent_path();
    EXPECT_FALSE(std::filesystem::exists(hostFolder / "Flood.ini"));
    EXPECT_FALSE(std::filesystem::exists(hostFolder / "Missing.ini"));
    EXPECT_EQ(ReadIni(InstallFile(L"PavlibCfg.ini"), L"PavraCfg", L"MaxSchemeNum"), L"15");
}

TEST_F(MultiUserEndToEndTest, AUserCannotChangeDeleteOrApplyAnotherUsersScheme) {
    int nBerts = AddScheme(*m_bert, "Bert only");
    int nAnnas = AddScheme(*m_anna, "Anna only");
    ASSERT_GE(nBerts, 0);
    ASSERT_GE(nAnnas, 0);
    std::string sBerts = std::to_string(nBerts);
    // clang-format off
    struct Case { const char* what; std::vector<std::string> args; };
    const Case cases[] = {
        {"edit",        {"EDIT_SCHEME", "schemeID=" + sBerts, "ifAC=1", "valName=CpuSpeed", "val=50"}},
        {"delete",      {"DELETE_SCHEME", "id=" + sBerts}},
        {"apply",       {"APPLY_SCHEME", "id=" + sBerts}},
        {"clear all",   {"CLEAR_SCHEMES", "which=1"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MirelStatus(*m_anna, c.args), kOtherStatus);
    }
    EXPECT_EQ(ReadIni(UserSchemes(), m_bertAccount.sid.c_str(), L"Scheme0"),
              std::to_wstring(nBerts));
    EXPECT_EQ(
        MirelStatus(*m_bert, {"QUERY_SCHEME", "schemeID=" + sBerts, "ifAC=1", "valName=CpuSpeed"}),
        kStatusZero);
    // Each still does all of it to his own.
    EXPECT_EQ(MirelStatus(*m_anna, {"EDIT_SCHEME", "schemeID=" + std::to_string(nAnnas), "ifAC=1",
                                    "valName=CpuSpeed", "val=100"}),
              kStatusZero);
    EXPECT_EQ(MirelStatus(*m_anna, {"APPLY_SCHEME", "id=" + std::to_string(nAnnas)}), kStatusZero);
    EXPECT_EQ(MirelStatus(*m_bert, {"DELETE_SCHEME", "id=" + sBerts}), kStatusZero);
    // The administrator clears everybody's.
    EXPECT_EQ(MirelStatus(*m_carl, {"CLEAR_SCHEMES", "which=1"}), kStatusZero);
}

TEST_F(MultiUserEndToEndTest, AUidWithoutAccountIsRefusedEverythingThatNeedsOne) {
    platform::testing::UserRun who = Mirel(*m_dora, {"GET_USERID"});
    EXPECT_EQ(who.exitCode, kOtherStatus) << who.output;
    // clang-format off
    const std::vector<std::string> attempts[] = {
        {"ADD_SCHEME", "name=Nobody", "copyFrom=0"},
        {"PUT_STR_INTO_CONFIG", "kind=0", "file=PavlibCfg.ini", "section=PavlibCfg", "key=UserScheme", "string=x"},
        {"GET_INT_FROM_CONFIG", "kind=1", "file=UserSchemes.ini", "section=UserList", "key=Number"},
    };
    // clang-format on
    for (const auto& args : attempts) {
        SCOPED_TRACE(args.front());
        EXPECT_EQ(MirelStatus(*m_dora, args), kOtherStatus);
    }
    EXPECT_EQ(ReadIni(InstallFile(L"PavlibCfg.ini"), L"PavlibCfg", L"UserScheme"),
              L"UserSchemes.ini");
    EXPECT_EQ(MirelStatus(*m_anna, {"GET_USERID"}), kStatusZero);
}

TEST_F(MultiUserEndToEndTest, OneUsersConnectionsNeitherFillTheHostNorHoldIt) {
    Crowd crowd{SocketPath(), 300};
    Crowd trickle{SocketPath(), 1};
    std::vector<pid_t> holders;
    using Body = int (*)(void*);
    const std::tuple<LinuxUser*, Body, Crowd*> holding[] = {{m_dora.get(), OpenCrowd, &crowd},
                                                            {m_bert.get(), Trickle, &trickle}};
    for (auto [who, body, held] : holding) {
        ASSERT_EQ(::pipe(held->ready), 0);
        ASSERT_EQ(::pipe(held->release), 0);
        pid_t pid = platform::testing::StartAsUser(who->Uid(), who->Gid(), body, held);
        ::close(held->ready[1]);
        ::close(held->release[0]);
        ASSERT_GT(pid, 0);
        holders.push_back(pid);
        char said = 0;
        ASSERT_EQ(::read(held->ready[0], &said, 1), 1) << "a holder did not connect";
        ::close(held->ready[0]);
    }
    // Served while the crowd and the unfinished frame are still held: a host that waited for
    // either would answer only once the frame's deadline (far beyond any wait here) ended it.
    platform::testing::UserRun run = Mirel(*m_anna, {"GET_USERID"});
    EXPECT_EQ(run.exitCode, kStatusZero) << run.output;
    for (Crowd* held : {&crowd, &trickle})
        ::close(held->release[1]);
    EXPECT_EQ(platform::testing::WaitChild(holders[0], std::chrono::seconds(10)), 0);
    EXPECT_EQ(platform::testing::WaitChild(holders[1], std::chrono::seconds(10)), 0)
        << "the host ended the unfinished frame before it served the other user";
}

TEST_F(MultiUserEndToEndTest, AUserCannotReadAnotherUsersProfile) {
    std::filesystem::path bertsProfile = platform::ToHostPath(m_bertAccount.profile).value();
    PathAttempt folder{bertsProfile.string()};
    PathAttempt hive{(bertsProfile / "NTUSER.DAT").string()};
    EXPECT_EQ(platform::testing::ForkAsUser(m_anna->Uid(), m_anna->Gid(), TryRead, &folder), 13);
    EXPECT_EQ(platform::testing::ForkAsUser(m_anna->Uid(), m_anna->Gid(), TryRead, &hive), 13);
    EXPECT_EQ(platform::testing::ForkAsUser(m_bert->Uid(), m_bert->Gid(), TryRead, &hive), 0);
}

TEST_F(MultiUserEndToEndTest, TheHostsListsAreReadOnlyThroughItsRequests) {
    ASSERT_GE(AddScheme(*m_bert, "Bert only"), 0);
    // The lists and the scheme store are files of the service account's profile, which the
    // kernel opens for neither limited user, while the administrator reads them.
    for (const std::wstring& file : {UserSchemes(), Store()}) {
        PathAttempt attempt{platform::ToHostPath(file).value().string()};
        SCOPED_TRACE(attempt.path);
        ASSERT_TRUE(std::filesystem::exists(attempt.path));
        for (const LinuxUser* user : {m_anna.get(), m_bert.get()})
            EXPECT_EQ(platform::testing::ForkAsUser(user->Uid(), user->Gid(), TryRead, &attempt),
                      13);
        EXPECT_EQ(platform::testing::ForkAsUser(m_carl->Uid(), m_carl->Gid(), TryRead, &attempt),
                  0);
    }
    EXPECT_EQ(
        MirelStatus(*m_bert, {"GET_INT_FROM_CONFIG", "kind=1", "file=UserSchemes.ini",
                              "section=" + platform::WideToAnsi(m_bertAccount.sid), "key=Number"}),
        kStatusZero);
}

// The real tray program as a limited user: it starts on the list that the host keeps for him,
// and its write under the local machine is refused as Windows refuses it, which leaves it the
// installation's default.
TEST_F(MultiUserEndToEndTest, ALimitedUsersTrayStartsOnHisOwnList) {
    const int nScheme = AddScheme(*m_anna, "Anna only");
    ASSERT_GE(nScheme, 0);
    // Her profile says that the scheme is not shown, so the tray's first run begins, and with it
    // its write under the local machine.
    const std::filesystem::path profile = m_machine.Drive(
        "Documents and Settings/anna/Local Settings/Application Data/Tavrin/Pavlib/"
        "Cfg/PavrelProfile.ini");
    std::filesystem::create_directories(profile.parent_path());
    {
        std::ofstream out(profile, std::ios::binary | std::ios::trunc);
        out << "[Scheme" << nScheme << "]\r\nIfShow=0\r\n";
    }
    ASSERT_EQ(::chown(profile.c_str(), m_anna->Uid(), m_anna->Gid()), 0);
    // On mains power no scheme switches a device off, so no device dialog waits for an answer.
    ASSERT_TRUE(platform::notebook::SetAcOnline(true));
    const std::filesystem::path logs = m_machine.Drive("temp1234567890");
    ASSERT_EQ(::chmod(logs.c_str(), 01777), 0);
    std::filesystem::remove(logs / "pavra.log");
    platform::testing::ChildProcess::Options options;
    options.env.emplace();
    for (char** entry = environ; *entry; ++entry)
        options.env->push_back(*entry);
    options.env->push_back("QT_QPA_PLATFORM=offscreen");
    platform::testing::ChildProcess tray(
        "/usr/bin/setpriv",
        {"--reuid=" + std::to_string(m_anna->Uid()), "--regid=" + std::to_string(m_anna->Gid()),
         "--clear-groups", pavlib_install::BuiltPrograms().tray.string()},
        options);
    ASSERT_TRUE(tray.Started());
    // Without a notification area the program waits for one once its start is done.
    auto log = [&] { return ReadLog("pavra.log"); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (log().find("CSchemeEx::SetAutoRunFlag") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && tray.Running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string sLog = log();
    EXPECT_NE(sLog.find("CSchemeEx::SetAutoRunFlag"), std::string::npos)
        << sLog << tray.ErrorOutput();
    EXPECT_NE(sLog.find("InitCfgFile: Number = 1"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("szName=Anna only"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("failed in GetAutoRunFlag! Lasterror=5"), std::string::npos) << sLog;
    EXPECT_TRUE(tray.Running());
    tray.Stop();
}

}  // namespace
