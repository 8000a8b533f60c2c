// CLSIDFromProgID and the InprocServer32 lookup, over HKEY_CLASSES_ROOT.

#include "class_registry.h"

#include <cwchar>

#include "platform/com.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace platform {

namespace {

// The default value of HKEY_CLASSES_ROOT\subKey when it is a string of at most MAX_PATH
// characters; *type receives its type.
std::optional<std::wstring> DefaultString(const std::wstring& subKey, DWORD* type) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    wchar_t text[MAX_PATH + 1] = L"";
    DWORD bytes = MAX_PATH * kWideCharBytes;
    LSTATUS status =
        RegQueryValueExW(key, nullptr, nullptr, type, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (*type != REG_SZ && *type != REG_EXPAND_SZ))
        return std::nullopt;
    text[MAX_PATH] = L'\0';
    return std::wstring(text);
}

}  // namespace

namespace detail {

std::optional<std::wstring> InprocServerOf(const CLSID& clsid) {
    DWORD type = REG_NONE;
    auto path = DefaultString(L"CLSID\\" + GuidToString(clsid) + L"\\InprocServer32", &type);
    if (!path || path->empty())
        return std::nullopt;
    if (type == REG_EXPAND_SZ) {
        wchar_t expanded[MAX_PATH + 1] = L"";
        DWORD length = ExpandEnvironmentStringsW(path->c_str(), expanded, MAX_PATH + 1);
        if (length == 0 || length > MAX_PATH + 1)
            return std::nullopt;
        return std::wstring(expanded);
    }
    return path;
}

}  // namespace detail

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
    if (!progId || !clsid)
        return E_INVALIDARG;
    *clsid = GUID_NULL;
    // A ProgID names one key; a "\" in it would reach some other part of the registry.
    if (*progId == L'\0' || std::wcschr(progId, L'\\'))
        return CO_E_CLASSSTRING;
    DWORD type = REG_NONE;
    auto text = DefaultString(std::wstring(progId) + L"\\CLSID", &type);
    GUID parsed{};
    if (!text || type != REG_SZ || text->size() != 38 || !GuidFromString(*text, &parsed))
        return CO_E_CLASSSTRING;
    *clsid = parsed;
    return S_OK;
}

}  // namespace platform
