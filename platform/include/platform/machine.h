// The simulated notebook: one machine folder holding machine.db, the C: drive and the run/ folder.
//
// Every process finds its machine through the environment variable PAVREL_MACHINE. Tests make a
// machine in a temporary folder and switch to it with UseMachine. All state that Windows would keep
// (registry, accounts, power schemes, hardware) lives in machine.db, which several processes use at
// once; SQLite's transactions keep it consistent.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace platform {

class Database;

enum class WindowsVersion { Xp, Vista, Seven };

struct MachineOptions {
    WindowsVersion os = WindowsVersion::Xp;
    unsigned codePage = 1252;
    std::wstring name = L"PAVREL-NB";
    // The Linux uid that owns the machine and runs its service processes.
    unsigned serviceUid = 0;
};

class Machine {
  public:
    // The folder chosen by PAVREL_MACHINE or the last UseMachine call; null with a reason when
    // there is none or it cannot be opened.
    static Machine* Current(std::string* whyNot = nullptr);

    const std::filesystem::path& Folder() const { return m_folder; }
    // Every path on the drive starts here, so it is made once.
    const std::filesystem::path& DriveRoot() const { return m_driveRoot; }
    const std::filesystem::path& RunFolder() const { return m_runFolder; }
    std::filesystem::path DatabasePath() const { return m_folder / "machine.db"; }

    // This thread's connection to machine.db (one per thread, opened on first use).
    Database& Db();

    // A process-wide counter that changes whenever UseMachine switches machines, so caches keyed on
    // the machine can tell.
    unsigned Generation() const { return m_generation; }

    // Machine settings: a small key/value table in machine.db.
    std::wstring Setting(const std::string& key, const std::wstring& fallback = L"");
    long long SettingInt(const std::string& key, long long fallback);
    // False when the value could not be stored (see Db().LastError()).
    [[nodiscard]] bool SetSetting(const std::string& key, const std::wstring& value);

    explicit Machine(std::filesystem::path folder, unsigned generation);

  private:
    std::filesystem::path m_folder;
    std::filesystem::path m_driveRoot;
    std::filesystem::path m_runFolder;
    unsigned m_generation;
};

// Creates a new machine folder (it must not hold a machine yet) with its database schema, drive and
// run folder, Windows' own accounts and registry skeleton. False with a reason on failure.
[[nodiscard]] bool CreateMachine(const std::filesystem::path& folder, const MachineOptions& options,
                                 std::string* error);

// A new machine SID ("S-1-5-21-" and three random sub-authorities), as Windows picks one when it is
// installed; the SIDs of the machine's own accounts begin with it.
std::wstring NewMachineSid();

// Gives the current machine's folder, machine.db and the database's journal and shared memory to
// the service account, writable by the administrators and readable by everyone else. Only root
// and the files' owner change them; for anyone else it does nothing. Every step may be repeated,
// so a run cut short is finished by the next. False with a reason when a step fails.
[[nodiscard]] bool SecureMachineFiles(std::string* why);

// Makes folder the current machine of this process (tests, tools). False with a reason when it
// holds no machine.
[[nodiscard]] bool UseMachine(const std::filesystem::path& folder, std::string* error = nullptr);

}  // namespace platform
