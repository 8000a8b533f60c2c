// The shell's light-weight utility functions that the system uses, from "shlwapi.dll".
#pragma once

#include "platform/base.h"
#include "platform/guid.h"

namespace platform {

// Parses the braced form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hexadecimal in either case,
// nothing before or after). FALSE, with *guid untouched, for anything else or a null argument.
// "shlwapi.dll" exports it by ordinal 270 only, not by name.
BOOL GUIDFromStringW(LPCWSTR text, GUID* guid);

}  // namespace platform
