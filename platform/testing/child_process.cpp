/*
 * Starts child processes with posix_spawn, polls them with non-blocking waitpid until a deadline,
 * and kills and reaps any that run too long. The free functions work on a bare pid. ChildProcess
 * keeps the pid and the last status, sends output and error output to files in a private temporary
 * folder, and can feed input through a pipe. Running reaps an ended child and stores its status,
 * and Wait, Stop, the output readers and the destructor build on it, so a child is reaped once and
 * later calls return the stored status.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform::testing {

namespace {

// A NULL-terminated array of pointers into `strings`, which must outlive it.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    // One extra slot holds the null that ends the array.
    pointers.reserve(strings.size() + 1);
    for (auto& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::string ReadWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened gives an empty string.
    text << in.rdbuf();
    return text.str();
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
    // posix_spawn does no PATH lookup, so program must be a path; it returns an error number
    // rather than setting errno.
    int spawned = ::posix_spawn(&pid, argStrings[0].c_str(), &actions, nullptr, argv.data(),
                                env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

bool ChildEnded(pid_t pid, int* status) {
    int result = 0;
    // waitpid returns 0 for a child still running and -1 on error, such as a pid that is no child
    // of this process; both read as not ended.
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
        // An error, such as no such child, ends the wait without a kill.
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

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

int StopChild(pid_t pid, std::chrono::milliseconds wait) {
    ::kill(pid, SIGTERM);
    return WaitChild(pid, wait);
}

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args)
    : ChildProcess(program, args, Options{}) {}

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args, const Options& options)
    : m_ownGroup(options.ownProcessGroup) {
    std::string folder = (std::filesystem::temp_directory_path() / "pavrel-child-XXXXXX").string();
    // mkdtemp replaces the X's in place; on failure the object stays not started with no folder,
    // so the output readers give empty strings.
    if (::mkdtemp(folder.data()) == nullptr)
        return;
    m_folder = folder;
    const std::string out = (m_folder / "output").string();
    const std::string err = (m_folder / "errors").string();

    std::vector<std::string> argStrings = {program.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = PointersTo(argStrings);
    std::vector<std::string> envStrings = options.env.value_or(std::vector<std::string>{});
    std::vector<char*> envp = PointersTo(envStrings);

    // posix_spawn rather than fork, as StartChild does.
    int input[2] = {-1, -1};
    if (options.input && ::pipe2(input, O_CLOEXEC) != 0)
        return;
    // The parent's copy of the read end is closed when the constructor returns, which leaves the
    // child as the only reader. Both pipe ends are close-on-exec, and only the copy placed on
    // standard input survives into the program.
    UniqueFd readEnd(input[0]);
    m_input.Reset(input[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.input)
        posix_spawn_file_actions_adddup2(&actions, readEnd.Get(), STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (m_ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group id 0 makes the child lead a new group whose id is its own pid, which Signal
        // reaches as -pid.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    // posix_spawnp searches PATH when the name has no slash.
    const int spawned = ::posix_spawnp(&pid, argStrings[0].c_str(), &actions, &attributes,
                                       argv.data(), options.env ? envp.data() : environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        m_pid = pid;
        m_started = true;
    }
}

ChildProcess::~ChildProcess() {
    Stop();
    std::error_code ignored;
    if (!m_folder.empty())
        std::filesystem::remove_all(m_folder, ignored);
}

bool ChildProcess::Running() {
    if (m_pid <= 0)
        return false;
    // ChildEnded stores the status in m_status, so later Wait calls can still answer it after the
    // pid is cleared.
    if (!ChildEnded(m_pid, &m_status))
        return true;
    m_pid = -1;
    return false;
}

int ChildProcess::Wait(std::chrono::milliseconds wait) {
    if (m_pid <= 0)
        return m_status;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Signal(SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            m_status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_status;
}

int ChildProcess::Stop(std::chrono::milliseconds wait) {
    if (m_pid > 0)
        Signal(SIGTERM);
    return Wait(wait);
}

void ChildProcess::Signal(int signal) const {
    if (m_pid > 0)
        ::kill(m_ownGroup ? -m_pid : m_pid, signal);
}

bool ChildProcess::WaitForErrorOutput(std::string_view text, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (ErrorOutput().find(text) != std::string::npos)
            return true;
        // A child that wrote the line just before it ended has still written it.
        if (!Running() || std::chrono::steady_clock::now() >= deadline)
            return ErrorOutput().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string ChildProcess::Output() const {
    return m_folder.empty() ? std::string() : ReadWhole(m_folder / "output");
}

std::string ChildProcess::ErrorOutput() const {
    return m_folder.empty() ? std::string() : ReadWhole(m_folder / "errors");
}

std::optional<std::string> ChildProcess::ReadOutputLine(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Checked before the output is read, so that a line written just before the end counts.
        const bool running = Running();
        const std::string out = Output();
        // m_outputRead skips the lines handed out before, and a last line without its newline
        // waits until the newline arrives. For output "ab\ncd" from offset 0, this returns "ab"
        // and moves the offset to 3; the next call waits for a newline after "cd".
        if (const auto end = out.find('\n', m_outputRead); end != std::string::npos) {
            std::string line = out.substr(m_outputRead, end - m_outputRead);
            m_outputRead = end + 1;
            return line;
        }
        if (!running || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool ChildProcess::WriteInput(std::string_view text) {
    while (m_input && !text.empty()) {
        const ssize_t written = ::write(m_input.Get(), text.data(), text.size());
        // A write interrupted by a signal is retried; a short write drops what was written and
        // loops for the rest.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    // The result is whether the pipe is valid, so a child started without input gives false even
    // for empty text.
    return m_input.Valid();
}

}  // namespace platform::testing
