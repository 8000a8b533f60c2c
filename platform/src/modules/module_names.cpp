/*
 * Parses module names the way the loader reads them, reports the Windows version the current
 * machine claims, and tells whether the machine's settings withhold a module or one of its
 * exports. Both withhold checks re-read and split their setting on every call. They compare each
 * entry's parsed base name with the module's, ignoring case, so an entry may carry a folder or
 * omit ".dll".
 */
#include "module_names.h"

#include <vector>

#include "platform/paths.h"
#include "platform/system.h"
#include "platform/text.h"

namespace platform::detail {

namespace {

// The entries of a list setting: separated by commas, semicolons or blanks.
std::vector<std::wstring> ListSetting(Machine& machine, const char* key) {
    std::wstring text = machine.Setting(key);
    std::vector<std::wstring> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Runs of separators give empty spans that are skipped: "a,,b" yields two entries.
        std::size_t end = text.find_first_of(L",; \t\r\n", pos);
        if (end == std::wstring::npos)
            end = text.size();
        if (end > pos)
            entries.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return entries;
}

bool SameModule(std::wstring_view entry, const std::wstring& base) {
    auto name = ParseModuleName(entry);
    return name && EqualsNoCase(name->base, base);
}

}  // namespace

std::optional<ModuleName> ParseModuleName(std::wstring_view text) {
    std::size_t cut = text.find_last_of(L"\\/:");
    std::wstring base(cut == std::wstring_view::npos ? text : text.substr(cut + 1));
    // A trailing dot asks for a name without extension; otherwise a bare name is a ".dll".
    if (!base.empty() && base.back() == L'.') {
        // Every trailing dot goes, so "tool.." gives "tool" and "." leaves an empty name.
        while (!base.empty() && base.back() == L'.')
            base.pop_back();
    } else if (base.find(L'.') == std::wstring::npos) {
        base += L".dll";
    }
    // An empty name reaches here as ".dll", since it had no dot: "" and "C:\dir\" are both
    // refused.
    if (base.empty() || base == L".dll")
        return std::nullopt;
    ModuleName name{base, std::nullopt};
    if (cut != std::wstring_view::npos) {
        name.path = NormalizeWindowsPath(std::wstring(text.substr(0, cut + 1)) + base);
        if (!name.path)
            return std::nullopt;
    }
    return name;
}

WindowsVersion CurrentWindowsVersion() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // A failed query or a major version below 6 counts as XP; 6.0 is Vista and every later version
    // Seven.
    if (!GetVersionExW(&info) || info.dwMajorVersion < 6)
        return WindowsVersion::Xp;
    return info.dwMajorVersion == 6 && info.dwMinorVersion == 0 ? WindowsVersion::Vista
                                                                : WindowsVersion::Seven;
}

bool IsAtLeast(WindowsVersion have, WindowsVersion need) {
    auto rank = [](WindowsVersion v) {
        switch (v) {
            case WindowsVersion::Xp:
                return 0;
            case WindowsVersion::Vista:
                return 1;
            case WindowsVersion::Seven:
                return 2;
        }
        return 0;
    };
    return rank(have) >= rank(need);
}

bool IsModuleWithheld(Machine& machine, const std::wstring& base) {
    for (const auto& entry : ListSetting(machine, "withheld_modules")) {
        if (SameModule(entry, base))
            return true;
    }
    return false;
}

bool IsFunctionWithheld(Machine& machine, const std::wstring& base, LPCSTR procName) {
    for (const auto& entry : ListSetting(machine, "withheld_functions")) {
        std::size_t bang = entry.find(L'!');
        if (bang == std::wstring::npos || !SameModule(entry.substr(0, bang), base))
            continue;
        std::wstring function = entry.substr(bang + 1);
        if (IsOrdinal(procName)) {
            // An ordinal matches only an entry "#digits". The size check runs before stoul and
            // allows at most five digits, which keeps stoul in range; for example "#12" matches
            // ordinal 12.
            if (function.size() > 1 && function[0] == L'#' &&
                function.find_first_not_of(L"0123456789", 1) == std::wstring::npos &&
                function.size() <= 6 && std::stoul(function.substr(1)) == OrdinalOf(procName)) {
                return true;
            }
        } else if (function == FromUtf8(procName)) {
            return true;
        }
    }
    return false;
}

}  // namespace platform::detail
