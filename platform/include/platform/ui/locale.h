// The user's locale: the values the program reads with GetLocaleInfoW, and the user's language.
//
// As on Windows, the user's choices live in the account's registry hive under
// HKEY_CURRENT_USER\Control Panel\International: "Locale" (the locale id in hexadecimal,
// "00000409"), and the values that override the locale's own, "sTime", "iTLZero", "sDecimal",
// "sThousand". What is not there comes from the locale's defaults (English, United States, when
// the account has no locale).
#pragma once

#include "platform/ui/types.h"

namespace platform {

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

constexpr LCTYPE LOCALE_ILANGUAGE = 0x00000001;
constexpr LCTYPE LOCALE_SDECIMAL = 0x0000000E;
constexpr LCTYPE LOCALE_STHOUSAND = 0x0000000F;
constexpr LCTYPE LOCALE_STIME = 0x0000001E;
constexpr LCTYPE LOCALE_ITIME = 0x00000023;
constexpr LCTYPE LOCALE_ITLZERO = 0x00000025;

constexpr LANGID LANGIDFROMLCID(LCID lcid) {
    return static_cast<LANGID>(lcid & 0xFFFF);
}

// The value's characters with the NUL; size 0 asks for that count. 0 with
// ERROR_INSUFFICIENT_BUFFER when the buffer is too small, ERROR_INVALID_FLAGS for a type the layer
// does not know.
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size);

LANGID GetUserDefaultLangID();

}  // namespace platform
