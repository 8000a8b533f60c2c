// The service host, run as a child process with the test plugin and reached over its socket.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "caller_identity.h"
#include "deadlines.h"
#include "host_process.h"
#include "linux_users.h"
#include "mirel/core.h"
#include "mirel/plugin.h"
#include "platform/accounts.h"
#include "platform/codepage.h"
#include "platform/identity.h"
#include "temp_machine.h"
#include "test_accounts.h"
#include "test_labels.h"
#include "test_support.h"

PAVREL_SUITE_LABELS(CallerIdentity, unit);
PAVREL_SUITE_LABELS(HostTest, process, threads);

namespace mirel::testing {
namespace {

// Unlike CliTest, StartHost takes both the host options and the plugin list, and there is no
// control connection: tests talk to the host directly over its socket.
class HostTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(platform::RunAsServiceAccount()); }

    void StartHost(const std::vector<std::string>& args = {},
                   std::vector<std::filesystem::path> plugins = {MIREL_TEST_PLUGIN}) {
        m_host = std::make_unique<HostProcess>(plugins, args);
        ASSERT_TRUE(m_host->Started()) << m_host->Log();
    }

    // The failed expectation marks the test but still returns the empty fd, so the calling test
    // goes on.
    UniqueFd Connect() {
        UniqueFd fd = m_host->Connect();
        EXPECT_TRUE(fd);
        return fd;
    }

    // Signal 0 sends nothing; it only checks that the host process still exists.
    bool HostAlive() const { return m_host && ::kill(m_host->Pid(), 0) == 0; }

    // Reads until the host ends the connection: the error code it sent first, or 0 without one.
    static std::uint32_t ErrorThenEnd(int fd) {
        Frame frame;
        std::uint32_t code = 0;
        // Generous scales the 30 s wait for slow builds; the same wait bounds both reads.
        const int wait =
            static_cast<int>(platform::testing::Generous(std::chrono::seconds(30)).count());
        ReadStatus status = ReadFrame(fd, frame, wait);
        if (status == ReadStatus::Ok && frame.type == wire::FrameType::Error &&
            frame.payload.size() >= sizeof(wire::ErrorHead)) {
            // The error code is the first 4 bytes of the payload; after it the host must end the
            // connection, which the second read checks.
            std::memcpy(&code, frame.payload.data(), sizeof(code));
            status = ReadFrame(fd, frame, wait);
        }
        EXPECT_TRUE(status == ReadStatus::Closed || status == ReadStatus::Broken);
        return code;
    }

    platform::testing::TempMachine m_machine;
    std::unique_ptr<HostProcess> m_host;
};

// What the host stamps on a request from a uid with no account: "*uid-" followed by the uid
// number.
std::string UnmappedName() {
    return "*uid-" + std::to_string(::getuid());
}

// The test account is bound to this process's own uid, so the host finds it from the peer uid; the
// plugin's WHOAMI answer is that machine-qualified account name.
TEST_F(HostTest, StampsRequestsWithTheMachinesAccountForThePeerUid) {
    platform::testing::AddTestAccount(L"anna", platform::AccountKind::Limited,
                                      static_cast<unsigned>(::getuid()), false);
    ASSERT_FALSE(HasFailure());
    StartHost();
    UniqueFd fd = Connect();
    EXPECT_EQ(Text(Ask(fd.Get(), "WHOAMI").result), "PAVREL-NB\\anna");
}

TEST_F(HostTest, StampsAPeerWithoutAccountWithANameNoAccountCanHave) {
    StartHost();
    UniqueFd fd = Connect();
    // This fresh machine has no account for the uid, so the stamp is used.
    EXPECT_EQ(Text(Ask(fd.Get(), "WHOAMI").result), UnmappedName());
}

// Runs without a host, against the host's own functions; uids 0, 1001 and 65534 all lack accounts
// on the fresh machine.
TEST(CallerIdentity, AUidWithoutAccountNeverPassesAsTheAccountOfItsLoginName) {
    platform::testing::TempMachine machine;
    // Even a Linux user whose login name is an account's name ("system") gets the stamp.
    for (uid_t uid : {uid_t{0}, uid_t{1001}, uid_t{65534}}) {
        SCOPED_TRACE(uid);
        std::string stamp = host::AccountNameForUid(uid);
        EXPECT_EQ(stamp, "*uid-" + std::to_string(uid));
        // The stamp must name no account, so it can never be taken for a real one.
        EXPECT_FALSE(platform::FindAccountByName(platform::AnsiToWide(stamp)));
    }
}

