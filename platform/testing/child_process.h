// Child processes for tests and benchmarks: started with arguments, an environment and their
// output captured, waited for with a bounded time-out, and killed and reaped when they do not end
// in time, so that no test leaves a process behind or hangs on one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace platform::testing {

// Starts `program` with `args` (argv[1] on) and the environment `env` ("NAME=value" entries; this
// process's own environment when none is given). The child's error output goes to `errorFile`
// when one is given, which is then created or emptied. The child's pid, or -1 when it could not
// be started.
pid_t StartChild(const std::filesystem::path& program, const std::vector<std::string>& args = {},
                 const std::optional<std::vector<std::string>>& env = std::nullopt,
                 const std::optional<std::filesystem::path>& errorFile = std::nullopt);

// Whether the child has ended already, without waiting; its waitpid status in *status when it
// has. A child that has ended is reaped by this call.
bool ChildEnded(pid_t pid, int* status = nullptr);

// Waits up to `wait` for the child to end; its waitpid status, or -1 on time-out (the child is
// then killed and reaped) or when the pid is no child of this process.
int WaitChild(pid_t pid, std::chrono::milliseconds wait);

// Sends the child SIGTERM and waits as WaitChild does.
int StopChild(pid_t pid, std::chrono::milliseconds wait);

// The resident memory of a process in KiB (VmRSS from /proc), or -1 when it cannot be read.
long ResidentKiB(pid_t pid);

// A child process whose output and error output go to files of their own, read back at any time
// (also line by line); its input is empty or a pipe the test writes. It is stopped (SIGTERM, then
// SIGKILL) and reaped when the object goes.
class ChildProcess {
  public:
    struct Options {
        // "NAME=value" entries; this process's own environment when none is given.
        std::optional<std::vector<std::string>> env;
        // A process group of its own, which every signal goes to: for a program that starts
        // programs of its own.
        bool ownProcessGroup = false;
        // Its input is a pipe that WriteInput writes and CloseInput ends.
        bool input = false;
    };

    // Starts `program` (looked up on PATH when the name has no slash) with `args` (argv[1] on).
    explicit ChildProcess(const std::filesystem::path& program,
                          const std::vector<std::string>& args = {});
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Whether the program could be started.
    [[nodiscard]] bool Started() const { return m_started; }
    // Its pid while it has not been reaped, else -1.
    [[nodiscard]] pid_t Pid() const { return m_pid; }
    // Whether it still runs; a child that has ended is reaped by this call.
    [[nodiscard]] bool Running();
    // Waits up to `wait` for it to end by itself: its waitpid status, or -1 when it had to be
    // killed or never started. A child that has ended already answers the status it ended with.
    int Wait(std::chrono::milliseconds wait);
    // SIGTERM, then waits as Wait does.
    int Stop(std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Sends a signal (to its group when it has one of its own).
    void Signal(int signal) const;
    // Waits up to `wait` until its error output holds `text`: false when it ended or the time
    // ran out first. A server says with such a line that it serves.
    [[nodiscard]] bool WaitForErrorOutput(std::string_view text, std::chrono::milliseconds wait);

    // Everything it wrote so far.
    [[nodiscard]] std::string Output() const;
    [[nodiscard]] std::string ErrorOutput() const;
    // The next whole line of output after those read before (without its "\n"); none when the
    // child ended or the time ran out first.
    [[nodiscard]] std::optional<std::string> ReadOutputLine(std::chrono::milliseconds wait);

    // Writes to the child's input pipe; false when there is none or it is closed.
    bool WriteInput(std::string_view text);
    // Ends the child's input: it reads end-of-file.
    void CloseInput() { m_input.Reset(); }

  private:
    pid_t m_pid = -1;
    platform::UniqueFd m_input;
    std::size_t m_outputRead = 0;  // bytes of output that ReadOutputLine handed out
    bool m_started = false;
    bool m_ownGroup = false;
    int m_status = -1;
    std::filesystem::path m_folder;  // holds the output files
};

}  // namespace platform::testing
