/*
 * Talks to the embedded controller firmware through the driver: Setup opens the driver connection
 * and loads fixed item ids, and each item read or write becomes a method call whose 16-byte
 * request holds a packed method name and three argument words. ReadItem and WriteItem wrap that
 * call and turn a driver failure into -1; the backlight, wireless, LAN, 3G, Bluetooth and display
 * getters and setters are thin calls on them with the stored ids. Turning the wireless or wired
 * radio on also asks CLanAgent to connect its adapter. Calls made before Setup, or after Cleanup,
 * fail with E_HANDLE before any request reaches the driver.
 */
#include "EcAgent.h"

#include <cstring>

#include "LanAgent.h"
#include "PavlibDrv.h"
#include "platform/sync.h"

using platform::DWORD;
using platform::LONG;

namespace {

// The firmware's item ids and the backlight's levels.
const DWORD EC_BACKLIGHT_ID = 0xC0;
const DWORD EC_WIFI_ID = 0xC1;
const DWORD EC_LAN_ID = 0xC2;
const DWORD EC_3G_ID = 0xC3;
const DWORD EC_BLUETOOTH_ID = 0xC4;
// SetBacklightLevel clamps to this count, so levels run from EC_MIN_LEVEL up to it inclusive.
const DWORD EC_LEVEL_COUNT = 7;
const DWORD EC_MIN_LEVEL = 0;

// The firmware methods, their four name characters packed little-endian.
constexpr unsigned long MethodName(const char (&szName)[5]) {
    // The first character lands in the lowest byte, so PutU32 writes the name's characters back in
    // their own order at the start of the request.
    return static_cast<unsigned long>(static_cast<unsigned char>(szName[0])) |
           static_cast<unsigned long>(static_cast<unsigned char>(szName[1])) << 8 |
           static_cast<unsigned long>(static_cast<unsigned char>(szName[2])) << 16 |
           static_cast<unsigned long>(static_cast<unsigned char>(szName[3])) << 24;
}
const unsigned long EC_METHOD_READ = MethodName("GRDI");
const unsigned long EC_METHOD_WRITE = MethodName("GWRI");
const unsigned long EC_METHOD_SELF_TEST = MethodName("GDBG");
const unsigned long EC_METHOD_STATUS = MethodName("_STA");
const unsigned long EC_METHOD_BATTERY = MethodName("EBTR");
// Checks the packing at compile time against a fixed value.
static_assert(MethodName("GRDI") == 0x49445247);

// The radio needs a moment after power-up before its adapter can be enabled.
const DWORD WIFI_POWER_UP_MS = 1000;

// Writes the lowest byte first whatever the host's byte order is; U32 reads the same layout back.
void PutU32(unsigned char* pBytes, unsigned long ulValue) {
    for (int i = 0; i < 4; i++)
        pBytes[i] = static_cast<unsigned char>(ulValue >> (8 * i));
}
DWORD U32(const unsigned char* pBytes) {
    return static_cast<DWORD>(pBytes[0]) | static_cast<DWORD>(pBytes[1]) << 8 |
           static_cast<DWORD>(pBytes[2]) << 16 | static_cast<DWORD>(pBytes[3]) << 24;
}

// The method call's request: the name, then the three argument words.
void BuildRequest(unsigned char (&input)[16], unsigned long ulMethod, unsigned long ulFirst,
                  unsigned long ulSecond, unsigned long ulThird) {
    // The words sit at offsets 0, 4, 8 and 12; a read of item 0xC1 sends the read method, then
    // 0xC1, 0 and 0.
    PutU32(input, ulMethod);
    PutU32(input + 4, ulFirst);
    PutU32(input + 8, ulSecond);
    PutU32(input + 12, ulThird);
}

// The word of two battery rows: the lowest byte of each, the first as the high byte.
std::uint32_t RowWord(DWORD dwHigh, DWORD dwLow) {
    // Example: rows 0x12 and 0x134 give (0x12 << 8) | 0x34 = 0x1234; the higher bytes of each row
    // are dropped.
    return ((dwHigh & 0xFF) << 8) | (dwLow & 0xFF);
}

}  // namespace

