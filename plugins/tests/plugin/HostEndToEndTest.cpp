// The plugin loaded by the real service host, reached over the host's socket.

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PluginTestSupport.h"
#include "RecordingHandlers.h"
#include "client_call.h"
#include "host_process.h"
#include "platform/codepage.h"
#include "platform/handles.h"
#include "platform/sync.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(HostEndToEndTest, process);

namespace {

using mirel::CallStatus;
using mirel::Reply;
using mirel::UniqueFd;
using mirel::testing::HostProcess;

class HostEndToEndTest : public PluginMachineTest {
  protected:
    void TearDown() override {
        // The host is released before the applied signal is closed.
        m_host.reset();
        m_applied.Close();
    }

    void StartHost(const char* szPlugin, const std::vector<std::string>& args = {}) {
        // Only the named plugin is loaded, and args go to the host process as given.
        m_host = std::make_unique<HostProcess>(std::vector<std::filesystem::path>{szPlugin}, args);
        ASSERT_TRUE(m_host->Started()) << m_host->Log();
    }

    // One request on a new connection, named for `account` when given.
    Reply Ask(const std::string& name, const std::string& account = {},
              std::vector<std::byte> init = {}, std::uint32_t capacity = sizeof(RECORDED_CALL)) {
        // Each request gets its own connection, so an assumed account applies to that request
        // only.
        UniqueFd fd = m_host->Connect();
        EXPECT_TRUE(fd);
        // An empty account leaves the connection unnamed.
        if (!account.empty()) {
            EXPECT_EQ(mirel::AssumeAccount(fd.Get(), account), CallStatus::Ok);
        }
        mirel::RequestSpec request;
        request.name = name;
        // init fills the result before the call. A handler that writes nothing leaves those bytes
        // to come back as they were sent.
        request.resultCapacity = capacity;
        request.resultInit = init;
        Reply reply;
        EXPECT_EQ(mirel::Call(fd.Get(), request, reply), CallStatus::Ok);
        return reply;
    }

    static RECORDED_CALL Recorded(const Reply& reply) {
        RECORDED_CALL call{};
        // A zeroed record is returned when the size is wrong, so the caller's checks fail instead
        // of reading past the reply.
        EXPECT_EQ(reply.result.size(), sizeof(call));
        if (reply.result.size() == sizeof(call))
            std::memcpy(&call, reply.result.data(), sizeof(call));
        return call;
    }

    UniqueFd Subscriber() {
        UniqueFd fd = m_host->Connect();
        EXPECT_EQ(mirel::Subscribe(fd.Get()), CallStatus::Ok);
        return fd;
    }

    // The next event on a subscribed connection: its name and integer.
    static std::pair<std::string, std::int32_t> NextEvent(int fd) {
        mirel::Frame frame;
        // Waits up to 10000 ms. Anything other than an event whose payload is one EventHead plus a
        // 4-byte integer yields an empty pair, which matches no expected event.
        EXPECT_EQ(mirel::ReadFrame(fd, frame, 10000), mirel::ReadStatus::Ok);
        if (frame.type != mirel::wire::FrameType::Event ||
            frame.payload.size() != sizeof(mirel::wire::EventHead) + 4)
            return {};
        mirel::wire::EventHead head{};
        std::memcpy(&head, frame.payload.data(), sizeof(head));
        EXPECT_STREQ(head.module, "Tavrin Power Manager");
        std::int32_t nValue = 0;
        std::memcpy(&nValue, frame.payload.data() + sizeof(head), 4);
        return {head.name, nValue};
    }

