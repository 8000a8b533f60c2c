// Mounting hives for both kinds of caller: the system (logon, logoff) and applications that load a
// hive file with RegLoadKeyW. A hive the system mounted cannot be unloaded by an application, as
// a hive in use cannot on Windows.
#pragma once

#include <string>

#include "platform/base.h"

namespace platform::detail {

DWORD MountHiveFile(const std::wstring& mountName, const std::wstring& hiveFile,
                    bool byApplication);
DWORD UnmountHiveAs(const std::wstring& mountName, bool byApplication);

}  // namespace platform::detail