CEcAgent::CEcAgent() = default;

// The field copies are left to operator=, which first runs Cleanup on this new object and then
// copies the base part once more.
CEcAgent::CEcAgent(const CEcAgent& other) : CPavlibBase(other) {
    *this = other;
}

// The target closes its own driver connection and does not take over other's open state, so after
// assignment it needs Setup; only the ids and the level settings are copied.
CEcAgent& CEcAgent::operator=(const CEcAgent& other) {
    if (this == &other)
        return *this;
    Cleanup();
    CPavlibBase::operator=(other);
    m_dwBacklightReadId = other.m_dwBacklightReadId;
    m_dwBacklightWriteId = other.m_dwBacklightWriteId;
    m_dwWifiReadId = other.m_dwWifiReadId;
    m_dwWifiWriteId = other.m_dwWifiWriteId;
    m_dwLanReadId = other.m_dwLanReadId;
    m_dwLanWriteId = other.m_dwLanWriteId;
    m_dw3GReadId = other.m_dw3GReadId;
    m_dw3GWriteId = other.m_dw3GWriteId;
    m_dwLevelCount = other.m_dwLevelCount;
    m_dwMinLevel = other.m_dwMinLevel;
    m_dwDisplayModeId = other.m_dwDisplayModeId;
    m_dwBluetoothReadId = other.m_dwBluetoothReadId;
    m_dwBluetoothWriteId = other.m_dwBluetoothWriteId;
    return *this;
}

// The driver connection is closed if this agent still holds it open.
CEcAgent::~CEcAgent() {
    Cleanup();
}

DWORD CEcAgent::GetVersion() {
    return PAVLIB_VERSION;
}

// Returns 1 when the connection is already open, so each agent opens the driver once; the ids are
// loaded only after a successful open.
LONG CEcAgent::Setup() {
    if (m_bOpen)
        return 1;
    LONG hr = PavlibDrvOpen();
    if (hr != 0) {
        DBGOUT(L"Open connection with driver failed for 0x%x\n", hr);
        return hr;
    }
    m_bOpen = true;
    GetCfgSettings();
    return 0;
}

// A second call finds m_bOpen false and does nothing; the result is 0 in every case.
LONG CEcAgent::Cleanup() {
    if (m_bOpen) {
        PavlibDrvClose();
        m_bOpen = false;
    }
    return 0;
}

// No file is read: fixed ids are assigned, the read and write id of each item are equal, and the
// display mode shares the 3G id.
LONG CEcAgent::GetCfgSettings() {
    m_dwBacklightReadId = EC_BACKLIGHT_ID;
    m_dwBacklightWriteId = EC_BACKLIGHT_ID;
    m_dwWifiReadId = EC_WIFI_ID;
    m_dwWifiWriteId = EC_WIFI_ID;
    m_dwLanReadId = EC_LAN_ID;
    m_dwLanWriteId = EC_LAN_ID;
    m_dw3GReadId = EC_3G_ID;
    m_dw3GWriteId = EC_3G_ID;
    m_dwLevelCount = EC_LEVEL_COUNT;
    m_dwMinLevel = EC_MIN_LEVEL;
    m_dwDisplayModeId = EC_3G_ID;
    m_dwBluetoothReadId = EC_BLUETOOTH_ID;
    m_dwBluetoothWriteId = EC_BLUETOOTH_ID;
    return 0;
}

// pResult is written whether or not the driver call succeeded, so callers check the returned code
// before using it.
LONG CEcAgent::ToExecCtrlMethod(unsigned long ulMethod, unsigned long* pResult,
                                unsigned long ulFirst, unsigned long ulSecond,
                                unsigned long ulThird) {
    if (!m_bOpen)
        return platform::E_HANDLE;
    unsigned char input[16];
    BuildRequest(input, ulMethod, ulFirst, ulSecond, ulThird);
    unsigned char output[4] = {};
    DWORD dwReturned = 0;
    LONG hr = PavlibDrvIoControl(IOCTL_PAVLIBEBL_CALL_METHOD, input, sizeof input, output,
                                 sizeof output, &dwReturned, nullptr);
    if (pResult != nullptr)
        *pResult = U32(output);
    if (hr != 0) {
        DBGOUT(L"Calling driver function error. 0x%x\n", hr);
        return hr;
    }
    return 0;
}