TEST_F(HostTest, RefusesAClientThatNamesAnotherAccount) {
    StartHost();
    UniqueFd poser = Connect();
    std::string message;
    // Without the host's test option the request is refused with error code 4 in the message, and
    // then the host closes the connection.
    EXPECT_EQ(AssumeAccount(poser.Get(), "PAVREL-NB\\bob", &message), CallStatus::Refused);
    EXPECT_NE(message.find("code 4"), std::string::npos) << message;
    Frame frame;
    EXPECT_EQ(ReadFrame(poser.Get(), frame, 5000), ReadStatus::Closed);
    // A refused client changes nothing for the next connection, which still gets the stamp.
    UniqueFd fd = Connect();
    EXPECT_EQ(Text(Ask(fd.Get(), "WHOAMI").result), UnmappedName());
}

// With --allow-peer-account the peer sharing the host's uid may name an account, and that choice
// holds only on the connection that made it.
TEST_F(HostTest, TestOptionLetsThePeerOfTheHostsUidNameAnAccount) {
    StartHost({"--allow-peer-account"});
    UniqueFd fd = Connect();
    ASSERT_EQ(AssumeAccount(fd.Get(), "PAVREL-NB\\bob"), CallStatus::Ok);
    EXPECT_EQ(Text(Ask(fd.Get(), "WHOAMI").result), "PAVREL-NB\\bob");
    UniqueFd other = Connect();
    EXPECT_EQ(Text(Ask(other.Get(), "WHOAMI").result), UnmappedName());
}

TEST(CallerIdentity, OnlyTheHostsOwnUidMayNameAnAccountAndOnlyWithTheOption) {
    // Permission needs both the option and two equal uids; any other combination is refused.
    EXPECT_TRUE(host::MayAssumeAccount(true, 1000, 1000));
    EXPECT_FALSE(host::MayAssumeAccount(true, 1001, 1000));
    EXPECT_FALSE(host::MayAssumeAccount(false, 1000, 1000));
    // A name to act as must be non-empty, free of NUL bytes, and at most 255 bytes long.
    EXPECT_FALSE(host::ValidAssumedName(""));
    EXPECT_FALSE(host::ValidAssumedName(std::string("a\0b", 3)));
    EXPECT_FALSE(host::ValidAssumedName(std::string(256, 'a')));
    EXPECT_TRUE(host::ValidAssumedName(std::string(255, 'a')));
}

