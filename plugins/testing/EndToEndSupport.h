// What the end-to-end tests share: a real scheme service and mirel-host with Wattplug, requests of
// an account on a connection of its own, and "mirel watch" as a child process whose output (the
// events the host hands to a subscribed client) is read as it comes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HandlersTestSupport.h"
#include "child_process.h"
#include "client_call.h"
#include "deadlines.h"
#include "host_process.h"
#include "scheme_service_process.h"

namespace handlers_test {

// "mirel watch --count N" as a child process, its output read as it comes.
class WatchProcess : public platform::testing::ChildProcess {
  public:
    explicit WatchProcess(int nCount)
        : ChildProcess(MIREL_CLI_PROGRAM, {"watch", "--count", std::to_string(nCount)}) {}

    // Whether it says that it watches, its first line.
    bool Watching() {
        return ReadOutputLine(platform::testing::Generous(std::chrono::seconds(20))) == "watching";
    }
    // Waits for it to end after its count of events: the exit code, or -1.
    int Finish() {
        int status = Wait(platform::testing::Generous(std::chrono::seconds(20)));
        return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// The scheme service and the service host with Wattplug, started for one test.
class EndToEndStage {
  public:
    // Whose account a request carries: the one a client names (the test's process may pose as
    // any account), or, as on a notebook shared by real users, the one of the client's own uid.
    enum class Callers { NameTheirAccount, ByTheirUid };

    // `hostArgs` go to the host beside those the callers need.
    explicit EndToEndStage(Callers callers = Callers::NameTheirAccount,
                           std::vector<std::string> hostArgs = {})
        : m_callers(callers), m_hostArgs(std::move(hostArgs)) {}

    // Whether both started; a failure is reported to the test.
    bool Start() {
        m_service = std::make_unique<schemesvc::testing::SchemeServiceProcess>();
        if (!m_service->Started()) {
            ADD_FAILURE() << m_service->Log();
            return false;
        }
        return StartHost();
    }
    // Starts a host, also after TakeHost; whether it started.
    bool StartHost() {
        std::vector<std::string> args = m_hostArgs;
        if (m_callers == Callers::NameTheirAccount)
            args.push_back("--allow-peer-account");
        m_host = std::make_unique<mirel::testing::HostProcess>(
            std::vector<std::filesystem::path>{WATTPLUG_LIBRARY}, args);
        if (!m_host->Started()) {
            ADD_FAILURE() << m_host->Log();
            return false;
        }
        return true;
    }
    // Hands the host to a test that kills and restarts it on its own.
    std::unique_ptr<mirel::testing::HostProcess> TakeHost() { return std::move(m_host); }
    // Kills the scheme service at once and starts another; whether it started.
    bool RestartService() {
        if (m_service && m_service->Pid() > 0) {
            ::kill(m_service->Pid(), SIGKILL);
            m_service->Wait(std::chrono::seconds(10));
        }
        m_service = std::make_unique<schemesvc::testing::SchemeServiceProcess>();
        return m_service->Started();
    }
    // The scheme service, whose report lines say what it applied.
    schemesvc::testing::SchemeServiceProcess& Service() { return *m_service; }
    // The host first, so that no request reaches a service that is gone.
    void Stop() {
        m_host.reset();
        m_service.reset();
    }

    // One request of an account on a connection of its own (with Callers::NameTheirAccount).
    mirel::Reply Ask(const std::string& sAccount, const char* szName,
                     const std::vector<std::byte>& params, std::uint32_t nCapacity) {
        mirel::UniqueFd fd = m_host->Connect();
        EXPECT_TRUE(fd);
        EXPECT_EQ(mirel::AssumeAccount(fd.Get(), sAccount), mirel::CallStatus::Ok);
        mirel::RequestSpec request;
        request.name = szName;
        request.params = params;
        request.resultCapacity = nCapacity;
        mirel::Reply reply;
        EXPECT_EQ(mirel::Call(fd.Get(), request, reply), mirel::CallStatus::Ok) << szName;
        return reply;
    }

  private:
    Callers m_callers;
    std::vector<std::string> m_hostArgs;
    std::unique_ptr<schemesvc::testing::SchemeServiceProcess> m_service;
    std::unique_ptr<mirel::testing::HostProcess> m_host;
};

}  // namespace handlers_test
