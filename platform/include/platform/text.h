// Wide-text helpers shared by the whole layer.
//
// wchar_t is 32 bits on this host while Windows stores and counts UTF-16 units. Wherever a size or
// a stored byte string must match Windows (registry data, board payloads), the layer converts with
// these functions; everywhere else it works on wchar_t text.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-32 (wchar_t) to UTF-16 code units and back. Unpaired surrogates become U+FFFD.
std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);

// UTF-8, used for host paths, SQLite text and diagnostics.
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

// Windows' case folding for names (registry keys and values, INI sections and keys, account names,
// file names): an ordinal comparison after upper-casing, as the registry and NTFS compare names.
wchar_t UpcaseChar(wchar_t c);
std::wstring Upcase(std::wstring_view text);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
int CompareNoCase(std::wstring_view a, std::wstring_view b);

// The C runtime's wide comparisons the system uses (_wcsicmp); null-safe.
int wcsicmp(const wchar_t* a, const wchar_t* b);

}  // namespace platform
