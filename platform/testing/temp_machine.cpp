#include "temp_machine.h"

#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <stdexcept>

namespace platform::testing {

namespace {

// Where test machines are made: PAVREL_TEST_MACHINES when set, else the shared-memory file system
// when there is one, else the temporary folder. A machine writes its database with a sync on
// every commit, which on a disk costs most of a test's time and says nothing a test checks.
std::filesystem::path MachinesFolder() {
    if (const char* chosen = std::getenv("PAVREL_TEST_MACHINES"); chosen && *chosen)
        return chosen;
    // A machine takes well under a megabyte; a container's small shared memory is left alone.
    struct statvfs shm {};
    if (::access("/dev/shm", W_OK | X_OK) == 0 && ::statvfs("/dev/shm", &shm) == 0 &&
        static_cast<unsigned long long>(shm.f_bavail) * shm.f_frsize >= (256ull << 20))
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

}  // namespace

TempMachine::TempMachine(const MachineOptions& options) {
    std::string pattern = (MachinesFolder() / "pavrel-test-XXXXXX").string();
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
