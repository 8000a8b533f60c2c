/*
 * Starts the scheme service program as a child process for tests and reads back the scheme id it
 * records in the registry. The constructor launches the program only when a current machine
 * exists, and counts it as started once the child's error output shows the serving line within the
 * wait. Stop, Wait and Log pass through to the child, and answer -1 or an empty string when no
 * child was made.
 */
#include "scheme_service_process.h"

#include "platform/machine.h"
#include "platform/registry.h"

namespace schemesvc::testing {

namespace {

constexpr char kServingLine[] = "pavlib-schemesvc: serving";

}  // namespace

std::filesystem::path SchemeServiceProgram() {
    return SCHEME_SERVICE_PROGRAM;
}

// Only 4 bytes are offered to the query, so failing to open the key, a missing value, or data
// longer than 4 bytes all give none.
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
    // The key is closed before the status is checked, so it is closed on both outcomes.
    platform::RegCloseKey(key);
    if (status != platform::ERROR_SUCCESS)
        return std::nullopt;
    if (type)
        *type = valueType;
    return value;
}

SchemeServiceProcess::SchemeServiceProcess(std::chrono::milliseconds wait) {
    if (!platform::Machine::Current())
        return;
    m_child = std::make_unique<platform::testing::ChildProcess>(SchemeServiceProgram());
    m_started = m_child->Started() && m_child->WaitForErrorOutput(kServingLine, wait);
}

SchemeServiceProcess::~SchemeServiceProcess() = default;

int SchemeServiceProcess::Stop(std::chrono::milliseconds wait) {
    return m_child ? m_child->Stop(wait) : -1;
}

int SchemeServiceProcess::Wait(std::chrono::milliseconds wait) {
    return m_child ? m_child->Wait(wait) : -1;
}

std::string SchemeServiceProcess::Log() const {
    return m_child ? m_child->ErrorOutput() : std::string();
}

}  // namespace schemesvc::testing
