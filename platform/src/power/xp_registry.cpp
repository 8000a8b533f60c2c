/*
 * Carries out the registry side of the power policies. Each function opens or creates one key
 * through Key, which closes its handle when it goes out of scope, makes one query, set or delete,
 * and hands back the Win32 status as a DWORD. Reads copy data out only after the type and size
 * checks pass. PolicyKey and ParsePolicyNumber turn policy ids into key names and back.
 */
#include "xp_registry.h"

#include <algorithm>
#include <vector>

namespace platform::detail {

namespace {

// An open key that closes itself.
class Key {
  public:
    Key() = default;
    ~Key() {
        if (m_key)
            RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    DWORD Open(HKEY root, const std::wstring& path, REGSAM access) {
        return static_cast<DWORD>(RegOpenKeyExW(root, path.c_str(), 0, access, &m_key));
    }
    DWORD Create(HKEY root, const std::wstring& path) {
        // RegCreateKeyExW also makes any missing keys along the path, and the handle gets only
        // KEY_SET_VALUE, so a Key from Create can write values but not read them.
        return static_cast<DWORD>(RegCreateKeyExW(root, path.c_str(), 0, nullptr,
                                                  REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                                  &m_key, nullptr));
    }
    HKEY Get() const { return m_key; }

  private:
    HKEY m_key = nullptr;
};

}  // namespace

std::wstring PolicyKey(const wchar_t* key, UINT id) {
    return std::wstring(key) + L"\\" + std::to_wstring(id);
}

DWORD ReadPolicyBinary(HKEY root, const std::wstring& path, const wchar_t* name, void* data,
                       DWORD size) {
    Key key;
    DWORD status = key.Open(root, path, KEY_QUERY_VALUE);
    if (status != ERROR_SUCCESS)
        return status;
    std::vector<BYTE> buffer(size);
    DWORD type = REG_NONE;
    DWORD got = size;
    status =
        static_cast<DWORD>(RegQueryValueExW(key.Get(), name, nullptr, &type, buffer.data(), &got));
    // A stored value longer than size reports ERROR_MORE_DATA here, while a shorter one passes the
    // query, so both cases become ERROR_INVALID_DATA, here and at the size check below.
    if (status == ERROR_MORE_DATA)
        return ERROR_INVALID_DATA;
    if (status != ERROR_SUCCESS)
        return status;
    // Example: asking for 100 bytes where 96 are stored leaves got at 96 and returns
    // ERROR_INVALID_DATA.
    if (type != REG_BINARY || got != size)
        return ERROR_INVALID_DATA;
    std::copy(buffer.begin(), buffer.end(), static_cast<BYTE*>(data));
    return ERROR_SUCCESS;
}

DWORD WritePolicyBinary(HKEY root, const std::wstring& path, const wchar_t* name, const void* data,
                        DWORD size) {
    Key key;
    DWORD status = key.Create(root, path);
    if (status != ERROR_SUCCESS)
        return status;
    return static_cast<DWORD>(
        RegSetValueExW(key.Get(), name, 0, REG_BINARY, static_cast<const BYTE*>(data), size));
}

DWORD ReadPolicyString(HKEY root, const std::wstring& path, const wchar_t* name,
                       std::wstring* text) {
    Key key;
    DWORD status = key.Open(root, path, KEY_QUERY_VALUE);
    if (status != ERROR_SUCCESS)
        return status;
    // The value may grow between the size query and the read; another round then reads it whole.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = REG_NONE;
        DWORD bytes = 0;
        status =
            static_cast<DWORD>(RegQueryValueExW(key.Get(), name, nullptr, &type, nullptr, &bytes));
        if (status != ERROR_SUCCESS)
            return status;
        if (type != REG_SZ)
            return ERROR_INVALID_DATA;
        // The registry counts two bytes per character; one more for the terminator.
        std::vector<wchar_t> buffer(bytes / 2 + 1, L'\0');
        // Example: "1" stored with its terminator is 4 bytes, so the buffer holds 3 characters and
        // offers 6 bytes; the spare character keeps the text terminated even when the stored value
        // lacks a terminator.
        DWORD capacity = static_cast<DWORD>(buffer.size() * 2);
        status = static_cast<DWORD>(RegQueryValueExW(
            key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &capacity));
        if (status == ERROR_MORE_DATA)
            continue;
        if (status != ERROR_SUCCESS)
            return status;
        if (type != REG_SZ)
            return ERROR_INVALID_DATA;
        buffer.back() = L'\0';
        *text = buffer.data();
        return ERROR_SUCCESS;
    }
    // Four rounds that each found the value grown give up with ERROR_MORE_DATA.
    return ERROR_MORE_DATA;
}

DWORD WritePolicyString(HKEY root, const std::wstring& path, const wchar_t* name,
                        const std::wstring& text) {
    Key key;
    DWORD status = key.Create(root, path);
    if (status != ERROR_SUCCESS)
        return status;
    // Stored with its terminator, sized in UTF-16 as Windows sizes it.
    auto bytes = static_cast<DWORD>((text.size() + 1) * 2);
    return static_cast<DWORD>(RegSetValueExW(key.Get(), name, 0, REG_SZ,
                                             reinterpret_cast<const BYTE*>(text.c_str()), bytes));
}

bool PolicyKeyExists(HKEY root, const std::wstring& path) {
    Key key;
    // Any failure to open, access denied included, reads as absent.
    return key.Open(root, path, KEY_READ) == ERROR_SUCCESS;
}

bool PolicyValueExists(HKEY root, const std::wstring& path, const wchar_t* name) {
    Key key;
    if (key.Open(root, path, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return false;
    DWORD bytes = 0;
    // A query with no buffer asks only for the size, so any value of any type counts as present.
    return RegQueryValueExW(key.Get(), name, nullptr, nullptr, nullptr, &bytes) == ERROR_SUCCESS;
}

DWORD DeletePolicyKey(HKEY root, const std::wstring& path) {
    return static_cast<DWORD>(RegDeleteKeyW(root, path.c_str()));
}

DWORD MayDeletePolicyKey(HKEY root, const std::wstring& path) {
    Key key;
    // Opening with DELETE access checks the right without deleting anything; a missing key needs
    // no right.
    DWORD status = key.Open(root, path, DELETE);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

bool ParsePolicyNumber(const std::wstring& text, UINT* id) {
    // Ten digits cover UINT's range, so longer text is refused before the arithmetic, which runs
    // in 64 bits so that 4294967296 can still be caught below. Leading zeros pass, so "007" reads
    // as 7.
    if (text.empty() || text.size() > 10)
        return false;
    unsigned long long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - L'0');
    }
    if (value > 0xFFFFFFFFull)
        return false;
    *id = static_cast<UINT>(value);
    return true;
}

}  // namespace platform::detail
