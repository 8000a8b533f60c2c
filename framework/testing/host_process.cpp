/*
 * Starts a mirel-host child for tests: writes a config listing the plugin paths into the machine's
 * folder, runs the host program with --config and the extra arguments, and counts it started once
 * its error output says it is serving. Stop and Log forward to the child; Connect dials the
 * machine's run-folder socket. With no current machine nothing is started and Started stays false.
 */
#include "host_process.h"

#include <unistd.h>

#include <atomic>
#include <fstream>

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
    // The process id plus this counter keeps config names distinct across hosts of this process
    // and of other test processes.
    static std::atomic<int> s_count{0};
    auto config = machine->Folder() / ("test-host-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(++s_count) + ".conf");
    {
        std::ofstream out(config);
        for (const auto& plugin : plugins)
            out << plugin.string() << "\n";
    }
    std::vector<std::string> args = {"--config", config.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    m_child = std::make_unique<platform::testing::ChildProcess>(HostProgram(), args);
    // The host says so once its socket is listening; only then is this host the one that answers
    // (another host of the machine may be listening already).
    m_started = m_child->Started() &&
                m_child->WaitForErrorOutput("mirel-host: serving ", std::chrono::seconds(20));
}

HostProcess::~HostProcess() = default;

int HostProcess::Stop(std::chrono::milliseconds wait) {
    // -1 also when no child was made because there was no current machine.
    return m_child ? m_child->Stop(wait) : -1;
}

std::string HostProcess::Log() const {
    return m_child ? m_child->ErrorOutput() : std::string();
}

UniqueFd HostProcess::Connect() const {
    return ConnectUnix(m_socket);
}

}  // namespace mirel::testing
