/*
 * Writes single registry values for machine and account set-up: each call opens or creates one key
 * under a root, writes one value and closes the key again. The three typed writers differ only in
 * how they turn their argument into a byte pointer and a length for the shared WriteValue. Every
 * call returns the registry's status as a DWORD, ERROR_SUCCESS on success.
 */
#include "registry_values.h"

namespace platform::detail {

namespace {

// The key is opened with KEY_SET_VALUE only and closed before returning, so no handle outlives the
// call. A failed open returns its status without trying the write.
DWORD WriteValue(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type,
                 const BYTE* data, DWORD size) {
    HKEY handle = nullptr;
    LSTATUS status = RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS)
        return static_cast<DWORD>(status);
    status = RegSetValueExW(handle, name.c_str(), 0, type, data, size);
    RegCloseKey(handle);
    return static_cast<DWORD>(status);
}

}  // namespace

DWORD CreateRegistryKey(HKEY root, const std::wstring& key) {
    HKEY handle = nullptr;
    LSTATUS status = RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_READ, nullptr, &handle, nullptr);
    if (status == ERROR_SUCCESS)
        RegCloseKey(handle);
    return static_cast<DWORD>(status);
}

DWORD WriteRegistryString(HKEY root, const std::wstring& key, const std::wstring& name,
                          const std::wstring& text, DWORD type) {
    // The registry counts string data in UTF-16 units, as Windows does.
    auto bytes = static_cast<DWORD>((text.size() + 1) * 2);
    // For example "abc" gives 8 bytes: three characters and the terminator, at two bytes each.
    return WriteValue(root, key, name, type, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
}

DWORD WriteRegistryDword(HKEY root, const std::wstring& key, const std::wstring& name,
                         DWORD value) {
    return WriteValue(root, key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                      sizeof value);
}

DWORD WriteRegistryBinary(HKEY root, const std::wstring& key, const std::wstring& name,
                          const std::vector<BYTE>& data) {
    return WriteValue(root, key, name, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
}

}  // namespace platform::detail
