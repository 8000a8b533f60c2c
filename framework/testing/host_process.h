// A mirel-host child process for tests and benchmarks: started on the current machine, ready once
// its socket accepts connections, stopped with SIGTERM (and killed if it does not stop in time).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "socket_path.h"

namespace mirel::testing {

class HostProcess {
  public:
    // Writes a configuration naming the plugins (paths), starts the host with it and the extra
    // arguments, and waits until it serves. Started() tells whether that worked; Log() has the
    // host's error output.
    HostProcess(const std::vector<std::filesystem::path>& plugins,
                const std::vector<std::string>& extraArgs = {});
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool Started() const { return m_started; }
    pid_t Pid() const { return m_child ? m_child->Pid() : -1; }
    // SIGTERM, then waits up to `wait` for the exit. The exit status (as waitpid gives it), or -1
    // when the host had to be killed.
    int Stop(std::chrono::milliseconds wait = std::chrono::seconds(15));
    // Everything the host wrote to its error output so far.
    std::string Log() const;
    // A fresh connection to the host's socket.
    UniqueFd Connect() const;

  private:
    std::unique_ptr<platform::testing::ChildProcess> m_child;
    bool m_started = false;
    std::filesystem::path m_socket;
};

// The path of the mirel-host program of this build.
std::filesystem::path HostProgram();

// Waits up to `wait` for the child to end; its waitpid status, or -1 on time-out (the child is
// then killed and reaped).
int WaitChild(pid_t pid, std::chrono::milliseconds wait);

}  // namespace mirel::testing
