/*
 * Declares the shlwapi.dll system module, which exports GUIDFromStringW at ordinal 270.
 * GUIDFromStringW fails on a null argument or on any text that is not exactly 38 characters inside
 * braces, and otherwise returns GuidFromString's result.
 */
#include "platform/shlwapi.h"

#include <cwchar>
#include <string>

#include "system_modules.h"

namespace platform {

BOOL GUIDFromStringW(LPCWSTR text, GUID* guid) {
    if (!text || !guid)
        return FALSE;
    std::wstring braced(text);
    if (braced.size() != 38 || braced.front() != L'{' || braced.back() != L'}')
        return FALSE;
    return GuidFromString(braced, guid) ? TRUE : FALSE;
}

namespace detail {

SystemModule ShlwapiModule() {
    return {L"shlwapi.dll", WindowsVersion::Xp, {ExportByOrdinal(270, &GUIDFromStringW)}};
}

}  // namespace detail

}  // namespace platform
