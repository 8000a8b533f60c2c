// CLanAgent: the texts, and the wired adapter's link speed in its driver key.

#include "LanAgent.h"

#include <cwchar>

#include "platform/format.h"
#include "platform/registry.h"
#include "platform/setupapi.h"

namespace {

// The value names read in each adapter's driver key. The first two are the two possible speed
// settings. "DriverDesc" holds the description that decides whether the key belongs to a wired
// adapter.
const wchar_t s_szSpeedDuplex[] = L"*SpeedDuplex";
const wchar_t s_szDuplexMode[] = L"DuplexMode";
const wchar_t s_szDriverDesc[] = L"DriverDesc";

// The value written under "*SpeedDuplex" for each speed value, where the adapter offers only
// that setting: 5 is skipped.
const int s_anSpeedDuplex[] = {0, 1, 2, 3, 4, 6};
// Must equal the element count of s_anSpeedDuplex. SetLanSpeed accepts speeds 0 to 5 by it, and
// GetLanSpeed's read-back loop walks the table with it.
const int SPEED_COUNT = 6;

// Reads a string value into a buffer of LAN_AGENT_TEXT_CHARS characters, which is always
// terminated; false when the value cannot be read (the buffer is then empty).
bool QueryText(platform::HKEY hKey, const wchar_t* szName, wchar_t* szBuffer) {
    // The size is given in bytes for LAN_AGENT_TEXT_CHARS wide characters, so the read stays
    // inside the caller's buffer.
    platform::DWORD cbData = platform::WideBytes(LAN_AGENT_TEXT_CHARS);
    platform::DWORD dwType = 0;
    platform::LSTATUS lResult = platform::RegQueryValueExW(
        hKey, szName, nullptr, &dwType, reinterpret_cast<platform::LPBYTE>(szBuffer), &cbData);
    // A stored string need not end in a terminator, so the last character is forced to one even on
    // success; a longer text is cut there.
    szBuffer[LAN_AGENT_TEXT_CHARS - 1] = L'\0';
    if (lResult != platform::ERROR_SUCCESS) {
        szBuffer[0] = L'\0';
        return false;
    }
    return true;
}

// Stores nValue as decimal text of type REG_SZ, the size counting the terminator: 3 is written as
// "3", two characters. Sixteen characters hold any int, sign included.
bool WriteNumber(platform::HKEY hKey, const wchar_t* szName, int nValue) {
    wchar_t szText[16];
    platform::FormatW(szText, 16, L"%d", nValue);
    return platform::RegSetValueExW(
               hKey, szName, 0, platform::REG_SZ, reinterpret_cast<const platform::BYTE*>(szText),
               platform::WideBytes(wcslen(szText) + 1)) == platform::ERROR_SUCCESS;
}

// The installer class key of the network adapters, opened for reading; null after logging.
platform::HKEY OpenNetClassKey() {
    platform::HKEY hKey =
        platform::SetupDiOpenClassRegKeyExW(&platform::GUID_DEVCLASS_NET, platform::KEY_READ,
                                            platform::DIOCR_INSTALLER, nullptr, nullptr);
    // This SetupAPI call signals failure with INVALID_HANDLE_VALUE, not null; it is turned into
    // null so that callers test one value.
    if (hKey == reinterpret_cast<platform::HKEY>(platform::INVALID_HANDLE_VALUE)) {
        CPavlibBase::DBGOUT(L"SetupDiOpenClassRegKeyEx failed: 0x%x\n", platform::GetLastError());
        return nullptr;
    }
    return hKey;
}

// Opens driver subkey dwIndex of the class key; false at the end of the walk.
bool OpenDriverKey(platform::HKEY hClass, platform::DWORD dwIndex, platform::REGSAM samDesired,
                   platform::HKEY* phKey) {
    wchar_t szName[LAN_AGENT_TEXT_CHARS];
    platform::DWORD cchName = LAN_AGENT_TEXT_CHARS;
    // Any failure ends the walk, the end of the subkeys included, and so does a name that does not
    // fit the buffer.
    if (platform::RegEnumKeyExW(hClass, dwIndex, szName, &cchName, nullptr, nullptr, nullptr,
                                nullptr) != platform::ERROR_SUCCESS)
        return false;
    // A subkey that cannot be opened with samDesired also returns false, so the caller's loop
    // stops there and later adapters are not visited.
    return platform::RegOpenKeyExW(hClass, szName, 0, samDesired, phKey) == platform::ERROR_SUCCESS;
}

}  // namespace

CLanAgent::CLanAgent() {}

// The agent holds nothing but texts: copies are member-wise.
CLanAgent::CLanAgent(const CLanAgent& other) = default;

CLanAgent& CLanAgent::operator=(const CLanAgent& other) = default;

CLanAgent::~CLanAgent() {}

platform::DWORD CLanAgent::GetVersion() {
    return PAVLIB_VERSION;
}

// Sets the texts that IsWiredDriver, ApplySettings and the status methods match against, and sets
// the speed value name to "DuplexMode"; those methods read these members. Always returns 1.
int CLanAgent::Initialize() {
    DBGOUT(L"Initialize LanAgent");
    wcscpy(m_szLanDesc1, L"Realtek");
    wcscpy(m_szLanDesc2, L"JMicron");
    wcscpy(m_szWlanDesc1, L"Wireless");
    wcscpy(m_szWlanDesc2, L"Wifi");
    wcscpy(m_szSpeedValueName, s_szDuplexMode);
    DBGOUT(L"wlan driver desc1 is %s", m_szWlanDesc1);
    DBGOUT(L"wlan driver desc2 is %s", m_szWlanDesc2);
    return 1;
}