    std::unique_ptr<HostProcess> m_host;
    SchemeAppliedSignal m_applied;
};

TEST_F(HostEndToEndTest, UnknownNamesAnswerFiveAndLeaveTheResultAlone) {
    // This is the production plugin. None of the four names is served: one has no handler and the
    // others are unknown, so the 4 bytes of 0x77 must come back unchanged.
    StartHost(WATTPLUG_LIBRARY);
    std::vector<std::byte> mine(4, std::byte{0x77});
    for (const char* name : {"POST_DOWN_INTERFACE", "add_scheme", "ADD_SCHEME_ALLX", "NOTHING"}) {
        Reply reply = Ask(name, {}, mine, 4);
        EXPECT_EQ(reply.status, MIREL_REQUEST_UNKNOWN) << name;
        EXPECT_EQ(reply.result, mine) << name;
    }
}

TEST_F(HostEndToEndTest, RoutesEachNameToItsHandlerThroughTheHost) {
    // The recording plugin reports which handler ran and with what code. The last check shows that
    // names are matched case-sensitively through the host too.
    StartHost(WATTPLUG_RECORDING_LIBRARY);
    // clang-format off
    struct {
        const char* name;
        int handler;
        int code;
    } cases[] = {
        {"GET_CPU_SPEED", HANDLER_PWR_SCHEME, 0},
        {"ADD_SCHEME", HANDLER_PWR_SCHEME, 20},
        {"ADD_SCHEME_ALL", HANDLER_PWR_SCHEME, 38},
        {"GET_POWER_INFO", HANDLER_DEVICE, 29},
        {"PUT_STR_INTO_CONFIG", HANDLER_CONFIG, 37},
        {"AUTORUN_PAVRA", HANDLER_PAVRA, 43},
    };
    // clang-format on
    for (const auto& c : cases) {
        Reply reply = Ask(c.name);
        EXPECT_EQ(reply.status, MIREL_OPERATION_SUCCESS) << c.name;
        RECORDED_CALL call = Recorded(reply);
        EXPECT_EQ(call.nHandler, c.handler) << c.name;
        EXPECT_EQ(call.nCode, c.code) << c.name;
    }
    EXPECT_EQ(Ask("add_scheme").status, MIREL_REQUEST_UNKNOWN);
}

TEST_F(HostEndToEndTest, ResolvesTheCallerTheHostStampsFromItsUid) {
    // The account gets this process's uid, so the caller the host stamps on each connection
    // resolves to it.
    platform::Account account = platform::testing::AddTestAccount(
        L"anna", platform::AccountKind::Limited, static_cast<unsigned>(::getuid()));
    ASSERT_FALSE(HasFailure());
    StartHost(WATTPLUG_RECORDING_LIBRARY);
    RECORDED_CALL call = Recorded(Ask("GET_USERID"));
    // The first caller takes user table entry 0, and its SID comes back in the narrow code page.
    EXPECT_EQ(call.nUserIndex, 0);
    EXPECT_EQ(platform::AnsiToWide(call.szSid), account.sid);
}

TEST_F(HostEndToEndTest, ACallerWithoutAccountIsNotResolved) {
    StartHost(WATTPLUG_RECORDING_LIBRARY);
    // A uid with no account gives index -1.
    EXPECT_EQ(Recorded(Ask("GET_USERID")).nUserIndex, -1);
}

TEST_F(HostEndToEndTest, TheUserTableReplacesEntryTwoForASeventeenthCaller) {
    std::vector<std::string> users;
    for (int i = 0; i < 17; ++i) {
        users.push_back("PAVREL-NB\\user" + std::to_string(i));
        AddUser(L"user" + std::to_wstring(i));
    }
    // The flag lets Ask name each connection for a different account.
    StartHost(WATTPLUG_RECORDING_LIBRARY, {"--allow-peer-account"});
    // The first 16 callers take entries 0 to 15 in order.
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(Recorded(Ask("GET_ACTIVE_SCHEME", users[i])).nUserIndex, i);
    }
    // The seventeenth caller takes entry 2. The same name in other case finds it there, user2 is
    // then given entry 2 again, and user3 keeps entry 3.
    EXPECT_EQ(Recorded(Ask("GET_ACTIVE_SCHEME", users[16])).nUserIndex, 2);
    EXPECT_EQ(Recorded(Ask("GET_ACTIVE_SCHEME", "pavrel-nb\\USER16")).nUserIndex, 2);
    EXPECT_EQ(Recorded(Ask("GET_ACTIVE_SCHEME", users[2])).nUserIndex, 2);
    EXPECT_EQ(Recorded(Ask("GET_ACTIVE_SCHEME", users[3])).nUserIndex, 3);
}