// A null pointer is rejected before any driver call; otherwise this is ReadItem with the driver
// code returned instead of -1.
LONG CEcAgent::GeneralRead(unsigned long ulId, unsigned long* pValue) {
    if (pValue == nullptr)
        return platform::E_INVALIDARG;
    return ToExecCtrlMethod(EC_METHOD_READ, pValue, ulId, 0, 0);
}

// A null pointer is rejected before any driver call; the firmware's answer word goes to pResult.
LONG CEcAgent::GeneralWrite(unsigned long ulId, unsigned long ulValue, unsigned long* pResult) {
    if (pResult == nullptr)
        return platform::E_INVALIDARG;
    return ToExecCtrlMethod(EC_METHOD_WRITE, pResult, ulId, ulValue, 0);
}

LONG CEcAgent::GetStatus(unsigned long* pStatus) {
    return ToExecCtrlMethod(EC_METHOD_STATUS, pStatus, 0, 0, 0);
}

// A driver failure returns 0, the same result as a firmware answer of 0.
int CEcAgent::SelfTest(int /*nUnused*/) {
    unsigned long ulResult = 0;
    if (ToExecCtrlMethod(EC_METHOD_SELF_TEST, &ulResult, 0, 0, 0) != 0)
        return 0;
    return static_cast<int>(ulResult);
}

// -1 marks a failed driver call; otherwise the firmware word is returned cast to int.
int CEcAgent::ReadItem(DWORD dwId) {
    unsigned long ulValue = 0;
    if (ToExecCtrlMethod(EC_METHOD_READ, &ulValue, dwId, 0, 0) != 0)
        return -1;
    return static_cast<int>(ulValue);
}

// The value goes as the second word after the item id; the firmware's answer word is returned, and
// -1 marks a failed driver call.
int CEcAgent::WriteItem(DWORD dwId, int nValue) {
    unsigned long ulAnswer = 0;
    if (ToExecCtrlMethod(EC_METHOD_WRITE, &ulAnswer, dwId, static_cast<unsigned long>(nValue), 0) !=
        0) {
        return -1;
    }
    return static_cast<int>(ulAnswer);
}

int CEcAgent::GetMaxLevels() {
    return static_cast<int>(m_dwLevelCount);
}

int CEcAgent::GetMinLevel() {
    return static_cast<int>(m_dwMinLevel);
}

int CEcAgent::GetBacklightLevel() {
    return ReadItem(m_dwBacklightReadId);
}

// Negative levels are refused with -1, and levels above the count are clamped: 9 with 7 levels
// writes 7.
int CEcAgent::SetBacklightLevel(int nLevel) {
    if (nLevel < 0)
        return -1;
    if (nLevel > static_cast<int>(m_dwLevelCount))
        nLevel = static_cast<int>(m_dwLevelCount);
    return WriteItem(m_dwBacklightWriteId, nLevel);
}

int CEcAgent::GetWifiStatus() {
    return ReadItem(m_dwWifiReadId);
}

int CEcAgent::SetWifiStatus(int nStatus) {
    // Turning on a radio that already reads 1 skips the firmware write; CLanAgent is only asked to
    // connect the wireless adapter if it reports 0, and the result is 1.
    if (nStatus == 1 && ReadItem(m_dwWifiReadId) == 1) {
        CLanAgent lan;
        lan.Initialize();
        if (lan.GetWLANConnectStatus() == 0)
            lan.SetWLANConnectStatus(1);
        return 1;
    }
    int nAnswer = WriteItem(m_dwWifiWriteId, nStatus);
    if (nAnswer == -1)
        return -1;
    if (nStatus == 1) {
        // The connect request waits for the radio's power-up; requests that turn it off skip this
        // and return the firmware answer.
        platform::Sleep(WIFI_POWER_UP_MS);
        CLanAgent lan;
        lan.Initialize();
        if (lan.GetWLANConnectStatus() == 0)
            lan.SetWLANConnectStatus(1);
    }
    return nAnswer;
}

