// Code-page conversions with the machine's ANSI code page (1252 by default; double-byte pages such
// as 936 work too), as Windows' MultiByteToWideChar and WideCharToMultiByte do them.
#pragma once

#include <string>
#include <string_view>

#include "platform/base.h"

namespace platform {

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x1;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

// The machine's ANSI code page (GetACP): the machine setting "codepage", 1252 when there is no
// machine or the setting names a code page this host cannot convert. The value is read once per
// machine a process opens, so a changed setting reaches processes started afterwards.
UINT GetACP();

// The OEM code page that goes with the ANSI one (437 for 1252; a double-byte page is its own).
UINT GetOEMCP();

// Windows' semantics: cbMultiByte / cchWideChar of -1 means NUL-terminated (the NUL is converted
// and counted); a destination size of 0 asks for the size needed; a destination that is too small
// fails with ERROR_INSUFFICIENT_BUFFER after storing the whole characters that fit. Characters the
// code page lacks become the default character "?" (and *usedDefaultChar is set); invalid input
// bytes become U+FFFD unless MB_ERR_INVALID_CHARS asks for failure with
// ERROR_NO_UNICODE_TRANSLATION. CP_UTF8 takes no default character (ERROR_INVALID_PARAMETER).
// Counts of wide characters are wchar_t units, one per character on this host.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multiByte, int cbMultiByte,
                        wchar_t* wide, int cchWideChar);
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* wide, int cchWideChar,
                        char* multiByte, int cbMultiByte, const char* defaultChar,
                        BOOL* usedDefaultChar);

// Whole-string forms with the ANSI code page, used inside the layer (invalid bytes become U+FFFD,
// missing characters "?").
std::wstring AnsiToWide(std::string_view text);
std::string WideToAnsi(std::wstring_view text);

}  // namespace platform
