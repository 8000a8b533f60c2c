#include "scheme_service_process.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "platform/machine.h"
#include "platform/registry.h"

namespace schemesvc::testing {

namespace {

constexpr char kServingLine[] = "pavlib-schemesvc: serving";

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
    m_pid = platform::testing::StartChild(SchemeServiceProgram(), {}, std::nullopt, m_logFile);
    if (m_pid < 0)
        return;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Log().find(kServingLine) != std::string::npos) {
            m_started = true;
            return;
        }
        if (platform::testing::ChildEnded(m_pid, &m_status)) {
            // It ended without serving.
            m_pid = -1;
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
    m_status = platform::testing::WaitChild(m_pid, wait);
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
