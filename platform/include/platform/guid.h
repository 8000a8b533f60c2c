// The GUID record and its two text forms: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (registry form,
// 38 characters plus NUL) and the bare form without braces.
#pragma once

#include <string>

#include "platform/base.h"

namespace platform {

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];

    friend bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;

inline constexpr GUID GUID_NULL{};

// Formats the registry form (with braces, upper-case hexadecimal).
std::wstring GuidToString(const GUID& guid, bool braces = true);

// Parses either form (case-insensitive hexadecimal); false on anything else.
[[nodiscard]] bool GuidFromString(const std::wstring& text, GUID* guid);

// A new random GUID (version 4) into *guid: S_OK, or E_INVALIDARG without a place for it.
HRESULT CoCreateGuid(GUID* guid);

// StringFromGUID2: the braced form into buffer; the characters stored with NUL, or 0 when cch < 39.
int StringFromGUID2(const GUID& guid, wchar_t* buffer, int cch);

}  // namespace platform
