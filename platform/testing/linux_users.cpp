/*
 * Makes throwaway Linux users with useradd, removes them with userdel, and runs programs or
 * functions as a given uid and gid. A program runs through setpriv in a forked child whose
 * standard output is read back; a function runs in a forked child that drops to the identity
 * before calling it. RunTool wraps StartChild and WaitChild with retries, and the helpers return
 * exit codes or output lines for tests to check.
 */
#include "linux_users.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"

extern char** environ;

namespace platform::testing {

namespace {

// Runs a system tool and waits for it: its exit code, or -1. The user database is locked by
// each change, so a tool that finds it locked by a parallel test is tried again.
int RunTool(const std::vector<std::string>& command) {
    // At most 50 tries 100 ms apart, about five seconds of waiting for the lock.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // The tool's error output is discarded.
        pid_t pid = StartChild(command.front(), {command.begin() + 1, command.end()}, std::nullopt,
                               std::filesystem::path("/dev/null"));
        if (pid < 0)
            return -1;
        int status = WaitChild(pid, std::chrono::seconds(30));
        if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return 0;
        // useradd and userdel answer 10 when they cannot lock the user database.
        if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 10)
            return status < 0 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

bool TakeIdentity(uid_t uid, gid_t gid) {
    // Supplementary groups and the group go first, because after setuid to a non-root user they
    // can no longer be changed.
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}

}  // namespace

bool MayMakeLinuxUsers(std::string* why) {
    if (::geteuid() != 0) {
        *why = "only root can make the Linux users this test needs";
        return false;
    }
    if (::access("/usr/sbin/useradd", X_OK) != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
        *why = "useradd or setpriv is missing";
        return false;
    }
    return true;
}

std::unique_ptr<LinuxUser> LinuxUser::Create(const std::string& role, std::string* why) {
    auto user = std::unique_ptr<LinuxUser>(new LinuxUser);
    // The pid keeps the names of parallel test processes apart: pid 4321 and role "a" give
    // "pvt4321a".
    user->m_name = "pvt" + std::to_string(::getpid()) + role;
    if (RunTool({"/usr/sbin/useradd", "--no-create-home", "--shell", "/usr/sbin/nologin",
                 user->m_name}) != 0) {
        *why = "useradd " + user->m_name + " failed";
        // An empty name keeps the destructor from running userdel.
        user->m_name.clear();
        return nullptr;
    }
    passwd* entry = ::getpwnam(user->m_name.c_str());
    if (!entry) {
        *why = "useradd made no " + user->m_name;
        // The name stays set, so destroying the object here runs userdel for the user that useradd
        // reported it made.
        return nullptr;
    }
    user->m_uid = entry->pw_uid;
    user->m_gid = entry->pw_gid;
    return user;
}

LinuxUser::~LinuxUser() {
    if (!m_name.empty())
        RunTool({"/usr/sbin/userdel", m_name});
}

UserRun RunAsUser(uid_t uid, gid_t gid, const std::filesystem::path& program,
                  const std::vector<std::string>& args, const std::vector<std::string>& env,
                  std::chrono::milliseconds wait) {
    UserRun run;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return run;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    // The given entries follow this process's whole environment.
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                     "--regid=" + std::to_string(gid), "--clear-groups",
                                     program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (auto& arg : argv)
        argp.push_back(arg.data());
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return run;
    }
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        // Waits only for the time left; a time-out or a poll error ends the reading.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[4096];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The child gets at least 100 ms more before WaitChild kills it.
    int status = WaitChild(pid, std::max(left, std::chrono::milliseconds(100)));
    if (status >= 0 && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

pid_t StartAsUser(uid_t uid, gid_t gid, int (*body)(void*), void* context) {
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(TakeIdentity(uid, gid) ? body(context) : 126);
    return pid;
}

int ForkAsUser(uid_t uid, gid_t gid, int (*body)(void*), void* context,
               std::chrono::milliseconds wait) {
    pid_t pid = StartAsUser(uid, gid, body, context);
    if (pid < 0)
        return -1;
    int status = WaitChild(pid, wait);
    // A child ended by a signal also gives -1.
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> OutputLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> RunStepsAs(const LinuxUser& user, const std::filesystem::path& program,
                                    const std::vector<std::string>& steps,
                                    std::chrono::milliseconds wait) {
    UserRun run = RunAsUser(user.Uid(), user.Gid(), program, steps, {}, wait);
    // EXPECT rather than ASSERT, so the lines are still returned when the run failed.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return OutputLines(run.output);
}

namespace {

struct OpenAttempt {
    std::string path;
    int flags;
};

int TryOpen(void* context) {
    const auto* attempt = static_cast<const OpenAttempt*>(context);
    int fd = ::open(attempt->path.c_str(), attempt->flags | O_CLOEXEC, 0666);
    if (fd >= 0)
        return 0;
    // 13 for permission denied and 1 for any other failure; an opened descriptor is closed when
    // the child exits.
    return errno == EACCES ? 13 : 1;
}

}  // namespace

int OpenAsUser(uid_t uid, gid_t gid, const std::filesystem::path& file, int flags) {
    OpenAttempt attempt{file.string(), flags};
    // The forked child has its own copy of attempt, so the pointer stays valid there.
    return ForkAsUser(uid, gid, TryOpen, &attempt);
}

}  // namespace platform::testing