TEST_F(HostTest, GivesThePluginTheCapacityAskedForAndReturnsNoMore) {
    StartHost();
    UniqueFd fd = Connect();
    std::vector<std::byte> hundred(100, std::byte{7});

    // 100 bytes are echoed but the capacity is 8, so only 8 come back; with capacity 0 nothing
    // comes back.
    Reply echo = Ask(fd.Get(), "ECHO", hundred, 8);
    EXPECT_EQ(echo.status, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(echo.result, std::vector<std::byte>(8, std::byte{7}));

    EXPECT_TRUE(Ask(fd.Get(), "ECHO", hundred, 0).result.empty());
    // A plugin that claims more than it was given, or writes past what it was given.
    EXPECT_EQ(Ask(fd.Get(), "OVERCLAIM", {}, 16).result.size(), 16u);
    EXPECT_EQ(Ask(fd.Get(), "SCRIBBLE", {}, 4).result, std::vector<std::byte>(4, std::byte{0xAB}));
    EXPECT_EQ(Ask(fd.Get(), "ECHO", hundred, 100).result, hundred);
}

TEST_F(HostTest, AResultThePluginDoesNotWriteComesBackAsTheClientSentIt) {
    StartHost();
    UniqueFd fd = Connect();
    std::vector<std::byte> mine = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
    // The 4 bytes passed as the initial result fill the result before the plugin runs; an unknown
    // request leaves them alone, so they come back as sent.
    Reply reply = Ask(fd.Get(), "NO_SUCH_REQUEST", {}, 4, mine);
    EXPECT_EQ(reply.status, MIREL_REQUEST_UNKNOWN);
    EXPECT_EQ(reply.result, mine);
}

TEST_F(HostTest, AnswersThePluginsStatusAndTheRequestThreadsLastError) {
    StartHost();
    UniqueFd fd = Connect();
    // The plugin fails and sets the thread's last error to 1234, which the host sends back with
    // the status.
    Reply failed = Ask(fd.Get(), "LASTERROR", ToBytes(std::int32_t{1234}));
    EXPECT_EQ(failed.status, MIREL_OPERATION_FAIL);
    EXPECT_EQ(failed.lastError, 1234u);
    // The next request on the same connection reports last error 0, so one request's last error
    // never leaks into the next.
    Reply next = Ask(fd.Get(), "STATUS", ToBytes(std::int32_t{1}));
    EXPECT_EQ(next.status, MIREL_OPERATION_NOT_SUPPORTED);
    EXPECT_EQ(next.lastError, 0u);
}

TEST_F(HostTest, RoutesByModuleId) {
    StartHost();
    UniqueFd fd = Connect();
    // A request routed to the test plugin's module id is served.
    EXPECT_EQ(Ask(fd.Get(), "STATUS", ToBytes(std::int32_t{0}), 4, {}, kTestPluginModuleId).status,
              MIREL_OPERATION_SUCCESS);
    // An unknown module id gets MIREL_REQUEST_UNKNOWN with ERROR_MOD_NOT_FOUND as last error.
    Reply nowhere = Ask(fd.Get(), "STATUS", ToBytes(std::int32_t{0}), 4, {}, "No Such Module");
    EXPECT_EQ(nowhere.status, MIREL_REQUEST_UNKNOWN);
    EXPECT_EQ(nowhere.lastError, platform::ERROR_MOD_NOT_FOUND);
}

// A malformed frame ends its own connection with an error, and nothing else.
struct Garbage {
    const char* what;
    std::vector<std::byte> bytes;
    std::uint32_t expectedError;  // 0: only that the connection ends
};

// A frame header with the payload's true length, then the payload; magic and version can be
// overridden to build bad headers.
std::vector<std::byte> RawFrame(std::uint16_t type, const std::vector<std::byte>& payload,
                                std::uint32_t magic = wire::kMagic,
                                std::uint16_t version = wire::kVersion) {
    wire::FrameHeader header{magic, version, type, static_cast<std::uint32_t>(payload.size())};
    return Concat(ToBytes(header), payload);
}

// A RequestHead followed by bodyBytes zero bytes; the lengths in the head are left as given, so
// they can disagree with bodyBytes on purpose.
std::vector<std::byte> RawRequest(wire::RequestHead head, std::size_t bodyBytes) {
    return RawFrame(static_cast<std::uint16_t>(wire::FrameType::Request),
                    Concat(ToBytes(head), std::vector<std::byte>(bodyBytes)));
}

wire::RequestHead Head(const char* name, std::uint32_t params = 0, std::uint32_t capacity = 4,
                       std::uint32_t init = 0) {
    wire::RequestHead head{};
    // strncpy pads the rest of the name with zeros; a name filling the whole field would have no
    // terminator, which is why the no-NUL cases below use memset instead.
    std::strncpy(head.name, name, sizeof(head.name));
    head.paramsLen = params;
    head.resultCapacity = capacity;
    head.resultInitLen = init;
    return head;
}

std::vector<Garbage> GarbageCases() {
    constexpr auto kRequest = static_cast<std::uint16_t>(wire::FrameType::Request);
    constexpr auto kMalformed = static_cast<std::uint32_t>(wire::ErrorCode::MalformedFrame);
    constexpr auto kTooLarge = static_cast<std::uint32_t>(wire::ErrorCode::FrameTooLarge);
    constexpr auto kBadName = static_cast<std::uint32_t>(wire::ErrorCode::BadName);
    std::vector<Garbage> cases;
    // Header faults (magic, version, type) and a Response frame, which only a host sends, all give
    // MalformedFrame.
    cases.push_back({"bad magic", RawFrame(kRequest, {}, 0xDEADBEEF), kMalformed});
    cases.push_back({"bad version", RawFrame(kRequest, {}, wire::kMagic, 9), kMalformed});
    cases.push_back({"unknown type", RawFrame(42, {}), kMalformed});
    cases.push_back({"a host's frame",
                     RawFrame(static_cast<std::uint16_t>(wire::FrameType::Response),
                              std::vector<std::byte>(12)),
                     kMalformed});
    wire::FrameHeader huge{wire::kMagic, wire::kVersion, kRequest, wire::kMaxPayload + 1};
    // Only the header is sent, with a length one past kMaxPayload: FrameTooLarge.
    cases.push_back({"oversized", ToBytes(huge), kTooLarge});
    cases.push_back({"short request", RawFrame(kRequest, std::vector<std::byte>(20)), kMalformed});
    // The head claims 10 parameter bytes where the frame carries 5.
    cases.push_back({"lengths do not add up", RawRequest(Head("ECHO", 10), 5), kMalformed});
    cases.push_back(
        {"more initial bytes than capacity", RawRequest(Head("ECHO", 0, 4, 8), 8), kMalformed});
    cases.push_back({"capacity beyond the bound",
                     RawRequest(Head("ECHO", 0, wire::kMaxResult + 1), 0), kMalformed});
    wire::RequestHead unterminated = Head("");
    std::memset(unterminated.name, 'A', sizeof(unterminated.name));
    // A name or module that fills its field with no terminator gets BadName.
    cases.push_back({"32-byte name without NUL", RawRequest(unterminated, 0), kBadName});
    wire::RequestHead badModule = Head("ECHO");
    std::memset(badModule.module, 'M', sizeof(badModule.module));
    cases.push_back({"module without NUL", RawRequest(badModule, 0), kBadName});
    std::vector<std::byte> noise(1000);
    // A fixed seed gives the same 1000 bytes on every run; for noise only the end of the
    // connection is checked.
    std::mt19937 random(42);
    for (auto& b : noise)
        b = static_cast<std::byte>(random());
    cases.push_back({"noise", noise, 0});
    return cases;
}

TEST_F(HostTest, AMalformedFrameEndsOnlyItsOwnConnection) {
    StartHost();
    // The bystander stays connected through every case and is checked after each, so one bad frame
    // must not disturb another client.
    UniqueFd bystander = Connect();
    ASSERT_EQ(Ask(bystander.Get(), "STATUS", ToBytes(std::int32_t{0})).status, 0);
    for (const auto& garbage : GarbageCases()) {
        SCOPED_TRACE(garbage.what);
        UniqueFd fd = Connect();
        ASSERT_EQ(::send(fd.Get(), garbage.bytes.data(), garbage.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(garbage.bytes.size()));
        std::uint32_t code = ErrorThenEnd(fd.Get());
        if (garbage.expectedError) {
            EXPECT_EQ(code, garbage.expectedError);
        }
        EXPECT_EQ(Ask(bystander.Get(), "ECHO", ToBytes(std::string_view("still here")), 10).result,
                  ToBytes(std::string_view("still here")));
    }
    EXPECT_TRUE(HostAlive());
}

// 64 threads each open their own connection and send 20 ECHO requests, each with text unique to
// thread and request, so a reply sent to the wrong connection would not match; all 1280 must come
// back right.
TEST_F(HostTest, ServesSixtyFourClientsAtOnce) {
    StartHost();
    constexpr int kClients = 64;
    constexpr int kRequests = 20;
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            UniqueFd fd = m_host->Connect();
            if (!fd)
                return;
            for (int r = 0; r < kRequests; ++r) {
                std::string text = "client " + std::to_string(c) + " request " + std::to_string(r);
                RequestSpec request;
                request.name = "ECHO";
                auto params = ToBytes(std::string_view(text));
                request.params = params;
                request.resultCapacity = 64;
                Reply reply;
                if (Call(fd.Get(), request, reply) == CallStatus::Ok &&
                    Text(reply.result) == text) {
                    ++good;
                }
            }
        });
    }
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(good.load(), kClients * kRequests);
}