int CEcAgent::GetLANStatus() {
    return ReadItem(m_dwLanReadId);
}

// Mirrors SetWifiStatus for the wired adapter, except that after a fresh power-up there is no wait
// and the connect request is sent without checking the adapter's status.
int CEcAgent::SetLANStatus(int nStatus) {
    if (nStatus == 1 && ReadItem(m_dwLanReadId) == 1) {
        CLanAgent lan;
        lan.Initialize();
        if (lan.GetLANConnectStatus() == 0)
            lan.SetLANConnectStatus(1);
        return 1;
    }
    int nAnswer = WriteItem(m_dwLanWriteId, nStatus);
    if (nAnswer == -1)
        return -1;
    if (nStatus == 1) {
        CLanAgent lan;
        lan.Initialize();
        lan.SetLANConnectStatus(1);
    }
    return nAnswer;
}

int CEcAgent::Get3GStatus() {
    return ReadItem(m_dw3GReadId);
}

int CEcAgent::Set3GStatus(int nStatus) {
    return WriteItem(m_dw3GWriteId, nStatus);
}

int CEcAgent::GetBluetoothStatus() {
    return ReadItem(m_dwBluetoothReadId);
}

int CEcAgent::SetBloothStatus(int nStatus) {
    return WriteItem(m_dwBluetoothWriteId, nStatus);
}

// The display mode is read through the 3G item id, as GetCfgSettings assigns it.
int CEcAgent::GetCurrentDisplayMode() {
    return ReadItem(m_dwDisplayModeId);
}

// A switch is a write of 0 to the display mode item; the firmware's answer is returned.
int CEcAgent::SwitchDisplayMode() {
    return WriteItem(m_dwDisplayModeId, 0);
}

LONG CEcAgent::GetBatteryExtends(BATTERY_EXTEND_FIELDS* pFields, unsigned long ulSelector) {
    if (!m_bOpen)
        return platform::E_HANDLE;
    unsigned char input[16];
    // The row count goes as the first argument word and ulSelector as the third; the answer is
    // that many little-endian words, one per row.
    BuildRequest(input, EC_METHOD_BATTERY, EC_BATTERY_ROWS, 0, ulSelector);
    unsigned char output[4 * EC_BATTERY_ROWS] = {};
    DWORD dwReturned = 0;
    LONG hr = PavlibDrvIoControl(IOCTL_PAVLIBEBL_CALL_METHOD, input, sizeof input, output,
                                 sizeof output, &dwReturned, nullptr);
    if (hr != 0) {
        DBGOUT(
            L"Calling driver function PAVLIB_GCW_BATTERY_METHOD error. Last error 0x%x "
            L"ulReturn %d",
            hr, dwReturned);
        return hr;
    }
    DWORD rows[EC_BATTERY_ROWS];
    for (int i = 0; i < EC_BATTERY_ROWS; i++) {
        rows[i] = U32(output + 4 * i);
        DBGOUT(L"BatteryExtRow[%d] = %d", i, rows[i]);
    }
    // pFields may be null, in which case the rows are only logged; otherwise rows are paired into
    // four words, each pair's first row giving the high byte.
    if (pFields != nullptr) {
        pFields->dwWord[0] = RowWord(rows[2], rows[3]);
        pFields->dwWord[1] = RowWord(rows[0], rows[1]);
        pFields->dwWord[2] = RowWord(rows[4], rows[5]);
        pFields->dwWord[3] = RowWord(rows[6], rows[7]);
    }
    return 0;
}

// These three answer E_FAIL cast to int without calling the firmware.
int CEcAgent::GetAudioJackin() {
    return static_cast<int>(platform::E_FAIL);
}

int CEcAgent::GetBatteryTemp() {
    return static_cast<int>(platform::E_FAIL);
}

int CEcAgent::GetHotkeyIndex() {
    return static_cast<int>(platform::E_FAIL);
}
