// The service as the separate process it is: serving the boards, refusing bad requests, one
// instance per machine, and a clean stop.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "board_client.h"
#include "child_process.h"
#include "request.h"
#include "scheme_service_process.h"
#include "service_machine.h"
#include "small_tmpfs.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(ServiceProcessTest, process);

namespace schemesvc {
namespace {

using testing::BoardClient;
using ::testing::HasSubstr;
using testing::RecordedSchemeId;
using testing::RequestBytes;
using testing::SchemeServiceProcess;
using testing::SchemeServiceProgram;
using testing::ServiceMachineTest;

class ServiceProcessTest : public ServiceMachineTest {
  protected:
    // Starts a service that must refuse to serve: it ends with status 1 and says why.
    static void ExpectRefusal(const std::string& reason) {
        // Constructing starts the program and waits for the serving line. A refusing program ends
        // first, so Started is false and Wait collects its exit status within 10 seconds.
        SchemeServiceProcess service;
        EXPECT_FALSE(service.Started());
        int status = service.Wait(std::chrono::seconds(10));
        // The assert stops the test before WEXITSTATUS is read from a status that is not a normal
        // exit, such as the -1 of a process that had to be killed.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_THAT(service.Log(), HasSubstr(reason));
    }
};

TEST_F(ServiceProcessTest, AppliesASchemeForAClientInAnotherProcess) {
    SchemeServiceProcess service;
    ASSERT_TRUE(service.Started()) << service.Log();
    BoardClient client;
    ASSERT_TRUE(client.Opened()) << client.LastError();

    // The client runs in the test process and the service in the child, so the request and the
    // answer cross between processes through the boards.
    auto answer = client.SendCommand(kApplyScheme, 4, L"C:\\Cfg");
    ASSERT_TRUE(answer.has_value()) << service.Log();
    EXPECT_EQ(answer->code, kDone);
    EXPECT_EQ(answer->value, 0u);
    EXPECT_EQ(RecordedSchemeId(), 4u);

    // The service goes on serving after each request.
    answer = client.SendCommand(kApplyScheme, 1, L"");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(RecordedSchemeId(), 1u);
}

TEST_F(ServiceProcessTest, MalformedRequestsGetAFailureNoticeAndChangeNothing) {
    SchemeServiceProcess service;
    ASSERT_TRUE(service.Started()) << service.Log();
    BoardClient client;
    ASSERT_TRUE(client.Opened()) << client.LastError();
    // A first apply of 2 sets the id that both malformed requests must leave in place.
    ASSERT_EQ(client.SendCommand(kApplyScheme, 2, L"")->code, kDone);

    // A byte count past the board.
    auto pastTheBoard = RequestBytes(kApplyScheme, 5, L"C:\\Cfg");
    const std::uint32_t tooMany = 2000;
    // Offset 8 is the header's third field, payloadBytes, after command and value at 4 bytes each:
    // 2000 replaces the true count, 14 for the 6 units of L"C:\\Cfg" and the terminator.
    std::memcpy(pastTheBoard.data() + 8, &tooMany, sizeof(tooMany));
    // No terminator anywhere on the board.
    std::array<std::byte, kBoardSize> unterminated;
    // 0x41 in every byte leaves no zero UTF-16 unit anywhere, while 1012 is a count that fits, so
    // only the missing terminator is wrong.
    unterminated.fill(std::byte{0x41});
    const BoardHeader header{kApplyScheme, 6, 1012};
    std::memcpy(unterminated.data(), &header, sizeof(header));

    for (std::span<const std::byte> request :
         {std::span<const std::byte>(pastTheBoard), std::span<const std::byte>(unterminated)}) {
        auto answer = client.Send(request);
        // Malformed requests must still be answered, with a failure notice, so the client does not
        // wait for nothing.
        ASSERT_TRUE(answer.has_value()) << service.Log();
        EXPECT_NE(answer->code, kDone);
    }
    // Neither request changed the id recorded by the first apply.
    EXPECT_EQ(RecordedSchemeId(), 2u);
    EXPECT_THAT(service.Log(), HasSubstr("malformed request"));
}

TEST_F(ServiceProcessTest, ASecondInstanceRefusesToStart) {
    SchemeServiceProcess first;
    ASSERT_TRUE(first.Started()) << first.Log();

    // The second instance starts while the first one serves and must exit with status 1, naming
    // the other instance as the reason.
    ExpectRefusal("another pavlib-schemesvc already serves");

    // The first one is untouched by the attempt.
    BoardClient client;
    ASSERT_TRUE(client.Opened());
    EXPECT_EQ(client.SendCommand(kApplyScheme, 3, L"")->code, kDone);
}

TEST_F(ServiceProcessTest, RefusesBoardsThatAnotherProcessServes) {
    std::string error;
    // The request board now exists before any service starts, made by this process, which the
    // service must take as a sign that another process serves.
    auto squatter = Board::Create(kRequestBoard, &error);
    ASSERT_TRUE(squatter.has_value()) << error;

    ExpectRefusal("exists already: another process serves the boards");
}

TEST_F(ServiceProcessTest, BoardsThatOutlivedAnEarlierServiceAreServedAgain) {
    // The client lives outside the block, so it keeps the boards open after the service that made
    // them has been killed.
    std::optional<BoardClient> keeper;
    {
        SchemeServiceProcess first;
        ASSERT_TRUE(first.Started()) << first.Log();
        keeper.emplace();
        ASSERT_TRUE(keeper->Opened()) << keeper->LastError();
        ::kill(first.Pid(), SIGKILL);
        // SIGKILL ends the service without a chance to clean up; Wait reaps it before the next
        // service starts.
        first.Wait(std::chrono::seconds(10));
    }
    // The client still holds the boards of the killed service.
    SchemeServiceProcess next;
    ASSERT_TRUE(next.Started()) << next.Log();
    // The request goes through the boards the old client still holds, so the next service must be
    // serving those same boards.
    auto answer = keeper->SendCommand(kApplyScheme, 5, L"");
    ASSERT_TRUE(answer.has_value()) << next.Log();
    EXPECT_EQ(answer->code, kDone);
    EXPECT_EQ(RecordedSchemeId(), 5u);
}

TEST_F(ServiceProcessTest, TheAnswerCarriesBackTheTagThatFollowedThePayload) {
    SchemeServiceProcess service;
    ASSERT_TRUE(service.Started()) << service.Log();
    BoardClient client;
    ASSERT_TRUE(client.Opened()) << client.LastError();
    auto request = RequestBytes(kApplyScheme, 2, L"C:\\Cfg");
    // The tag follows the payload's terminator, past the byte count the header declares.
    const std::uint32_t tag = 0x1234ABCD;
    const std::size_t at = request.size();
    request.resize(at + sizeof(tag));
    std::memcpy(request.data() + at, &tag, sizeof(tag));
    auto answer = client.Send(request);
    ASSERT_TRUE(answer.has_value()) << service.Log();
    EXPECT_EQ(answer->code, kDone);
    // The answer's payloadBytes field must hold the tag, the 4 bytes that came right after the
    // request's payload.
    EXPECT_EQ(answer->payloadBytes, tag);
}

TEST_F(ServiceProcessTest, OnAReadOnlyMachineFolderItNamesTheFolderAsTheCause) {
    // A 256 MiB tmpfs is mounted over the machine folder; the test is skipped where the mount is
    // not possible.
    platform::testing::SmallTmpfs tmpfs(m_machine.Folder(), 256 * 1024 * 1024);
    SKIP_UNLESS_MOUNTED(tmpfs);
    ASSERT_TRUE(tmpfs.MakeReadOnly());
    // The log cannot go into the machine folder now.
    const std::filesystem::path log = m_machine.Folder().string() + "-readonly-service.log";
    // The child is started directly with the log file as its last argument, and the file is read
    // once WaitChild returns.
    pid_t pid = platform::testing::StartChild(SchemeServiceProgram(), {}, std::nullopt, log);
    ASSERT_GT(pid, 0);
    int status = platform::testing::WaitChild(pid, std::chrono::seconds(10));
    std::ifstream in(log);
    std::string sLog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is removed before the asserts, so a failing assert does not leave it behind.
    std::filesystem::remove(log);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_THAT(sLog, HasSubstr("cannot be written"));
    EXPECT_THAT(sLog, HasSubstr("Read-only file system"));
    // The log must name the unwritable folder as the cause and must not blame a schema version.
    EXPECT_THAT(sLog, ::testing::Not(HasSubstr("schema version")));
}

TEST_F(ServiceProcessTest, StopsCleanlyOnSigtermAndItsBoardsGoWithIt) {
    SchemeServiceProcess service;
    ASSERT_TRUE(service.Started()) << service.Log();

    // Stop sends SIGTERM; an exit with status 0 means the service stopped by itself within the
    // default 10 seconds.
    int status = service.Stop();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_THAT(service.Log(), HasSubstr("pavlib-schemesvc: stopped"));
    BoardClient client;
    // ERROR_FILE_NOT_FOUND shows that the boards are gone, not merely refused to this account.
    EXPECT_FALSE(client.Opened());
    EXPECT_EQ(client.LastError(), platform::ERROR_FILE_NOT_FOUND);

    // Nothing of it blocks the next start.
    SchemeServiceProcess next;
    // The new start succeeds, so nothing left behind counts as another serving instance.
    EXPECT_TRUE(next.Started()) << next.Log();
}

TEST_F(ServiceProcessTest, OnlyTheServiceAccountOpensTheBoards) {
    SchemeServiceProcess service;
    ASSERT_TRUE(service.Started()) << service.Log();
    // The limited account is added while this process still acts as the service account.
    AddLimitedUser(L"anna");
    ASSERT_TRUE(platform::RunAsAccount(L"anna"));
    BoardClient asUser;
    EXPECT_FALSE(asUser.Opened());
    // Access denied rather than file not found: the boards exist, but the limited account may not
    // open them.
    EXPECT_EQ(asUser.LastError(), platform::ERROR_ACCESS_DENIED);

    ASSERT_TRUE(platform::RunAsServiceAccount());
    BoardClient asService;
    EXPECT_TRUE(asService.Opened());
}

}  // namespace
}  // namespace schemesvc