// A child that sends `frame` and then waits to be killed.
pid_t ClientThatSends(const HostProcess& host, const std::vector<std::byte>& frame) {
    // The child never returns into the test: it sends and then sleeps in pause until killed, so
    // the test must kill it and reap it with WaitChild.
    pid_t pid = ::fork();
    if (pid == 0) {
        UniqueFd fd = host.Connect();
        if (fd)
            ::send(fd.Get(), frame.data(), frame.size(), MSG_NOSIGNAL);
        for (;;)
            ::pause();
    }
    return pid;
}

TEST_F(HostTest, KeepsServingWhenClientsAreKilledMidRequest) {
    StartHost();
    UniqueFd fd = Connect();
    // INFLIGHT answers how many requests the plugin is running at the moment.
    auto inFlight = [&] { return Int(Ask(fd.Get(), "INFLIGHT").result); };

    // Killed while the plugin runs its request: the answer has nowhere to go.
    auto sleep = RawRequest(Head("SLEEP", 4, 4), 4);
    std::int32_t ms = 300;
    // The 4-byte sleep time, 300 ms, goes right after the frame header and the RequestHead, in the
    // zero body RawRequest left.
    std::memcpy(sleep.data() + sizeof(wire::FrameHeader) + sizeof(wire::RequestHead), &ms, 4);
    pid_t waiting = ClientThatSends(*m_host, sleep);
    // The kill comes only once the request is in the plugin, so its answer will have no connection
    // to go to.
    ASSERT_TRUE(Eventually([&] { return inFlight() == 1; }));
    ::kill(waiting, SIGKILL);
    WaitChild(waiting, std::chrono::seconds(5));

    // Killed half-way through sending its frame.
    auto half = RawRequest(Head("ECHO", 100, 4), 100);
    // The head promises 100 parameter bytes, but only the first half of the frame is ever sent.
    half.resize(half.size() / 2);
    pid_t halfway = ClientThatSends(*m_host, half);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(halfway, SIGKILL);
    WaitChild(halfway, std::chrono::seconds(5));

    // Both abandoned requests must be cleared from the in-flight count, and the host must still
    // answer.
    EXPECT_TRUE(Eventually([&] { return inFlight() == 0; }));
    EXPECT_EQ(Ask(fd.Get(), "STATUS", ToBytes(std::int32_t{0})).status, 0);
    EXPECT_TRUE(HostAlive());
}

