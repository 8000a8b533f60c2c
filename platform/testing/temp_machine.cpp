#include "temp_machine.h"

#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

namespace platform::testing {

TempMachine::TempMachine(const MachineOptions& options) {
    std::string pattern = (std::filesystem::temp_directory_path() / "pavrel-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    MachineOptions opts = options;
    opts.serviceUid = static_cast<unsigned>(::getuid());
    std::string error;
    if (!CreateMachine(m_folder, opts, &error))
        throw std::runtime_error(error);
    m_machine = Machine::Current();
    // Child processes started by a test find the same machine.
    ::setenv("PAVREL_MACHINE", m_folder.c_str(), 1);
}

TempMachine::~TempMachine() {
    std::error_code ec;
    if (!::getenv("PAVREL_KEEP_TEST_MACHINES"))
        std::filesystem::remove_all(m_folder, ec);
}

std::filesystem::path TempMachine::Drive(const std::string& relative) const {
    return m_machine->DriveRoot() / relative;
}

}  // namespace platform::testing
