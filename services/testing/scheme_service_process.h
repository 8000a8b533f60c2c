// A pavlib-schemesvc child process for tests: started on the current machine, ready once it
// says it serves, stopped with SIGTERM (and killed when it does not stop in time).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "child_process.h"

namespace schemesvc::testing {

class SchemeServiceProcess {
  public:
    // Starts the service and waits, up to `wait`, until it serves or ends. Started() tells which.
    explicit SchemeServiceProcess(std::chrono::milliseconds wait = std::chrono::seconds(20));
    ~SchemeServiceProcess();
    SchemeServiceProcess(const SchemeServiceProcess&) = delete;
    SchemeServiceProcess& operator=(const SchemeServiceProcess&) = delete;

    bool Started() const { return m_started; }
    pid_t Pid() const { return m_child ? m_child->Pid() : -1; }
    // SIGTERM, then up to `wait` for the exit: its waitpid status, or -1 when the process had to
    // be killed. A process that has ended already answers the status it ended with.
    int Stop(std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Waits up to `wait` for a process that ends by itself: its waitpid status, or -1 (it is
    // then killed).
    int Wait(std::chrono::milliseconds wait);
    // Everything the service wrote to its error output so far.
    std::string Log() const;

  private:
    std::unique_ptr<platform::testing::ChildProcess> m_child;
    bool m_started = false;
};

// The path of the pavlib-schemesvc program of this build.
std::filesystem::path SchemeServiceProgram();

// The id of the scheme the service applied last: CurrentPwrSchemeID under HKEY_LOCAL_MACHINE
// "Software\Tavrin\Pavra", read as 4 bytes, with its registry type in *type when asked; none when
// it cannot be read.
std::optional<std::uint32_t> RecordedSchemeId(std::uint32_t* type = nullptr);

}  // namespace schemesvc::testing