// The EVENT request's parameters: the 4-byte value, then the event name without a terminator.
std::vector<std::byte> EventParams(std::int32_t value, const std::string& name) {
    return Concat(ToBytes(value), ToBytes(std::string_view(name)));
}

struct ReceivedEvent {
    std::string module;
    std::string name;
    std::int32_t value = 0;
};

// Reads one frame within 5 s and expects an EventHead followed by a 4-byte value; a short payload
// leaves the fields it cannot fill at their defaults.
ReceivedEvent NextEvent(int fd) {
    Frame frame;
    ReceivedEvent event;
    EXPECT_EQ(ReadFrame(fd, frame, 5000), ReadStatus::Ok);
    EXPECT_EQ(frame.type, wire::FrameType::Event);
    if (frame.payload.size() < sizeof(wire::EventHead))
        return event;
    wire::EventHead head{};
    std::memcpy(&head, frame.payload.data(), sizeof(head));
    event.module = head.module;
    event.name = head.name;
    EXPECT_EQ(head.dataLen, 4u);
    if (frame.payload.size() >= sizeof(head) + 4) {
        std::memcpy(&event.value, frame.payload.data() + sizeof(head), 4);
    }
    return event;
}

TEST_F(HostTest, HandsEveryEventToEverySubscriberInOrder) {
    StartHost();
    UniqueFd first = Connect(), second = Connect(), sender = Connect();
    ASSERT_EQ(Subscribe(first.Get()), CallStatus::Ok);
    ASSERT_EQ(Subscribe(second.Get()), CallStatus::Ok);
    // Three events are raised in turn on a connection that is not subscribed.
    Ask(sender.Get(), "EVENT", EventParams(1, "FIRST"));
    // A name too long for the wire is dropped, not cut.
    Ask(sender.Get(), "EVENT", EventParams(2, std::string(70, 'X')));
    Ask(sender.Get(), "EVENT", EventParams(3, "THIRD"));
    for (int fd : {first.Get(), second.Get()}) {
        // Each subscriber must see FIRST then THIRD; the 70-character name never arrives, so the
        // next event after FIRST is THIRD.
        ReceivedEvent a = NextEvent(fd), b = NextEvent(fd);
        EXPECT_EQ(a.module, kTestPluginModuleId);
        EXPECT_EQ(a.name, "FIRST");
        EXPECT_EQ(a.value, 1);
        EXPECT_EQ(b.name, "THIRD");
        EXPECT_EQ(b.value, 3);
    }
}

TEST_F(HostTest, StopsInOrderOnSigterm) {
    // The variable is set only around StartHost, so the host started there inherits it; the plugin
    // writes its log to that file.
    auto log = m_machine.Folder() / "plugin.log";
    ::setenv("MIREL_TEST_PLUGIN_LOG", log.c_str(), 1);
    StartHost();
    ::unsetenv("MIREL_TEST_PLUGIN_LOG");
    UniqueFd subscriber = Connect();
    ASSERT_EQ(Subscribe(subscriber.Get()), CallStatus::Ok);

    // A request still running when the signal comes is finished before the plugin goes. It runs
    // long enough that a slow machine (or a sanitizer build) still sees it in flight; the thread
    // is joined also when a check below gives up.
    std::jthread slow([&] {
        UniqueFd fd = m_host->Connect();
        Ask(fd.Get(), "SLEEP", ToBytes(std::int32_t{2000}));
    });
    UniqueFd fd = Connect();
    ASSERT_TRUE(Eventually([&] { return Int(Ask(fd.Get(), "INFLIGHT").result) == 1; }));
    // Stop returns the host's wait status, and only after the sleeping request has been answered.
    int status = m_host->Stop();
    slow.join();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(log);
    std::string line;
    EXPECT_TRUE(std::getline(in, line));
    // The plugin's first log line is checked after a clean exit with status 0.
    EXPECT_EQ(line, "uninitialized");
    Frame frame;
    // The subscriber gets no further frame once the host is gone, and the socket file is removed.
    EXPECT_NE(ReadFrame(subscriber.Get(), frame, 5000), ReadStatus::Ok);
    EXPECT_FALSE(std::filesystem::exists(m_machine.Get().RunFolder() / wire::kSocketName));
}

