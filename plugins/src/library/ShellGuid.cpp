/*
 * Loads "Shlwapi.dll" for a single parse, looks up its GUID parser by ordinal, calls it and frees
 * the library again. The out flag separates "the parser could not be had" from "the text was
 * rejected", since both return 0.
 */
#include "ShellGuid.h"

#include "platform/modules.h"
#include "platform/shlwapi.h"

namespace {

const platform::WORD GUID_FROM_STRING_ORDINAL = 270;

typedef platform::BOOL (*PFN_GUIDFromStringW)(platform::LPCWSTR, platform::GUID*);

}  // namespace

int ParseGuidText(const wchar_t* szText, platform::GUID* pGuid, int* pbParserMissing) {
    *pbParserMissing = 0;
    platform::HMODULE hShlwapi = platform::LoadLibraryW(L"Shlwapi.dll");
    if (hShlwapi == nullptr) {
        *pbParserMissing = 1;
        return 0;
    }
    PFN_GUIDFromStringW pfnParse = reinterpret_cast<PFN_GUIDFromStringW>(
        platform::GetProcAddress(hShlwapi, platform::MAKEINTRESOURCEA(GUID_FROM_STRING_ORDINAL)));
    int nResult = 0;
    if (pfnParse == nullptr)
        *pbParserMissing = 1;
    else
        nResult = pfnParse(szText, pGuid);
    // The library is freed only after the call, and pfnParse is not used afterwards.
    platform::FreeLibrary(hShlwapi);
    return nResult;
}
