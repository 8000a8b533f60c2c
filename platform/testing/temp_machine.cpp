#include "temp_machine.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "machine_copy.h"

namespace platform::testing {

namespace {

namespace fs = std::filesystem;

// Where test machines are made: PAVREL_TEST_MACHINES when set, else the shared-memory file system
// when there is one, else the temporary folder. A machine writes its database with a sync on
// every commit, which on a disk costs most of a test's time and says nothing a test checks.
fs::path MachinesFolder() {
    if (const char* chosen = std::getenv("PAVREL_TEST_MACHINES"); chosen && *chosen)
        return chosen;
    // A machine takes well under a megabyte; a container's small shared memory is left alone.
    struct statvfs shm {};
    if (::access("/dev/shm", W_OK | X_OK) == 0 && ::statvfs("/dev/shm", &shm) == 0 &&
        static_cast<unsigned long long>(shm.f_bavail) * shm.f_frsize >= (256ull << 20))
        return "/dev/shm";
    return fs::temp_directory_path();
}

fs::path NewFolder() {
    std::string pattern = (MachinesFolder() / "pavrel-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void RemoveFolder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
}

std::string Hex(std::size_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016zx", value);
    return text;
}

// A file as this build left it: a rebuilt program or platform library is another file.
std::string FileIdentity(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return file.string();
    return file.string() + ":" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

fs::path ThisProgram() {
    std::error_code ec;
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path("unknown") : program;
}

// The library that makes machines, whose schema and set-up a prepared machine holds.
fs::path PlatformLibrary() {
    Dl_info info{};
    const auto address = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(&CreateMachine));
    return ::dladdr(address, &info) != 0 && info.dli_fname ? fs::path(info.dli_fname) : fs::path();
}

// This user's folder of prepared machines, made on first use; none where it is not this user's
// alone, as a copy of another user's machine would be a machine planted by him, or where
// PAVREL_TEST_MACHINE_COPIES is 0 (every machine is then prepared afresh, to compare).
fs::path PreparedMachines() {
    if (const char* copies = std::getenv("PAVREL_TEST_MACHINE_COPIES");
        copies && std::string_view(copies) == "0")
        return {};
    fs::path folder = MachinesFolder() / ("pavrel-prepared-" + std::to_string(::geteuid()));
    static_cast<void>(::mkdir(folder.c_str(), 0700));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return folder;
}

// The prepared machines of one program (of the build in its folder) begin with the program's
// prefix; the build and what was prepared follow.
struct PreparedName {
    std::string program;
    std::string build;
    std::string machine;
};

PreparedName NameFor(const MachineOptions& options, const std::string& preparation) {
    const fs::path program = ThisProgram();
    std::hash<std::string> hash;
    PreparedName name;
    name.program = program.filename().string() + "-" + Hex(hash(program.string())) + "-";
    name.build = Hex(hash(FileIdentity(program) + "|" + FileIdentity(PlatformLibrary())));
    std::string what = preparation + "|" + std::to_string(static_cast<int>(options.os)) + "|" +
                       std::to_string(options.codePage) + "|" + std::to_string(options.serviceUid) +
                       "|";
    for (wchar_t c : options.name)
        what += std::to_string(static_cast<unsigned>(c)) + ",";
    name.machine = Hex(hash(what));
    return name;
}

// Keeps a copy of the machine just prepared for the test processes after this one, and takes
// away what older builds of the program prepared. A process that published first keeps its own.
void Publish(const fs::path& machine, const fs::path& store, const PreparedName& name) {
    const std::string kept = name.program + name.build + "-" + name.machine;
    std::string staging = (store / (kept + ".XXXXXX")).string();
    if (!::mkdtemp(staging.data()))
        return;
    std::string why;
    if (!CopyMachineFolder(machine, staging, &why) ||
        ::rename(staging.c_str(), (store / kept).c_str()) != 0) {
        RemoveFolder(staging);
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(store, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with(name.program) && !file.starts_with(name.program + name.build))
            RemoveFolder(entry.path());
    }
}

}  // namespace

TempMachine::TempMachine(const MachineOptions& options) : m_folder(NewFolder()) {
    MachineOptions opts = options;
    opts.serviceUid = static_cast<unsigned>(::getuid());
    std::string error;
    if (!CreateMachine(m_folder, opts, &error))
        throw std::runtime_error(error);
    Use();
}

TempMachine::TempMachine(const MachineOptions& options, const MachinePreparation& preparation) {
    MachineOptions opts = options;
    opts.serviceUid = static_cast<unsigned>(::getuid());
    const fs::path store = PreparedMachines();
    const PreparedName name = NameFor(opts, preparation.name);
    const fs::path prepared =
        store.empty() ? fs::path() : store / (name.program + name.build + "-" + name.machine);
    std::error_code ec;
    if (!prepared.empty() && fs::exists(prepared / "machine.db", ec)) {
        fs::path folder = NewFolder();
        std::string why;
        if (CopyMachineFolder(prepared, folder, &why) && UseMachine(folder, &why) &&
            Machine::Current()->SetSetting("machine_sid", NewMachineSid()) &&
            SecureMachineFiles(&why)) {
            m_folder = folder;
            m_copied = true;
            Use();
            return;
        }
        // A newer build took the prepared machine away while it was copied: this one is made
        // afresh, in a folder that no open connection knows.
        RemoveFolder(folder);
    }
    m_folder = NewFolder();
    std::string error;
    if (!CreateMachine(m_folder, opts, &error) || !preparation.prepare(&error)) {
        RemoveFolder(m_folder);
        throw std::runtime_error("cannot prepare a machine (" + preparation.name + "): " + error);
    }
    Use();
    if (!store.empty())
        Publish(m_folder, store, name);
}

TempMachine::~TempMachine() {
    if (!::getenv("PAVREL_KEEP_TEST_MACHINES"))
        RemoveFolder(m_folder);
}

void TempMachine::Use() {
    m_machine = Machine::Current();
    // Child processes started by a test find the same machine.
    ::setenv("PAVREL_MACHINE", m_folder.c_str(), 1);
}

std::filesystem::path TempMachine::Drive(const std::string& relative) const {
    return m_machine->DriveRoot() / relative;
}

}  // namespace platform::testing
