// The classes registered under HKEY_CLASSES_ROOT.
#pragma once

#include <optional>
#include <string>

#include "platform/guid.h"

namespace platform::detail {

// The Windows path of a class's in-process server (the default value of
// CLSID\{clsid}\InprocServer32, expanded when it is REG_EXPAND_SZ); none when it has none.
std::optional<std::wstring> InprocServerOf(const CLSID& clsid);

}  // namespace platform::detail
