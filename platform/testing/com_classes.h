// COM classes for tests: registers an in-process server under HKEY_CLASSES_ROOT the way an
// installer does, with its module location, on the current machine (the process must be allowed
// to write HKEY_LOCAL_MACHINE).
#pragma once

#include <filesystem>
#include <string>

#include "platform/guid.h"

namespace platform::testing {

// The ProgID's CLSID and the class's InprocServer32 (windowsPath, on the drive); hostFile, when
// given, is recorded as the module location behind windowsPath. Failures are test failures.
void RegisterInprocServer(const std::wstring& progId, const CLSID& clsid,
                          const std::wstring& windowsPath,
                          const std::filesystem::path& hostFile = {});

// Sets the default value of HKEY_CLASSES_ROOT\subKey, creating the key.
void SetClassesValue(const std::wstring& subKey, const std::wstring& value);

}  // namespace platform::testing
