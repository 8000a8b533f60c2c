// A throw-away machine for tests: a fresh machine folder in a temporary directory (in memory where
// the machine has room), made the process's current machine, removed again at the end.
#pragma once

#include <filesystem>
#include <string>

#include "platform/machine.h"

namespace platform::testing {

class TempMachine {
  public:
    explicit TempMachine(const MachineOptions& options = MachineOptions{});
    ~TempMachine();
    TempMachine(const TempMachine&) = delete;
    TempMachine& operator=(const TempMachine&) = delete;

    const std::filesystem::path& Folder() const { return m_folder; }
    Machine& Get() const { return *m_machine; }
    // The host path of a file on the drive, given relative to C:\ ("temp1234567890/pavlib.log").
    std::filesystem::path Drive(const std::string& relative) const;

  private:
    std::filesystem::path m_folder;
    Machine* m_machine = nullptr;
};

}  // namespace platform::testing
