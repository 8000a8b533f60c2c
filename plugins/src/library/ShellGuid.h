// GUID text parsed the way the library's classes parse it: through the shell's GUIDFromStringW,
// which "Shlwapi.dll" exports by ordinal 270 only.
#pragma once

#include "platform/guid.h"

// Parses szText through "Shlwapi.dll", loaded for this one call: non-zero on success.
// *pbParserMissing becomes 1 when the library or its function cannot be had.
int ParseGuidText(const wchar_t* szText, platform::GUID* pGuid, int* pbParserMissing);
