/*
 * Places the graphics driver's COM class in HKEY_CLASSES_ROOT. GraphicsServerPath names the DLL in
 * the system folder. RegisterGraphicsServer hands six string values to Register one at a time.
 * Register reads each value first and writes it only when it is missing, of another type or
 * different. Each write adds one line to the caller's change list, and the first failure stops the
 * loop with its reason.
 */
#include "graphics_server.h"

#include <optional>
#include <utility>

#include "kovex/PanoxExternal.h"
#include "platform/guid.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/text.h"

namespace pavlib_install::detail {

namespace {

using namespace platform;

// The class's display name, used as the default value of both the ProgID key and the CLSID key.
constexpr wchar_t kClassName[] = L"PanoxExternal Class";

// One string value to put under HKEY_CLASSES_ROOT: the subkey path, the value's name, and the text
// it must hold.
struct Registration {
    std::wstring key;   // below HKEY_CLASSES_ROOT
    std::wstring name;  // empty: the key's default value
    std::wstring value;
};

// Returns nothing when the value is missing, longer than the buffer or not REG_SZ, so any of these
// counts as different and gets rewritten.
std::optional<std::wstring> StringValue(HKEY key, const std::wstring& name) {
    wchar_t text[MAX_PATH + 1] = L"";
    DWORD type = REG_NONE;
    // Passes room for MAX_PATH characters and keeps the extra element of text zero, so a value
    // stored without its terminator still ends inside the buffer.
    DWORD size = MAX_PATH * kWideCharBytes;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    return std::wstring(text);
}

// Writes one value when it differs; false with the reason in *why.
bool Register(const Registration& entry, std::vector<std::string>* changes, std::string* why) {
    // The full key name is used only in change and error lines, such as "set the default value of
    // HKEY_CLASSES_ROOT\Kovexext.PanoxExternal".
    std::string where = "HKEY_CLASSES_ROOT\\" + ToUtf8(entry.key);
    HKEY key = nullptr;
    // Opens the key, or creates it with any missing parents, with just enough rights to compare
    // and set the value.
    LSTATUS status =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, entry.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        if (why)
            *why = "cannot create " + where + " (error " + std::to_string(status) + ")";
        return false;
    }
    bool ok = true;
    // Comparing first keeps a repeat installation silent: an equal value is neither written nor
    // reported.
    if (StringValue(key, entry.name) != entry.value) {
        status = RegSetValueExW(key, entry.name.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(entry.value.c_str()),
                                WideBytes(ToUtf16(entry.value).size() + 1));
        ok = status == ERROR_SUCCESS;
        // An empty name stands for the key's unnamed default value, both when written and in the
        // reported line.
        std::string value = entry.name.empty() ? "the default value" : ToUtf8(entry.name);
        if (!ok && why)
            *why =
                "cannot set " + value + " of " + where + " (error " + std::to_string(status) + ")";
        if (ok && changes)
            changes->push_back("set " + value + " of " + where);
    }
    // The key is closed on both the success and the failure path before the result is returned.
    RegCloseKey(key);
    return ok;
}

}  // namespace

// Asks for the system folder even if it does not exist yet, because CSIDL_FLAG_DONT_VERIFY skips
// the existence check. If the query fails, it falls back to the XP spelling of that folder.
std::wstring GraphicsServerPath() {
    wchar_t folder[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_SYSTEM | CSIDL_FLAG_DONT_VERIFY, nullptr,
                                SHGFP_TYPE_CURRENT, folder))) {
        return std::wstring(L"C:\\WINDOWS\\system32\\") + kovex::kPanoxServerFile;
    }
    return std::wstring(folder) + L"\\" + kovex::kPanoxServerFile;
}

bool RegisterGraphicsServer(const std::wstring& windowsPath, std::vector<std::string>* changes,
                            std::string* why) {
    // The ProgID and the CLSID point at each other: ProgID\CLSID holds the CLSID, and CLSID\ProgID
    // holds the ProgID, so either name resolves to the other.
    std::wstring progId = kovex::kPanoxProgId;
    std::wstring clsid = GuidToString(kovex::CLSID_PanoxExternal);
    std::wstring classKey = L"CLSID\\" + clsid;
    const Registration entries[] = {
        {progId, L"", kClassName},
        {progId + L"\\CLSID", L"", clsid},
        {classKey, L"", kClassName},
        {classKey + L"\\InprocServer32", L"", windowsPath},
        {classKey + L"\\InprocServer32", L"ThreadingModel", L"Both"},
        {classKey + L"\\ProgID", L"", progId},
    };
    // Registers the entries in order and stops at the first failure; values already set are left
    // in place, and the next installation completes them.
    for (const auto& entry : entries) {
        if (!Register(entry, changes, why))
            return false;
    }
    return true;
}

}  // namespace pavlib_install::detail
