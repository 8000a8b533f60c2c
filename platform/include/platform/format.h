// The one wide printf-style formatter of the system.
//
// The system's format strings follow the Windows C runtime: in a wide format "%s" takes a wide
// string and "%S" or "%hs" a narrow one, "%c" a wide character. The host's vswprintf reads "%s" as
// narrow, so every wide format goes through this helper instead. Supported conversions: d i u x X o
// c s S p n is refused; flags - + space # 0, width and precision (also *), length h hh l ll I64 z.
#pragma once

#include <cstdarg>
#include <string>

namespace platform {

// Formats into buffer (capacity in characters, NUL included). Text that does not fit is cut at
// capacity - 1 and terminated. Returns the number of characters stored without the NUL, or -1 when
// the text was cut (as _vsnwprintf does). capacity 0 stores nothing and returns -1.
int VFormatW(wchar_t* buffer, std::size_t capacity, const wchar_t* format, va_list args);
int FormatW(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...);

// The whole formatted text.
std::wstring VFormatToString(const wchar_t* format, va_list args);
std::wstring FormatToString(const wchar_t* format, ...);

// swprintf as the system calls it (count is the capacity). Windows' wsprintfW has no capacity: the
// system's uses of it are in buffers of known size, so they pass it here.
int swprintf(wchar_t* buffer, std::size_t count, const wchar_t* format, ...);

}  // namespace platform
