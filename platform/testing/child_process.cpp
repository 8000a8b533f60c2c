#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace platform::testing {

namespace {

// A NULL-terminated array of pointers into `strings`, which must outlive it.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

pid_t StartChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::optional<std::vector<std::string>>& env,
                 const std::optional<std::filesystem::path>& errorFile) {
    std::vector<std::string> argStrings = {program.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = PointersTo(argStrings);
    std::vector<std::string> envStrings = env.value_or(std::vector<std::string>{});
    std::vector<char*> envp = PointersTo(envStrings);

    // posix_spawn rather than fork: the test may run other threads, and the child must not touch
    // their state before it runs the program.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (errorFile) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, argStrings[0].c_str(), &actions, nullptr, argv.data(),
                                env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

bool ChildEnded(pid_t pid, int* status) {
    int result = 0;
    if (::waitpid(pid, &result, WNOHANG) != pid)
        return false;
    if (status)
        *status = result;
    return true;
}

int WaitChild(pid_t pid, std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return -1;
}

int StopChild(pid_t pid, std::chrono::milliseconds wait) {
    ::kill(pid, SIGTERM);
    return WaitChild(pid, wait);
}

}  // namespace platform::testing
