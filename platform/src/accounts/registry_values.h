// Small helpers for the values that account and machine set-up write: one key path and one value
// per call, keys created as needed.
#pragma once

#include <string>
#include <vector>

#include "platform/base.h"
#include "platform/registry.h"

namespace platform::detail {

// Creates root\key (and its missing parents). ERROR_SUCCESS or the registry's error.
DWORD CreateRegistryKey(HKEY root, const std::wstring& key);
// REG_SZ or REG_EXPAND_SZ text, stored with its terminator.
DWORD WriteRegistryString(HKEY root, const std::wstring& key, const std::wstring& name,
                          const std::wstring& text, DWORD type = REG_SZ);
DWORD WriteRegistryDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value);
DWORD WriteRegistryBinary(HKEY root, const std::wstring& key, const std::wstring& name,
                          const std::vector<BYTE>& data);

}  // namespace platform::detail
