// The exchange with the scheme service: against the real service in its own process, and against
// a stand-in in this process where the answer itself is under test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "InterProcessBoard.h"
#include "LibraryTestSupport.h"
#include "PavlibCfg.h"
#include "platform/handles.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "scheme_service_process.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(ServiceAnswerTest, unit);
PAVREL_SUITE_LABELS(ServiceCallTest, process);
PAVREL_TEST_LABELS(ServiceCallTest, ManyThreadsApplyingAtOnceAreEachAnsweredForTheirOwnRequest,
                   process, threads);

namespace {

using schemesvc::testing::RecordedSchemeId;
using schemesvc::testing::SchemeServiceProcess;
using ::testing::HasSubstr;
using ::testing::Not;

// This is the payload of most apply calls. The board holds it as 16-bit units plus its terminating
// NUL, so its payload size is 2 × (wcslen + 1) bytes, as the time-out test checks.
const wchar_t s_szFolder[] = L"C:\\WINDOWS\\system32\\config\\systemprofile\\Tavrin\\Pavlib\\Cfg";

// CPavlibBase is abstract; any class of the library makes the call.
long Call(unsigned int nCommand, const wchar_t* szPayload, platform::DWORD dwValue,
          platform::DWORD dwTimeoutMs = 5000) {
    CPavlibCfg caller;
    // Each call builds a fresh object, passes nullptr as the fourth argument and waits up to
    // dwTimeoutMs. The tests get 0 or the service's own value when an answer arrives, and E_FAIL
    // on every failure.
    return caller.ServiceCall(nCommand, szPayload, dwValue, nullptr, dwTimeoutMs);
}

class ServiceCallTest : public LibraryMachineTest {
  protected:
    void SetUp() override {
        // The base SetUp runs first. The log folder is then made so the library's log lines can be
        // checked through Log().
        LibraryMachineTest::SetUp();
        MakeLogFolder();
    }
};

TEST_F(ServiceCallTest, TheSchemeServiceAppliesASchemeAndAnswersZero) {
    // The event is manual-reset and is made unsignalled before the service starts. Once set it
    // stays set, so the zero-wait check below can see that applying the scheme signalled it.
    platform::HANDLE hApplied =
        platform::CreateEventW(nullptr, platform::TRUE, platform::FALSE, L"ApplySchemeEvent");
    SchemeServiceProcess service;
    ASSERT_TRUE(service.Started()) << service.Log();

    // Scheme id 4 travels as the value, and it is the id the service records.
    EXPECT_EQ(Call(IPB_COMMAND_APPLY_SCHEME, s_szFolder, 4), 0);
    EXPECT_EQ(RecordedSchemeId(), 4u);
    EXPECT_EQ(platform::WaitForSingleObject(hApplied, 0), platform::WAIT_OBJECT_0);
    EXPECT_THAT(Log(), HasSubstr("CDevMgr::DoStateChangeRemote got result 0\r\n\r\n"));
    // The service reports the folder it was given once it has answered.
    service.Stop();
    EXPECT_THAT(service.Log(), HasSubstr(platform::ToUtf8(s_szFolder)));
    platform::CloseHandle(hApplied);
}

TEST_F(ServiceCallTest, RefusedCommandsOfTheSchemeServiceFail) {
    SchemeServiceProcess service;
    ASSERT_TRUE(service.Started()) << service.Log();

    // The device-state command and the unknown command 9 are both refused. The library turns the
    // service's failure notice into E_FAIL, and no scheme id is recorded.
    EXPECT_EQ(Call(IPB_COMMAND_DEVICE_STATE, L"PCI\\VEN_8086&DEV_10D3\\1", 1), platform::E_FAIL);
    EXPECT_EQ(Call(9, L"", 4), platform::E_FAIL);
    EXPECT_THAT(Log(), HasSubstr("A failure notice received in CDevMgr\r\n"));
    EXPECT_FALSE(RecordedSchemeId().has_value());
}

TEST_F(ServiceCallTest, APayloadMustFitTheBoard) {
    SchemeServiceProcess service;
    ASSERT_TRUE(service.Started()) << service.Log();

    // 505 characters plus the NUL make 1012 payload bytes, and that request is sent. 506
    // characters make 1014 bytes, and pasting them onto the board fails before anything reaches
    // the service, so the recorded id stays 1.
    EXPECT_EQ(Call(IPB_COMMAND_APPLY_SCHEME, std::wstring(505, L'x').c_str(), 1), 0);
    EXPECT_EQ(Call(IPB_COMMAND_APPLY_SCHEME, std::wstring(506, L'x').c_str(), 2), platform::E_FAIL);
    EXPECT_THAT(Log(), HasSubstr("Paste data to outbound board failed in CDevMgr.\r\n"));
    EXPECT_EQ(RecordedSchemeId(), 1u);
}

TEST_F(ServiceCallTest, WithoutTheSchemeServiceTheParameterBoardIsNotTouched) {
    // Only the parameter board stands, as if the service had gone half-way.
    CInterProcessBoard para;
    // Only the parameter board exists, so the call fails while opening the inbound board, before
    // it writes anything.
    ASSERT_EQ(para.Reset(IPB_PARA_BOARD, IPB_BOARD_SIZE, 1, 0), platform::S_OK);

    EXPECT_EQ(Call(IPB_COMMAND_APPLY_SCHEME, s_szFolder, 4), platform::E_FAIL);

    // The header is filled with nines so the read must overwrite every field. All zeros afterwards
    // and no raised flag show that the request was never pasted.
    IpbDataHeader header = {9, 9, 9};
    ASSERT_EQ(para.Read(0, &header, sizeof(header)), platform::S_OK);
    EXPECT_EQ(header.code, 0u);
    EXPECT_EQ(header.value, 0u);
    EXPECT_EQ(header.payloadBytes, 0u);
    EXPECT_EQ(para.IsDataAvailble(0), 0);
    EXPECT_THAT(Log(), HasSubstr("Open inbound board failed in CDevMgr"));
}

TEST_F(ServiceCallTest, NoAnswerWithinTheTimeOutFails) {
    CInterProcessBoard rslt;
    CInterProcessBoard para;
    // Both boards exist but nothing reads them, so the 20 ms time-out ends the wait.
    ASSERT_EQ(rslt.Reset(IPB_RSLT_BOARD, IPB_BOARD_SIZE, 1, 0), platform::S_OK);
    ASSERT_EQ(para.Reset(IPB_PARA_BOARD, IPB_BOARD_SIZE, 1, 0), platform::S_OK);

    EXPECT_EQ(Call(IPB_COMMAND_APPLY_SCHEME, s_szFolder, 4, 20), platform::E_FAIL);
    EXPECT_THAT(Log(), HasSubstr("Waiting inbound board data timeout.\r\n"));

    // The request stands on the board, announced, for a service that comes late.
    IpbDataHeader header = {};
    ASSERT_EQ(para.Read(0, &header, sizeof(header)), platform::S_OK);
    // The request stays as written: code 3 for the apply command, the value 4, 2 × (wcslen + 1)
    // payload bytes, and the flag still up.
    EXPECT_EQ(header.code, 3u);
    EXPECT_EQ(header.value, 4u);
    EXPECT_EQ(header.payloadBytes, 2 * (wcslen(s_szFolder) + 1));
    EXPECT_EQ(para.IsDataAvailble(0), 1);
}

TEST_F(ServiceCallTest, WithTheLogFolderMissingTheCallWorksTheSame) {
    // The folder is removed before the service starts. The call must still answer 0 and must not
    // make the folder again.
    std::filesystem::remove_all(LogFolder());
    SchemeServiceProcess service;
    ASSERT_TRUE(service.Started()) << service.Log();
    EXPECT_EQ(Call(IPB_COMMAND_APPLY_SCHEME, s_szFolder, 4), 0);
    EXPECT_FALSE(std::filesystem::exists(LogFolder()));
}

TEST_F(ServiceCallTest, ManyThreadsApplyingAtOnceAreEachAnsweredForTheirOwnRequest) {
    SchemeServiceProcess service;
    ASSERT_TRUE(service.Started()) << service.Log();
    // Each thread t sends its own index as the scheme id for 8 rounds and writes only slot t × 8 +
    // i, so thread 3's round 5 lands in slot 29. Slots start at 1, so a slot left unwritten fails
    // the Each(0) check.
    for (int nThreads : {2, 16}) {
        SCOPED_TRACE(nThreads);
        const int ROUNDS = 8;
        std::vector<long> results(static_cast<std::size_t>(nThreads * ROUNDS), 1);
        std::vector<std::thread> threads;
        for (int t = 0; t < nThreads; t++) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < ROUNDS; i++)
                    results[static_cast<std::size_t>(t * ROUNDS + i)] =
                        Call(IPB_COMMAND_APPLY_SCHEME, s_szFolder, static_cast<unsigned>(t));
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_THAT(results, ::testing::Each(0));
    }
    // Every step of every exchange went through. The service's own look-ups of these made-up
    // scheme ids, when it puts them onto the notebook, may fail: they are not the exchange's.
    for (const char* szBoardFault : {"board failed", "board event failed", "board data timeout",
                                     "Reading data header failed", "exchange lock"}) {
        EXPECT_THAT(Log(), Not(HasSubstr(szBoardFault)));
    }
}

