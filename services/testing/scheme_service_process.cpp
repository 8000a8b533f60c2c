#include "scheme_service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/registry.h"

extern char** environ;

namespace schemesvc::testing {

namespace {

constexpr char kServingLine[] = "pavlib-schemesvc: serving";

// Waits up to `wait` for the child; its status, or -1 after killing and reaping it.
int WaitOrKill(pid_t pid, std::chrono::milliseconds wait) {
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

}  // namespace

std::filesystem::path SchemeServiceProgram() {
    return SCHEME_SERVICE_PROGRAM;
}

std::optional<std::uint32_t> RecordedSchemeId(std::uint32_t* type) {
    platform::HKEY key = nullptr;
    if (platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, L"Software\\Tavrin\\Pavra", 0,
                                platform::KEY_READ, &key) != platform::ERROR_SUCCESS)
        return std::nullopt;
    platform::DWORD value = 0;
    platform::DWORD size = sizeof(value);
    platform::DWORD valueType = 0;
    platform::LSTATUS status =
        platform::RegQueryValueExW(key, L"CurrentPwrSchemeID", nullptr, &valueType,
                                   reinterpret_cast<platform::BYTE*>(&value), &size);
    platform::RegCloseKey(key);
    if (status != platform::ERROR_SUCCESS)
        return std::nullopt;
    if (type)
        *type = valueType;
    return value;
}

SchemeServiceProcess::SchemeServiceProcess(std::chrono::milliseconds wait) {
    platform::Machine* machine = platform::Machine::Current();
    if (!machine)
        return;
    static std::atomic<int> counter{0};
    m_logFile = machine->Folder() / ("schemesvc-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(counter++) + ".log");
    std::string program = SchemeServiceProgram().string();
    std::vector<char*> argv = {program.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_logFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int spawned = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_pid = -1;
        return;
    }
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Log().find(kServingLine) != std::string::npos) {
            m_started = true;
            return;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // It ended without serving.
            m_pid = -1;
            m_status = status;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

SchemeServiceProcess::~SchemeServiceProcess() {
    Stop();
}

int SchemeServiceProcess::Stop(std::chrono::milliseconds wait) {
    if (m_pid <= 0)
        return m_status;
    ::kill(m_pid, SIGTERM);
    return Wait(wait);
}

int SchemeServiceProcess::Wait(std::chrono::milliseconds wait) {
    if (m_pid <= 0)
        return m_status;
    m_status = WaitOrKill(m_pid, wait);
    m_pid = -1;
    return m_status;
}

std::string SchemeServiceProcess::Log() const {
    std::ifstream in(m_logFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace schemesvc::testing