TEST_F(HostTest, OneHostPerMachine) {
    StartHost();
    // A second host started on the same machine must refuse to run and say why, while the first
    // keeps serving.
    HostProcess second({MIREL_TEST_PLUGIN});
    EXPECT_FALSE(second.Started());
    EXPECT_NE(second.Log().find("another mirel-host"), std::string::npos) << second.Log();
    UniqueFd fd = Connect();
    EXPECT_EQ(Ask(fd.Get(), "STATUS", ToBytes(std::int32_t{0})).status, 0);
}

TEST_F(HostTest, LeavesOutAPluginThatCannotBeLoadedOrInitialised) {
    // A plugin path that cannot be loaded is logged and skipped; the host still starts with the
    // plugin that loads.
    StartHost({}, {"/no/such/libPlugin.so", MIREL_TEST_PLUGIN});
    EXPECT_NE(m_host->Log().find("cannot load plugin /no/such/libPlugin.so"), std::string::npos);
    m_host.reset();

    ::setenv("MIREL_TEST_PLUGIN_FAIL", "1", 1);
    HostProcess failing({MIREL_TEST_PLUGIN});
    ::unsetenv("MIREL_TEST_PLUGIN_FAIL");
    EXPECT_FALSE(failing.Started());
    EXPECT_NE(failing.Log().find("failed to initialise (status 6)"), std::string::npos);
    EXPECT_NE(failing.Log().find("no plugin could be loaded"), std::string::npos);
}

// Whether the host serves a request on this connection (rather than turning it away).
bool Answers(int fd) {
    RequestSpec request;
    request.name = "STATUS";
    Reply reply;
    return Call(fd, request, reply) == CallStatus::Ok;
}

// Opens connections until `count` of them are served; the host's own start-up probe may still
// hold a place for a moment.
bool FillConnections(const HostProcess& host, std::size_t count, std::vector<UniqueFd>* served) {
    // A connection that is not served is closed when the attempt ends, so it does not keep a place
    // while the next attempt is made.
    return Eventually([&] {
        UniqueFd fd = host.Connect();
        if (Answers(fd.Get()))
            served->push_back(std::move(fd));
        return served->size() == count;
    });
}

TEST_F(HostTest, TurnsAwayConnectionsBeyondItsLimit) {
    // With at most 2 connections, a third is turned away with Busy; once one served connection is
    // closed, a new one is served again, which may take a moment while the host notices the close.
    StartHost({"--max-connections", "2"});
    std::vector<UniqueFd> served;
    ASSERT_TRUE(FillConnections(*m_host, 2, &served));
    UniqueFd third = Connect();
    EXPECT_EQ(ErrorThenEnd(third.Get()), static_cast<std::uint32_t>(wire::ErrorCode::Busy));
    served.pop_back();
    EXPECT_TRUE(Eventually([&] {
        UniqueFd fd = m_host->Connect();
        return Answers(fd.Get());
    }));
}

