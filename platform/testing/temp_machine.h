// A throw-away machine for tests: a fresh machine folder in a temporary directory (in memory where
// the machine has room), made the process's current machine, removed again at the end.
//
// Tests that start from the same prepared machine (a fresh installation, say) name the
// preparation: it runs once per test program and options, and every later machine made with it
// is a copy of the machine it prepared, which costs a few milliseconds instead of a hundred. The
// prepared machine is kept beside the test machines, in a folder of this Linux user's own, for
// the test processes of the same build; a copy gets a machine SID of its own, as a machine made
// afresh does.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/machine.h"

namespace platform::testing {

struct MachinePreparation {
    // Tells one test program's preparations apart: the same name must always mean the same steps.
    std::string name;
    // Runs on a new machine that is the current one; false with a reason when it fails. What it
    // changes in this process alone (its identity, say) the copies do not get.
    std::function<bool(std::string* why)> prepare;
};

class TempMachine {
  public:
    explicit TempMachine(const MachineOptions& options = MachineOptions{});
    TempMachine(const MachineOptions& options, const MachinePreparation& preparation);
    ~TempMachine();
    TempMachine(const TempMachine&) = delete;
    TempMachine& operator=(const TempMachine&) = delete;

    const std::filesystem::path& Folder() const { return m_folder; }
    Machine& Get() const { return *m_machine; }
    // The host path of a file on the drive, given relative to C:\ ("temp1234567890/pavlib.log").
    std::filesystem::path Drive(const std::string& relative) const;
    // Whether this machine is a copy of a machine prepared before.
    bool Copied() const { return m_copied; }

  private:
    void Use();

    std::filesystem::path m_folder;
    Machine* m_machine = nullptr;
    bool m_copied = false;
};

}  // namespace platform::testing
