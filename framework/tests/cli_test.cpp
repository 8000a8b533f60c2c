// The mirel tool, run as a child process against the real host and the test plugin.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "host_process.h"
#include "mirel/records.h"
#include "platform/identity.h"
#include "temp_machine.h"
#include "test_labels.h"
#include "test_support.h"

// Every test here runs mirel as a separate program, so output and exit codes are checked exactly
// as a shell user would see them.
PAVREL_SUITE_LABELS(CliTest, process, threads);

namespace mirel::testing {
namespace {

// What one mirel run left behind; exitCode stays -1 when the program could not be started, did not
// end within the wait, or ended other than by a normal exit.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs mirel with the arguments until it ends (at most 20 s); onFirstLine sees the first line of
// its output as soon as it is there.
Outcome Mirel(const std::vector<std::string>& arguments,
              const std::function<void(const std::string&)>& onFirstLine = nullptr) {
    platform::testing::ChildProcess mirel(MIREL_CLI_PROGRAM, arguments);
    Outcome run;
    if (!mirel.Started())
        return run;
    // One deadline covers both the wait for the first line and the final Wait, so a whole run
    // never takes more than about 20 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Only entered when a callback is given: output is polled every 5 ms and the loop stops at the
    // first newline, when mirel ends, or at the deadline, so onFirstLine is not called at all if
    // mirel ends without printing a full line.
    while (onFirstLine && std::chrono::steady_clock::now() < deadline) {
        const std::string out = mirel.Output();
        if (const auto end = out.find('\n'); end != std::string::npos) {
            onFirstLine(out.substr(0, end));
            break;
        }
        if (!mirel.Running())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Time is spent in the loop above, so only what is left of the 20 s goes to Wait; the clamp
    // keeps a deadline already passed from becoming a negative wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int status = mirel.Wait(std::max(left, std::chrono::milliseconds(0)));
    run.out = mirel.Output();
    run.err = mirel.ErrorOutput();
    // A negative status from Wait, or an end that is not a normal exit (such as a signal), is
    // reported as -1 rather than decoded.
    run.exitCode = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class CliTest : public ::testing::Test {
  protected:
    // Every test runs as the service account; if that cannot be arranged the test stops here
    // before any process is started.
    void SetUp() override { ASSERT_TRUE(platform::RunAsServiceAccount()); }
    // Starts the host with the test plugin only and opens m_control, the connection through which
    // tests script the plugin's answers (Script) and read what it last received (LastParams).
    void StartHost(const std::vector<std::string>& args = {}) {
        m_host = std::make_unique<HostProcess>(
            std::vector<std::filesystem::path>{MIREL_TEST_PLUGIN}, args);
        ASSERT_TRUE(m_host->Started()) << m_host->Log();
        m_control = m_host->Connect();
    }

    // Members are destroyed in reverse order, so the control connection closes first, then the
    // host, and the temporary machine is removed last.
    platform::testing::TempMachine m_machine;
    std::unique_ptr<HostProcess> m_host;
    UniqueFd m_control;
};

// StartHost is not called, so no host is listening; mirel must fail with exit code 3 and say why
// on stderr.
TEST_F(CliTest, SaysClearlyWhenTheHostIsNotRunning) {
    Outcome run = Mirel({"GET_ACTIVE_SCHEME"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("the service host is not running"), std::string::npos) << run.err;
}

TEST_F(CliTest, SendsTypedParametersAndPrintsTheDecodedResult) {
    StartHost();
    // The plugin is told to answer QUERY_SCHEME with status 0 and the 4-byte integer 75, which
    // mirel must print as value=75.
    Script(m_control.Get(), "QUERY_SCHEME", 0, ToBytes(std::int32_t{75}), 4);
    Outcome run = Mirel({"QUERY_SCHEME", "--scheme", "3", "--ac", "1", "--name", "CpuSpeed"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "status=0 MIREL_OPERATION_SUCCESS\nvalue=75\n");
    PM_Variable_Data expected{};
    expected.schemeID = 3;
    expected.ifAC = 1;
    std::strcpy(expected.valName, "CpuSpeed");
    // The expected record is zero-initialised before its fields are set, so the comparison also
    // requires every padding byte and every unused byte of valName to arrive as zero.
    EXPECT_EQ(LastParams(m_control.Get(), "QUERY_SCHEME"), ToBytes(expected));
}

TEST_F(CliTest, TakesRecordsAsFieldValueLists) {
    StartHost();
    Script(m_control.Get(), "EDIT_SCHEME_ALL", 0, ToBytes(std::int32_t{1}), 4);
    // Each argument is field=value; a dotted name such as AC.CpuSpeed sets one element of the AC
    // array, indexed by the item it names.
    Outcome run =
        Mirel({"EDIT_SCHEME_ALL", "id=4", "name=Mine", "AC.CpuSpeed=50", "DC.3G=1", "IfShow=1"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    PM_Power_Scheme_Data_ALL expected{};
    expected.id = 4;
    std::strcpy(expected.name, "Mine");
    expected.AC[PM_ITEM_CPU_SPEED] = 50;
    expected.DC[PM_ITEM_3G] = 1;
    expected.IfShow = 1;
    EXPECT_EQ(LastParams(m_control.Get(), "EDIT_SCHEME_ALL"), ToBytes(expected));

    // The scheme scripted as the answer is the record just sent plus a desc text, so the printout
    // can be checked field by field.
    PM_Power_Scheme_Data_ALL scheme = expected;
    std::strcpy(scheme.desc, "mine alone");
    Script(m_control.Get(), "QUERY_SCHEME_ALL", 0, ToBytes(scheme), sizeof(scheme));
    run = Mirel({"QUERY_SCHEME_ALL", "--scheme", "4"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The searched text starts with a newline, so each field must begin its own line; it also
    // fixes the order name, desc, id, then the AC items.
    EXPECT_NE(run.out.find("\nname=Mine\ndesc=mine alone\nid=4\nAC.CpuSpeed=50\n"),
              std::string::npos)
        << run.out;
    // After the AC list come the DC items, with IfDefault, IconNum and IfShow printed last; unset
    // fields print as 0.
    EXPECT_NE(run.out.find("\nDC.3G=1\nIfDefault=0\nIconNum=0\nIfShow=1\n"), std::string::npos);
}

TEST_F(CliTest, ExitsNonZeroOnAFailedStatus) {
    StartHost();
    // A nonzero status makes mirel exit with 1, yet it still prints both the status with its name
    // and the returned value.
    Script(m_control.Get(), "GET_ACTIVE_SCHEME", 6, ToBytes(std::int32_t{-1}), 4);
    Outcome run = Mirel({"GET_ACTIVE_SCHEME"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "status=6 MIREL_OPERATION_FAIL\nvalue=-1\n");
    // SOMETHING_ELSE is never scripted, so the plugin answers status 5, printed as
    // MIREL_REQUEST_UNKNOWN.
    run = Mirel({"SOMETHING_ELSE", "--raw", "01020304"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("status=5 MIREL_REQUEST_UNKNOWN"), std::string::npos);
}

// No host is started, so exit code 2 here rather than 3 shows that every one of these usages is
// refused before mirel tries to connect.
TEST_F(CliTest, RefusesBadUsageBeforeSendingAnything) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{},
                                               {"QUERY_SCHEME", "--nonsense", "1"},
                                               {"QUERY_SCHEME", "--scheme", "x"},
                                               {"QUERY_SCHEME", "stray"},
                                               {"ECHO", "--raw", "abc"},
                                               {"A_NAME_OF_MORE_THAN_THIRTY_ONE_CHARS"}}) {
        Outcome run = Mirel(args);
        // The first argument, when there is one, names the failing case in the test output.
        EXPECT_EQ(run.exitCode, 2) << (args.empty() ? "" : args[0]);
        EXPECT_FALSE(run.err.empty());
    }
}

// A request whose fields mirel cannot vouch for is refused with what is wrong and how the request
// is written, and the plugin never sees it.
struct RefusedCase {
    // Label shown through SCOPED_TRACE when a case fails.
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> said;  // each must be in the error output
};

// Unlike the test above, a host is running, so these requests are refused by mirel itself and not
// for want of a host.
TEST_F(CliTest, RefusesMissingMalformedAndUnknownFieldsAndRequestsWithoutSending) {
    StartHost();
    // clang-format off
    const RefusedCase cases[] = {
        {"missing only field", {"APPLY_SCHEME"}, {"APPLY_SCHEME needs scheme", "usage: mirel APPLY_SCHEME scheme=N"}},
        {"missing radio value", {"SET_WIRELESS_STATUS"}, {"needs value", "usage: mirel SET_WIRELESS_STATUS value=N"}},
        {"one of several missing", {"EDIT_SCHEME", "schemeID=1", "ifAC=1", "valName=CpuSpeed"}, {"EDIT_SCHEME needs val", "schemeID=N ifAC=N valName=TEXT val=N"}},
        {"missing text", {"PUT_STR_INTO_CONFIG", "kind=1", "file=a.ini", "section=s", "key=k"}, {"needs string"}},
        {"not a number", {"DELETE_SCHEME", "--scheme", "two"}, {"scheme takes a number, not \"two\"", "usage: mirel DELETE_SCHEME"}},
        {"number too big", {"APPLY_SCHEME", "id=4294967296"}, {"is a 32-bit number", "usage: mirel APPLY_SCHEME"}},
        {"text too long", {"ADD_SCHEME", "copyFrom=0", "name=" + std::string(32, 'n')}, {"name holds at most 31 bytes", "usage: mirel ADD_SCHEME name=TEXT copyFrom=N"}},
        {"given twice", {"APPLY_SCHEME", "scheme=1", "id=2"}, {"scheme is given twice"}},
        {"unknown field", {"APPLY_SCHEME", "scheme=1", "colour=2"}, {"APPLY_SCHEME has no parameter colour", "usage: mirel APPLY_SCHEME"}},
        {"fields and raw bytes", {"APPLY_SCHEME", "scheme=1", "--raw", "01000000"}, {"--raw replaces the fields"}},
        {"stray word", {"APPLY_SCHEME", "1"}, {"unexpected argument 1", "usage: mirel APPLY_SCHEME"}},
        {"misspelt request", {"APLY_SCHEME", "scheme=1"}, {"no such request APLY_SCHEME; nearest: APPLY_SCHEME"}},
        {"request in other spelling", {"apply-scheme"}, {"no such request apply-scheme; nearest: APPLY_SCHEME"}},
        {"part of names", {"GET_LAN"}, {"nearest: GET_LAN_STATUS, GET_LAN_ENABLED_STATUS, GET_LAN_SPEED"}},
        {"nothing like it", {"FROBNICATE"}, {"no such request FROBNICATE (mirel list"}},
    };
    // clang-format on
    for (const RefusedCase& c : cases)
        Script(m_control.Get(), c.args.front(), 0, ToBytes(std::int32_t{1}), 4);
    // Every request was scripted first, so anything mirel did send would be recorded; an empty
    // LastParams below proves the plugin never saw the request.
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome run = Mirel(c.args);
        EXPECT_EQ(run.exitCode, 2);
        // Nothing may reach stdout: refusals go only to stderr.
        EXPECT_EQ(run.out, "");
        for (const std::string& text : c.said)
            EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
        EXPECT_TRUE(LastParams(m_control.Get(), c.args.front()).empty());
    }
}

// The exit code depends on both halves of the answer: status 0 with value 2 gives 0, status 0 with
// value -1 gives 4, and status 6 gives 1 whatever the value, so a failed status outranks the
// value.
TEST_F(CliTest, ExitsWithItsOwnCodeWhenSuccessCarriesAFailureValue) {
    StartHost();
    struct Case {
        std::int32_t status;
        std::int32_t value;
        int exitCode;
    };
    for (const Case& c : {Case{0, 2, 0}, Case{0, -1, 4}, Case{6, -1, 1}}) {
        SCOPED_TRACE(c.value);
        Script(m_control.Get(), "APPLY_SCHEME", c.status, ToBytes(c.value), 4);
        Outcome run = Mirel({"APPLY_SCHEME", "scheme=3"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.out.find("value=" + std::to_string(c.value)), std::string::npos);
    }
    // A value that may be negative is not a failure.
    Script(m_control.Get(), "GET_INT_FROM_CONFIG", 0, ToBytes(std::int32_t{-1}), 4);
    // The same -1 from GET_INT_FROM_CONFIG still gives exit code 0, so the value check depends on
    // the request.
    EXPECT_EQ(Mirel({"GET_INT_FROM_CONFIG", "kind=1", "file=a.ini", "section=s", "key=k"}).exitCode,
              0);
}

TEST_F(CliTest, NamingAnAccountNeedsTheHostsTestOption) {
    StartHost();
    // The host is started without its test option, so asking to act for another account is refused
    // and mirel exits with 3.
    Outcome run = Mirel({"--as", "PAVREL-NB\\bob", "GET_USERID"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("refused"), std::string::npos) << run.err;
}

TEST_F(CliTest, WatchPrintsEventsAsTheyCome) {
    StartHost();
    // The callback runs only once the first line is out, so mirel is already watching when the
    // event is raised; --count 1 makes it end after one event.
    Outcome run = Mirel({"watch", "--count", "1"}, [&](const std::string& line) {
        EXPECT_EQ(line, "watching");
        Ask(m_control.Get(), "EVENT",
            Concat(ToBytes(std::int32_t{7}), ToBytes(std::string_view("SCHEME_APPLIED"))));
    });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Each event is printed as its name, its value and the module that raised it in brackets.
    EXPECT_EQ(run.out, "watching\nSCHEME_APPLIED 7 [Mirel Test Plugin]\n");
}

}  // namespace
}  // namespace mirel::testing