TEST_F(ServiceCallTest, ARestartedServiceServesAProcessThatKeptItsBoardsOpen) {
    {
        // This service is destroyed at the end of the block while this process goes on. The
        // restarted one must answer the next call and record id 3.
        SchemeServiceProcess service;
        ASSERT_TRUE(service.Started()) << service.Log();
        EXPECT_EQ(Call(IPB_COMMAND_APPLY_SCHEME, s_szFolder, 2), 0);
    }
    SchemeServiceProcess restarted;
    ASSERT_TRUE(restarted.Started()) << restarted.Log();
    EXPECT_EQ(Call(IPB_COMMAND_APPLY_SCHEME, s_szFolder, 3), 0);
    EXPECT_EQ(RecordedSchemeId(), 3u);
}

TEST_F(ServiceCallTest, AfterTheServiceStopsACallFailsAndTheNextFailsAtOnce) {
    {
        SchemeServiceProcess service;
        ASSERT_TRUE(service.Started()) << service.Log();
        EXPECT_EQ(Call(IPB_COMMAND_APPLY_SCHEME, s_szFolder, 2), 0);
    }
    // With no service, the boards can no longer be opened. The 200 ms limit bounds each wait, and
    // both calls fail the same way.
    EXPECT_EQ(Call(IPB_COMMAND_APPLY_SCHEME, s_szFolder, 3, 200), platform::E_FAIL);
    EXPECT_EQ(Call(IPB_COMMAND_APPLY_SCHEME, s_szFolder, 3, 200), platform::E_FAIL);
    EXPECT_THAT(Log(), HasSubstr("Open inbound board failed in CDevMgr"));
}

