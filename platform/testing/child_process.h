// Child processes for tests and benchmarks: started with arguments, an environment and a file
// for their error output, waited for with a bounded time-out, and killed and reaped when they do
// not end in time, so that no test leaves a process behind or hangs on one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace platform::testing