// Mode 0666 lets every local user connect; who may do what is decided from the peer uid, not from
// the file's mode.
TEST_F(HostTest, TheSocketIsOpenToEveryLocalUser) {
    StartHost();
    struct stat st {};
    ASSERT_EQ(::stat((m_machine.Get().RunFolder() / wire::kSocketName).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(HostTest, OneUserHoldsNoMoreThanItsShareOfConnections) {
    // All connections here come from one uid, so its share of 3 is reached and the fourth gets
    // Busy.
    StartHost({"--max-connections-per-user", "3"});
    std::vector<UniqueFd> served;
    ASSERT_TRUE(FillConnections(*m_host, 3, &served));
    UniqueFd fourth = Connect();
    EXPECT_EQ(ErrorThenEnd(fourth.Get()), static_cast<std::uint32_t>(wire::ErrorCode::Busy));
}

TEST_F(HostTest, EndsAConnectionWhoseFirstFrameNeverBegins) {
    // With a 300 ms frame deadline, a connection that sends nothing is ended with MalformedFrame.
    StartHost({"--frame-deadline", "300"});
    UniqueFd silent = Connect();
    // Only the deadline ends a connection that says nothing, and it ends it with this error.
    EXPECT_EQ(ErrorThenEnd(silent.Get()),
              static_cast<std::uint32_t>(wire::ErrorCode::MalformedFrame));
    // A connection that has sent its first request may then stay idle.
    UniqueFd idle = Connect();
    EXPECT_TRUE(Answers(idle.Get()));
    // 600 ms is twice the frame deadline, yet a connection that has already sent its first request
    // is still served.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(Answers(idle.Get()));
}

TEST_F(HostTest, AWatchingConnectionStaysOpenUntilTheHostStops) {
    // A Watch frame counts as the connection's first frame: for 700 ms, past the 300 ms deadline,
    // the host sends nothing and keeps the connection open.
    StartHost({"--frame-deadline", "300"});
    UniqueFd watch = Connect();
    ASSERT_TRUE(WriteFrame(watch.Get(), wire::FrameType::Watch));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    pollfd p{watch.Get(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the host said something or went away";
    // Stopping the host then ends the watch with a clean close.
    EXPECT_EQ(m_host->Stop(), 0);
    Frame frame;
    EXPECT_EQ(ReadFrame(watch.Get(), frame, 5000), ReadStatus::Closed);
}

TEST_F(HostTest, EndsAFrameThatTrickles) {
    StartHost({"--frame-deadline", "500"});
    UniqueFd slow = Connect();
    // Header, RequestHead and 100 parameter bytes, sent one byte at a time against a 500 ms
    // deadline.
    auto frame = RawRequest(Head("ECHO", 100, 4), 100);
    // One byte every 100 ms never stalls a single wait, but the whole frame takes far too long:
    // the host ends it long before its last byte.
    std::size_t sent = 0;
    for (; sent < frame.size(); ++sent) {
        if (::send(slow.Get(), frame.data() + sent, 1, MSG_NOSIGNAL) != 1)
            break;
        pollfd p{slow.Get(), POLLIN, 0};
        // Each byte waits up to 100 ms for the socket to become readable; the loop stops at the
        // first sign the host has answered or ended the connection.
        if (::poll(&p, 1, 100) != 0)
            break;  // the host answered or ended the connection
    }
    EXPECT_LT(sent, frame.size()) << "the whole frame went through";
    EXPECT_EQ(ErrorThenEnd(slow.Get()),
              static_cast<std::uint32_t>(wire::ErrorCode::MalformedFrame));
}

// A connection made with the given effective uid: the kernel reports that uid as the peer's, as
// it would for another user's process. The folders on the way to the socket are opened to others
// first, as a machine's run folder is.
UniqueFd ConnectAsUid(const HostProcess& host, const std::filesystem::path& machineFolder,
                      uid_t uid) {
    // Walks from the run folder up toward the root, adding search permission for group and others
    // at each level so another uid can reach the socket.
    for (auto folder = (machineFolder / "run"); folder.has_relative_path() && folder != "/";
         folder = folder.parent_path()) {
        std::filesystem::permissions(
            folder, std::filesystem::perms::others_exec | std::filesystem::perms::group_exec,
            std::filesystem::perm_options::add);
    }
    const uid_t own = ::geteuid();
    // seteuid needs root; on failure an empty fd is returned and the calling check fails.
    if (::seteuid(uid) != 0)
        return UniqueFd();
    UniqueFd fd = host.Connect();
    // The effective uid is restored before returning, so the rest of the test runs with the
    // original uid.
    EXPECT_EQ(::seteuid(own), 0);
    return fd;
}

TEST_F(HostTest, AnAdministratorIsServedWhenTheUsersHoldAllTheyMay) {
    // Connecting as other uids takes root, as making Linux users does.
    PAVREL_REQUIRE_ROOT();
    constexpr uid_t kAdministratorUid = 42006;
    ASSERT_EQ(platform::machine_admin::AddAccount(L"olga", platform::AccountKind::Administrator,
                                                  kAdministratorUid),
              platform::ERROR_SUCCESS);
    // Of 10 places, 2 are held back: four users with 2 connections each take 8, the 10 less the 2
    // reserved, so a fifth user gets Busy while the administrator and the service account still
    // get in.
    StartHost({"--max-connections", "10", "--max-connections-per-user", "2",
               "--reserved-connections", "2"});
    // Four users hold all they may: each two connections, one of them a subscription, which the
    // idle limit never closes and which counts against its user's share all the same.
    std::vector<UniqueFd> held;
    for (uid_t uid : {42001u, 42002u, 42003u, 42004u}) {
        SCOPED_TRACE(uid);
        UniqueFd request = ConnectAsUid(*m_host, m_machine.Folder(), uid);
        ASSERT_TRUE(Answers(request.Get()));
        UniqueFd events = ConnectAsUid(*m_host, m_machine.Folder(), uid);
        ASSERT_EQ(Subscribe(events.Get()), CallStatus::Ok);
        UniqueFd third = ConnectAsUid(*m_host, m_machine.Folder(), uid);
        // A third connection from the same uid is over its share of 2.
        EXPECT_EQ(ErrorThenEnd(third.Get()), static_cast<std::uint32_t>(wire::ErrorCode::Busy));
        held.push_back(std::move(request));
        held.push_back(std::move(events));
    }
    // A fifth user finds the users' connections all taken ...
    UniqueFd fifth = ConnectAsUid(*m_host, m_machine.Folder(), 42005);
    EXPECT_EQ(ErrorThenEnd(fifth.Get()), static_cast<std::uint32_t>(wire::ErrorCode::Busy));
    // ... while the administrator and the service account are still served.
    UniqueFd administrator = ConnectAsUid(*m_host, m_machine.Folder(), kAdministratorUid);
    EXPECT_TRUE(Answers(administrator.Get()));
    UniqueFd service = Connect();
    EXPECT_TRUE(Answers(service.Get()));
}

TEST_F(HostTest, ClosesAnIdleConnectionButKeepsWatchesAndSubscriptions) {
    // With a 300 ms idle limit, the connection that only made a request is ended with Idle.
    StartHost({"--idle-limit", "300"});
    UniqueFd watch = Connect(), events = Connect(), idle = Connect();
    ASSERT_TRUE(WriteFrame(watch.Get(), wire::FrameType::Watch));
    ASSERT_EQ(Subscribe(events.Get()), CallStatus::Ok);
    ASSERT_TRUE(Answers(idle.Get()));
    EXPECT_EQ(ErrorThenEnd(idle.Get()), static_cast<std::uint32_t>(wire::ErrorCode::Idle));
    // The other two have been silent for longer than the one that was closed.
    for (int fd : {watch.Get(), events.Get()}) {
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "the host said something or went away";
    }
}

TEST_F(HostTest, AClientGoesOnAfterTheHostClosedItsIdleConnections) {
    StartHost({"--idle-limit", "300"});
    // The library keeps one connection open between calls; after the first call that connection is
    // left idle.
    ASSERT_EQ(Mirel_Initialize(), MIREL_OPERATION_SUCCESS);
    char buffer[64] = {};
    unsigned length = 0;
    ASSERT_EQ(Mirel_SendRequest("STATUS", nullptr, 0, buffer, sizeof(buffer), &length, nullptr),
              MIREL_OPERATION_SUCCESS);
    // The kept connection is closed by the host; the next call still reaches it.
    UniqueFd probe = Connect();
    ASSERT_TRUE(Answers(probe.Get()));
    EXPECT_EQ(ErrorThenEnd(probe.Get()), static_cast<std::uint32_t>(wire::ErrorCode::Idle));
    // The next call must still succeed after the host closed the library's kept connection.
    EXPECT_EQ(Mirel_SendRequest("STATUS", nullptr, 0, buffer, sizeof(buffer), &length, nullptr),
              MIREL_OPERATION_SUCCESS);
}

TEST_F(HostTest, GivesTheMemoryOfALoadBackAndHoldsLittlePerIdleConnection) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an instrumented allocator keeps freed memory on purpose";
#endif
    // Memory is measured with 256 served connections held open at once.
    constexpr std::size_t kLoad = 256;
    StartHost({"--max-connections", "300", "--max-connections-per-user", "300"});
    {
        // A first connection is served and closed, and then a fresh one must be served, before the
        // idle baseline is read.
        UniqueFd warm = Connect();
        ASSERT_TRUE(Answers(warm.Get()));
    }
    ASSERT_TRUE(Eventually([&] {
        UniqueFd fd = Connect();
        return Answers(fd.Get());
    }));
    const long idleKb = platform::testing::ResidentKiB(m_host->Pid());
    ASSERT_GT(idleKb, 0);
    std::vector<UniqueFd> load;
    for (std::size_t i = 0; i < kLoad; ++i) {
        load.push_back(Connect());
        ASSERT_TRUE(Answers(load.back().Get())) << i;
    }
    const long loadedKb = platform::testing::ResidentKiB(m_host->Pid());
    // The growth per connection is averaged over the load: for example, idle 4000 KB and loaded
    // 12192 KB give (12192 - 4000) / 256 = 32 KB each, within the 64 KB bound.
    const long perConnectionKb = (loadedKb - idleKb) / static_cast<long>(kLoad);
    std::printf("host memory: idle %ld KB, %zu connections %ld KB (%ld KB each)\n", idleKb, kLoad,
                loadedKb, perConnectionKb);
    EXPECT_LE(perConnectionKb, 64);
    load.clear();
    long afterKb = 0;
    // The threads end on their own once their connections close.
    EXPECT_TRUE(Eventually([&] {
        afterKb = platform::testing::ResidentKiB(m_host->Pid());
        // Once the load is closed, memory must fall back to at most 1.5 times the idle figure:
        // with idle 4000 KB, after must be at most 6000 KB.
        return afterKb * 2 <= idleKb * 3;
    })) << "idle "
        << idleKb << " KB, after the load " << afterKb << " KB";
    std::printf("host memory after the load: %ld KB\n", afterKb);
}

}  // namespace
}  // namespace mirel::testing