// This agent declares no support bits: the status is set to 0 and 0 is returned.
platform::DWORD CLanAgent::CheckSupportStatus() {
    m_dwSupportStatus = 0;
    return 0;
}

// Matching is case-sensitive: "Realtek PCIe GbE" matches the first text, "realtek" does not. A
// match on the second text switches m_szSpeedValueName to "*SpeedDuplex" for this call and every
// later one on the object, until Initialize runs again.
bool CLanAgent::IsWiredDriver(const wchar_t* szDriverDesc) {
    if (wcsstr(szDriverDesc, m_szLanDesc1) == nullptr &&
        wcsstr(szDriverDesc, m_szLanDesc2) == nullptr)
        return false;
    if (wcsstr(szDriverDesc, m_szLanDesc2) != nullptr)
        wcscpy(m_szSpeedValueName, s_szSpeedDuplex);
    return true;
}

int CLanAgent::SetLanSpeed(int nSpeed) {
    if (nSpeed < 0 || nSpeed >= SPEED_COUNT) {
        DBGOUT(L"The input value is invalid.\n");
        return -1;
    }
    platform::HKEY hClass = OpenNetClassKey();
    if (hClass == nullptr)
        return -1;
    bool bWritten = false;
    platform::HKEY hDriver = nullptr;
    // Every wired adapter is written, not only the first. Write access is asked for on each driver
    // key although the class key is open for reading only.
    for (platform::DWORD dwIndex = 0;
         OpenDriverKey(hClass, dwIndex, platform::KEY_ALL_ACCESS, &hDriver); ++dwIndex) {
        // Reused: first for the description, then for the speed value, of which only its existence
        // matters here.
        wchar_t szText[LAN_AGENT_TEXT_CHARS];
        // A description that cannot be read names no adapter.
        if (QueryText(hDriver, s_szDriverDesc, szText) && IsWiredDriver(szText)) {
            bool bDone = false;
            // The name tried first depends on IsWiredDriver just above. The speed is mapped only
            // when that value is missing and "*SpeedDuplex" exists: speed 5 is then stored as 6.
            if (QueryText(hDriver, m_szSpeedValueName, szText))
                bDone = WriteNumber(hDriver, m_szSpeedValueName, nSpeed);
            else if (QueryText(hDriver, s_szSpeedDuplex, szText))
                bDone = WriteNumber(hDriver, s_szSpeedDuplex, s_anSpeedDuplex[nSpeed]);
            if (bDone) {
                DBGOUT(L"Set the registry value successfully\n");
                bWritten = true;
            }
        }
        platform::RegCloseKey(hDriver);
    }
    platform::RegCloseKey(hClass);
    // Success means at least one adapter accepted the write. ApplySettings restarts the adapter so
    // that it takes the new value.
    if (!bWritten) {
        DBGOUT(L"Cannot find the hardware.\n");
        return -1;
    }
    return nSpeed;
}

// Returns the speed of the first wired adapter that has either value, or -1 when none has one or
// the class key cannot be opened.
int CLanAgent::GetLanSpeed() {
    platform::HKEY hClass = OpenNetClassKey();
    if (hClass == nullptr)
        return -1;
    int nSpeed = -1;
    bool bFound = false;
    platform::HKEY hDriver = nullptr;
    for (platform::DWORD dwIndex = 0;
         !bFound && OpenDriverKey(hClass, dwIndex, platform::KEY_READ, &hDriver); ++dwIndex) {
        wchar_t szText[LAN_AGENT_TEXT_CHARS];
        if (QueryText(hDriver, s_szDriverDesc, szText) && IsWiredDriver(szText)) {
            if (QueryText(hDriver, m_szSpeedValueName, szText)) {
                DBGOUT(L"get the registry value successfully %s\n", szText);
                // wcstol gives 0 for text that is not a number.
                nSpeed = static_cast<int>(wcstol(szText, nullptr, 10));
                bFound = true;
            } else if (QueryText(hDriver, s_szSpeedDuplex, szText)) {
                DBGOUT(L"get the registry value successfully %s\n", szText);
                const int nValue = static_cast<int>(wcstol(szText, nullptr, 10));
                // Maps the stored value back to its index: 6 gives 5, 4 gives 4. A stored 5 has no
                // index, so nSpeed stays -1 and -1 is returned although an adapter was found.
                for (int i = 0; i < SPEED_COUNT; ++i) {
                    if (s_anSpeedDuplex[i] == nValue)
                        nSpeed = i;
                }
                bFound = true;
            }
        }
        platform::RegCloseKey(hDriver);
    }
    platform::RegCloseKey(hClass);
    if (!bFound) {
        DBGOUT(L"Cannot find the hardware.\n");
        return -1;
    }
    return nSpeed;
}

// This agent has no level: both methods return 0 and change nothing.
int CLanAgent::GetEblLevel() {
    return 0;
}

int CLanAgent::SetEblLevel(int /*nLevel*/) {
    return 0;
}