// A scheme service in this process that first answers as if to an earlier request (another
// tag), then, after a pause, to the request it read.
class LateThenOwnAnswer {
  public:
    // Both boards are made before the serving thread starts, so the call in the test finds them
    // already there.
    LateThenOwnAnswer() {
        EXPECT_EQ(m_Rslt.Reset(IPB_RSLT_BOARD, IPB_BOARD_SIZE, 1, 0), platform::S_OK);
        EXPECT_EQ(m_Para.Reset(IPB_PARA_BOARD, IPB_BOARD_SIZE, 1, 0), platform::S_OK);
        m_Thread = std::thread([this] { Serve(); });
    }
    // Joining here lets Serve finish before the boards it uses are destroyed. This is why the
    // tests close their block before checking the result.
    ~LateThenOwnAnswer() { m_Thread.join(); }

  private:
    void Serve() {
        // Serve waits up to 5000 ms for the request flag and returns without answering if none
        // comes.
        if (!m_Para.IsDataAvailble(5000))
            return;
        m_Para.Flag(1);
        IpbDataHeader request = {};
        m_Para.Read(0, &request, sizeof(request));
        std::uint32_t dwTag = 0;
        // The caller's tag is the 4 bytes right after the payload. For L"C:\\Cfg" that is at
        // IPB_PAYLOAD_OFFSET + 14.
        m_Para.Read(static_cast<platform::LONG>(IPB_PAYLOAD_OFFSET + request.payloadBytes), &dwTag,
                    sizeof(dwTag));
        EXPECT_NE(dwTag, 0u);
        // This answer has code 1 and value 77, but its third field carries dwTag + 1, the tag of
        // some other request, so the caller must not take it.
        IpbDataHeader late = {1, 77, dwTag + 1};
        m_Rslt.Paste(0, &late, sizeof(late));
        m_Rslt.Flag(0);
        // The 200 ms pause makes the caller see the wrong answer first. It must keep waiting for
        // the answer with its own tag, which carries 5.
        platform::Sleep(200);
        IpbDataHeader own = {1, 5, dwTag};
        m_Rslt.Paste(0, &own, sizeof(own));
        m_Rslt.Flag(0);
    }

