#include "host_process.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "mirel/wire.h"
#include "platform/machine.h"

namespace mirel::testing {

std::filesystem::path HostProgram() {
    return MIREL_HOST_PROGRAM;
}

int WaitChild(pid_t pid, std::chrono::milliseconds wait) {
    return platform::testing::WaitChild(pid, wait);
}

HostProcess::HostProcess(const std::vector<std::filesystem::path>& plugins,
                         const std::vector<std::string>& extraArgs) {
    platform::Machine* machine = platform::Machine::Current();
    if (!machine)
        return;
    m_socket = machine->RunFolder() / wire::kSocketName;
    auto config = machine->Folder() / "test-host.conf";
    {
        std::ofstream out(config);
        for (const auto& plugin : plugins)
            out << plugin.string() << "\n";
    }
    static std::atomic<int> s_count{0};
    m_logFile = machine->Folder() / ("test-host-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(++s_count) + ".log");
    std::vector<std::string> args = {"--config", config.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    m_pid = platform::testing::StartChild(HostProgram(), args, std::nullopt, m_logFile);
    if (m_pid < 0)
        return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (platform::testing::ChildEnded(m_pid)) {
            m_pid = -1;  // it ended before serving
            return;
        }
        // The host says so once its socket is listening; only then is this host the one that
        // answers (another host of the machine may be listening already).
        if (Log().find("mirel-host: serving ") != std::string::npos) {
            m_started = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

HostProcess::~HostProcess() {
    Stop();
}

int HostProcess::Stop(std::chrono::milliseconds wait) {
    if (m_pid <= 0)
        return -1;
    int status = platform::testing::StopChild(m_pid, wait);
    m_pid = -1;
    return status;
}

std::string HostProcess::Log() const {
    std::ifstream in(m_logFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

UniqueFd HostProcess::Connect() const {
    return ConnectUnix(m_socket);
}

}  // namespace mirel::testing