TEST_F(HostEndToEndTest, AHandlersEventReachesTheSubscribers) {
    StartHost(WATTPLUG_RECORDING_LIBRARY);
    UniqueFd watcher = Subscriber();
    // The recording handler for SET_CPU_SPEED raises CPU_SPEED_CHANGED with RECORDED_CPU_SPEED,
    // and the subscriber must receive it.
    EXPECT_EQ(Ask("SET_CPU_SPEED").status, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(NextEvent(watcher.Get()),
              std::make_pair(std::string("CPU_SPEED_CHANGED"), RECORDED_CPU_SPEED));
}

TEST_F(HostEndToEndTest, ReportsTheAppliedSchemeToSubscribers) {
    StartHost(WATTPLUG_LIBRARY);
    UniqueFd watcher = Subscriber();
    // Each signal brings SCHEME_APPLIED with the current scheme: 0 before any is set, and 3 after.
    m_applied.Signal();
    EXPECT_EQ(NextEvent(watcher.Get()), std::make_pair(std::string("SCHEME_APPLIED"), 0));
    SetCurrentScheme(3);
    m_applied.Signal();
    EXPECT_EQ(NextEvent(watcher.Get()), std::make_pair(std::string("SCHEME_APPLIED"), 3));
}

TEST_F(HostEndToEndTest, OpensAnApplyEventTheSchemeServiceMadeFirst) {
    MakeLogFolder();
    SetCurrentScheme(5);
    m_applied.Signal();  // made and signalled before the host starts
    StartHost(WATTPLUG_LIBRARY);
    UniqueFd watcher = Subscriber();
    // Whether the signal from before the start reaches this watcher depends on when it
    // subscribed; a fresh one does for sure.
    m_applied.Signal();
    EXPECT_EQ(NextEvent(watcher.Get()), std::make_pair(std::string("SCHEME_APPLIED"), 5));
    // The log must show the line about the apply event.
    EXPECT_NE(Log().find("Create Event APPLY_SCHEME_EVENT\r\n"), std::string::npos);
}

TEST_F(HostEndToEndTest, RequestsBehaveTheSameWithAndWithoutTheLogFolder) {
    StartHost(WATTPLUG_RECORDING_LIBRARY);
    // The first request runs with no log folder and the second runs after the folder is made. Both
    // must answer the same, and the log then holds the message about a missing subkey.
    Reply without = Ask("ADD_SCHEME_ALL");
    MakeLogFolder();
    Reply with = Ask("ADD_SCHEME_ALL");
    EXPECT_EQ(without.status, with.status);
    EXPECT_EQ(without.result, with.result);
    EXPECT_NE(Log().find("can't find subkey&path"), std::string::npos);
}

TEST_F(HostEndToEndTest, StopsTheNotifyThreadBeforeTheHostUnloadsThePlugin) {
    MakeLogFolder();
    StartHost(WATTPLUG_LIBRARY);
    // Stop returns the host's wait status. The host must exit normally with 0, and the log must
    // show the notify handler both entered and returned.
    int status = m_host->Stop();
    ASSERT_TRUE(WIFEXITED(status)) << m_host->Log();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string log = Log();
    EXPECT_NE(log.find("enter PMNotifyHandler\r\n"), std::string::npos);
    EXPECT_NE(log.find("return PMNotifyHandler\r\n"), std::string::npos);
}

}  // namespace