    CInterProcessBoard m_Rslt;
    CInterProcessBoard m_Para;
    std::thread m_Thread;
};

TEST_F(ServiceCallTest, ALateAnswerToAnotherRequestIsNotTakenForOurs) {
    long nResult = 0;
    {
        LateThenOwnAnswer service;
        nResult = Call(IPB_COMMAND_APPLY_SCHEME, L"C:\\Cfg", 4);
    }
    // The result is 5 from the answer with the right tag, not 77 from the late one.
    EXPECT_EQ(nResult, 5);
}

// A scheme service in this process that answers one request with a given header and keeps the
// request it saw.
class OneAnswer {
  public:
    explicit OneAnswer(IpbDataHeader answer) : m_Answer(answer) {
        EXPECT_EQ(m_Rslt.Reset(IPB_RSLT_BOARD, IPB_BOARD_SIZE, 1, 0), platform::S_OK);
        EXPECT_EQ(m_Para.Reset(IPB_PARA_BOARD, IPB_BOARD_SIZE, 1, 0), platform::S_OK);
        m_Thread = std::thread([this] { Serve(); });
    }
    ~OneAnswer() { m_Thread.join(); }

    // Serve fills these before it pastes the answer, so once the call has returned they hold the
    // request as the service read it.
    IpbDataHeader m_Request = {};
    std::u16string m_sPayload;

  private:
    void Serve() {
        if (!m_Para.IsDataAvailble(5000))
            return;
        m_Para.Flag(1);
        // The buffer is sized to the room after the header in 16-bit units and zeroed, so the copy
        // into m_sPayload stops at the payload's NUL.
        char16_t szPayload[(IPB_BOARD_SIZE - IPB_PAYLOAD_OFFSET) / 2] = {};
        m_Para.Read(0, &m_Request, sizeof(m_Request));
        m_Para.Read(IPB_PAYLOAD_OFFSET, szPayload, sizeof(szPayload));
        m_sPayload = szPayload;
        m_Rslt.Paste(0, &m_Answer, sizeof(m_Answer));
        m_Rslt.Flag(0);
    }

    IpbDataHeader m_Answer;
    CInterProcessBoard m_Rslt;
    CInterProcessBoard m_Para;
    std::thread m_Thread;
};

struct AnswerCase {
    const char* name;
    IpbDataHeader answer;
    long nResult;
};

// Gives each case its name in gtest's failure messages.
void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class ServiceAnswerTest : public ServiceCallTest,
                          public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ServiceAnswerTest, TheAnswerDecidesTheResult) {
    long nResult = 0;
    IpbDataHeader request = {};
    std::u16string sPayload;
    {
        OneAnswer service(GetParam().answer);
        nResult = Call(IPB_COMMAND_APPLY_SCHEME, L"C:\\Cfg", 4);
        request = service.m_Request;
        sPayload = service.m_sPayload;
    }
    EXPECT_EQ(nResult, GetParam().nResult);
    EXPECT_EQ(request.code, 3u);
    EXPECT_EQ(request.value, 4u);
    // L"C:\\Cfg" is six characters. With the NUL that makes 7 units of 2 bytes, 14 bytes in all.
    EXPECT_EQ(request.payloadBytes, 14u);
    EXPECT_EQ(sPayload, u"C:\\Cfg");
}

// Code 1 returns the header's value as the result, while code 2 and an unset code 0 both give
// E_FAIL. The error value is cast through platform::LONG so the expected number keeps that type's
// sign when widened to long.
INSTANTIATE_TEST_SUITE_P(
    Answers, ServiceAnswerTest,
    ::testing::Values(AnswerCase{"DoneWithZero", {1, 0, 0}, 0},
                      // The service's own value comes back unchanged.
                      AnswerCase{"DoneWithAnError",
                                 {1, 0x80070005u, 0},
                                 static_cast<long>(static_cast<platform::LONG>(0x80070005u))},
                      AnswerCase{"FailureNotice", {2, 0, 0}, platform::E_FAIL},
                      AnswerCase{"NoCode", {0, 0, 0}, platform::E_FAIL}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
