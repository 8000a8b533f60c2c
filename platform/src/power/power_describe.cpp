// The power state as lines for people, for the machine tool's "show".

#include <cwchar>
#include <string>
#include <vector>

#include "platform/guid.h"
#include "platform/power.h"
#include "platform/power_status.h"
#include "platform/system.h"
#include "power_store.h"
#include "xp_registry.h"

namespace platform::notebook {

namespace {

// An absent bay gets only its slot and the word absent. Charging is tested before discharging, and
// a battery that is neither is shown as idle with its stored rate.
std::wstring BatteryLine(const Battery& battery) {
    std::wstring line = L"battery " + std::to_wstring(battery.slot) + L"  ";
    if (!battery.present)
        return line + L"absent";
    wchar_t made[16];
    // Zero padding gives fixed-width dates, so year 2009, month 3, day 16 becomes 2009-03-16.
    std::swprintf(made, 16, L"%04u-%02u-%02u", battery.manufactured.year,
                  battery.manufactured.month, battery.manufactured.day);
    line += L"present, " + std::to_wstring(battery.Percent()) + L"% (" +
            std::to_wstring(battery.remainingCapacity) + L" of " +
            std::to_wstring(battery.fullCapacity) + L" mWh, designed " +
            std::to_wstring(battery.designedCapacity) + L" mWh, " + battery.chemistry + L"), " +
            battery.manufacturer + L" " + battery.deviceName + L" serial " + battery.serialNumber +
            L" made " + made + L", " + std::to_wstring(battery.temperature) + L" dK, " +
            (battery.unopenable ? L"unopenable, " : L"");
    if (battery.charging)
        return line + L"charging at " + std::to_wstring(battery.rate) + L" mW";
    if (battery.discharging) {
        return line + L"discharging at " + std::to_wstring(battery.rate) + L" mW";
    }
    return line + L"idle (rate " + std::to_wstring(battery.rate) + L" mW)";
}

// XP: the machine's policy numbers and LastID.
std::wstring XpPoliciesLine() {
    std::wstring line = L"policies   ";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, detail::kMachinePowerPolicies, 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return line + L"none";
    }
    std::wstring numbers;
    // Subkeys are read by index until RegEnumKeyExW stops succeeding. The length is reset on each
    // pass because the call overwrites it with the name's length.
    for (DWORD i = 0;; ++i) {
        wchar_t name[MAX_PATH];
        DWORD length = MAX_PATH;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        numbers += (numbers.empty() ? L"" : L" ") + std::wstring(name, length);
    }
    RegCloseKey(key);
    std::wstring lastId;
    // A missing or unreadable LastID value is shown as a dash rather than failing the line.
    if (detail::ReadPolicyString(HKEY_LOCAL_MACHINE, detail::kMachinePowerCfg, L"LastID",
                                 &lastId) != ERROR_SUCCESS) {
        lastId = L"-";
    }
    return line + (numbers.empty() ? L"none" : numbers) + L" (LastID " + lastId + L")";
}

std::wstring SchemeName(const GUID& scheme) {
    wchar_t name[256] = L"";
    // The size is in bytes (512 for this buffer), since the name comes back through a byte
    // pointer. Any failure shows the scheme's name as a question mark.
    DWORD size = sizeof name;
    if (PowerReadFriendlyName(nullptr, &scheme, nullptr, nullptr, reinterpret_cast<UCHAR*>(name),
                              &size) != ERROR_SUCCESS) {
        return L"?";
    }
    return name;
}

// Vista: every scheme, the active one marked.
std::vector<std::wstring> VistaSchemeLines() {
    std::vector<std::wstring> lines;
    GUID* active = nullptr;
    GUID activeGuid{};
    // The GUID that PowerGetActiveScheme allocates is copied out before LocalFree. If the call
    // fails, activeGuid keeps its zero initial value.
    if (PowerGetActiveScheme(nullptr, &active) == ERROR_SUCCESS) {
        activeGuid = *active;
        LocalFree(active);
    }
    // Schemes are read by index until PowerEnumerate fails. Only the first line carries the
    // schemes label, and later lines are padded to line up under it.
    for (ULONG index = 0;; ++index) {
        GUID scheme;
        DWORD size = sizeof scheme;
        if (PowerEnumerate(nullptr, nullptr, nullptr, ACCESS_SCHEME, index,
                           reinterpret_cast<UCHAR*>(&scheme), &size) != ERROR_SUCCESS) {
            break;
        }
        lines.push_back(std::wstring(index == 0 ? L"schemes    " : L"           ") +
                        GuidToString(scheme) + L" " + SchemeName(scheme) +
                        (scheme == activeGuid ? L" (active)" : L""));
    }
    if (lines.empty())
        lines.push_back(L"schemes    none");
    return lines;
}

}  // namespace

// Gives no lines at all when the power source cannot be read. Otherwise the order is mains, one
// line per bay, hibernation, then the XP policies line or the Vista scheme lines.
std::vector<std::wstring> DescribePowerState() {
    std::vector<std::wstring> lines;
    auto source = ReadPowerSource();
    if (!source)
        return lines;
    lines.push_back(std::wstring(L"mains      ") + (source->acOnline ? L"on" : L"off"));
    for (const auto& battery : source->batteries)
        lines.push_back(BatteryLine(battery));
    lines.push_back(std::wstring(L"hibernate  ") +
                    (IsPwrHibernateAllowed() ? L"allowed" : L"not allowed"));
    if (detail::MachineRunsXp()) {
        lines.push_back(XpPoliciesLine());
    } else {
        auto schemes = VistaSchemeLines();
        lines.insert(lines.end(), schemes.begin(), schemes.end());
    }
    return lines;
}

}  // namespace platform::notebook
