// CBatAgent: the battery devices through the battery class driver, and the system's battery
// state for the times and the capacity.

#include "BatAgent.h"

#include <memory>
#include <new>

#include "platform/device_io.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/security.h"
#include "platform/setupapi.h"

namespace {

using platform::DWORD;
using platform::HANDLE;
using platform::INVALID_HANDLE_VALUE;
using platform::LONG;

// How long a tag query waits for a battery, in ms.
const DWORD TAG_WAIT_MS = 5000;
// Returned by the two time queries when no time can be worked out: the system battery is neither
// charging nor discharging, its read failed (a zeroed state has both flags clear), or it charges
// at a rate of 0.
const unsigned long UNKNOWN_TIME = 0xFFFFFFFF;

// The present battery interfaces; released when it goes.
class CBatteryList {
  public:
    // Asks for the present battery interfaces only; on failure the handle is INVALID_HANDLE_VALUE,
    // which IsOpen reports.
    CBatteryList()
        : m_hList(platform::SetupDiGetClassDevsW(
              &platform::GUID_DEVICE_BATTERY, nullptr, nullptr,
              platform::DIGCF_PRESENT | platform::DIGCF_DEVICEINTERFACE)) {}
    // The list is destroyed only if it was opened, so a failed SetupDiGetClassDevsW is never
    // passed to SetupDiDestroyDeviceInfoList.
    ~CBatteryList() {
        if (IsOpen())
            platform::SetupDiDestroyDeviceInfoList(m_hList);
    }
    // Copying is deleted so that one device list is never destroyed twice.
    CBatteryList(const CBatteryList&) = delete;
    CBatteryList& operator=(const CBatteryList&) = delete;
    bool IsOpen() const { return m_hList != INVALID_HANDLE_VALUE; }
    platform::HDEVINFO Get() const { return m_hList; }

  private:
    platform::HDEVINFO m_hList;
};

// The device path of interface nIndex of the list into *pDetail: 1, 0 when there is no such
// interface (the enumeration's end) and -1 on any other failure, with the last error set.
int GetInterfacePath(platform::HDEVINFO hList, DWORD nIndex,
                     std::unique_ptr<unsigned char[]>* pDetail) {
    // cbSize must be set before the enumeration, or SetupDiEnumDeviceInterfaces rejects the
    // structure.
    platform::SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    if (!platform::SetupDiEnumDeviceInterfaces(hList, nullptr, &platform::GUID_DEVICE_BATTERY,
                                               nIndex, &interfaceData)) {
        // Running past the last interface is the normal end and maps to 0; any other error maps to
        // -1 and the last error stays as the call left it.
        return platform::GetLastError() == platform::ERROR_NO_MORE_ITEMS ? 0 : -1;
    }
    DWORD dwRequired = 0;
    // The size probe must fail: a success without a buffer is no answer.
    if (platform::SetupDiGetDeviceInterfaceDetailW(hList, &interfaceData, nullptr, 0, &dwRequired,
                                                   nullptr) ||
        dwRequired < sizeof(platform::SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        // A required size smaller than the fixed header cannot hold a path, so it is treated as a
        // failure like any other.
        return -1;
    }
    // The buffer is the size the probe reported, and the path is written into its tail after the
    // header.
    std::unique_ptr<unsigned char[]> detail(new (std::nothrow) unsigned char[dwRequired]);
    if (!detail) {
        platform::SetLastError(platform::ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    auto* pData = reinterpret_cast<platform::PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(detail.get());
    // cbSize is the fixed header's size, not the buffer's size, as
    // SetupDiGetDeviceInterfaceDetailW requires.
    pData->cbSize = sizeof(platform::SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!platform::SetupDiGetDeviceInterfaceDetailW(hList, &interfaceData, pData, dwRequired,
                                                    nullptr, nullptr)) {
        return -1;
    }
    *pDetail = std::move(detail);
    return 1;
}

}  // namespace

// Every slot starts empty, so Cleanup and IsOpenSlot find nothing to close or query before Setup.
CBatAgent::CBatAgent() {
    for (auto& hBattery : m_hBatteries)
        hBattery = INVALID_HANDLE_VALUE;
}

// Handles are the agent's own: a copy starts empty, with nothing open.
CBatAgent::CBatAgent(const CBatAgent& other) : CPavlibBase(other) {
    for (auto& hBattery : m_hBatteries)
        hBattery = INVALID_HANDLE_VALUE;
}

// Nothing of other's handles or tags is taken: this agent closes its own handles and clears its
// tags and count, so it needs Setup again before any query.
CBatAgent& CBatAgent::operator=(const CBatAgent& other) {
    if (this == &other)
        return *this;
    CPavlibBase::operator=(other);
    Cleanup();
    for (auto& dwTag : m_dwTags)
        dwTag = 0;
    m_dwCount = 0;
    return *this;
}

CBatAgent::~CBatAgent() {
    Cleanup();
}

platform::DWORD CBatAgent::GetVersion() {
    return PAVLIB_VERSION;
}

// Returns 0 both when the enumeration ends and when the slot limit is reached, or E_FAIL when the
// list or an interface cannot be read. Handles opened before an interface failure stay open until
// Cleanup.
LONG CBatAgent::Setup() {
    // A second Setup starts again; the handles of the first must not be left open.
    Cleanup();
    CBatteryList list;
    if (!list.IsOpen()) {
        DBGOUT(L"SetupDiGetClassDevs for batteries failed with %d", platform::GetLastError());
        return platform::E_FAIL;
    }
    m_dwCount = 0;
    // At most BAT_AGENT_MAX_BATTERIES interfaces are taken; any further ones are never looked at.
    for (int nIndex = 0; nIndex < BAT_AGENT_MAX_BATTERIES; ++nIndex) {
        std::unique_ptr<unsigned char[]> detail;
        int nFound = GetInterfacePath(list.Get(), static_cast<DWORD>(nIndex), &detail);
        // The end of the interfaces is success: m_dwCount then holds how many were found, for
        // example 1 on a machine with one battery.
        if (nFound == 0)
            return 0;
        if (nFound < 0) {
            DBGOUT(L"Battery interface %d failed with %d", nIndex, platform::GetLastError());
            return platform::E_FAIL;
        }
        const auto* pData =
            reinterpret_cast<const platform::SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detail.get());
        // A battery that cannot be opened leaves INVALID_HANDLE_VALUE in its slot but is still
        // counted. Queries on that slot then return E_INVALIDARG.
        m_hBatteries[nIndex] = platform::CreateFileW(
            pData->DevicePath, platform::GENERIC_READ | platform::GENERIC_WRITE,
            platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, nullptr,
            platform::OPEN_EXISTING, 0, nullptr);
        // The path is needed only for the open, so the buffer is freed before the tag query waits
        // on the device.
        detail.reset();
        // The tag is kept in the slot; an unopenable battery simply has none.
        (void)QueryBatteryTag(nIndex);
        ++m_dwCount;
    }
    return 0;
}

// Closes every open slot and marks it empty; the tags and m_dwCount are left as they were.
LONG CBatAgent::Cleanup() {
    for (auto& hBattery : m_hBatteries) {
        if (hBattery != INVALID_HANDLE_VALUE)
            platform::CloseHandle(hBattery);
        hBattery = INVALID_HANDLE_VALUE;
    }
    return 0;
}

LONG CBatAgent::Reset() {
    return 0;
}

// Gives the count from the last Setup, including batteries whose open failed; a fresh agent or an
// assigned one gives 0.
platform::DWORD CBatAgent::GetBatteryCount() {
    return m_dwCount;
}

// True only for an index inside the array whose handle was opened, so every query below can index
// m_hBatteries without going out of range.
bool CBatAgent::IsOpenSlot(int nIndex) const {
    return nIndex >= 0 && nIndex < BAT_AGENT_MAX_BATTERIES &&
           m_hBatteries[nIndex] != INVALID_HANDLE_VALUE;
}

// The wait time goes in and the tag comes out. A failed call or a tag of 0 both store 0 in the
// slot, and later queries are then sent with tag 0.
LONG CBatAgent::QueryBatteryTag(int nIndex) {
    if (!IsOpenSlot(nIndex))
        return platform::E_INVALIDARG;
    DWORD dwWait = TAG_WAIT_MS;
    DWORD dwTag = 0;
    DWORD dwReturned = 0;
    if (!platform::DeviceIoControl(m_hBatteries[nIndex], platform::IOCTL_BATTERY_QUERY_TAG, &dwWait,
                                   sizeof dwWait, &dwTag, sizeof dwTag, &dwReturned, nullptr)) {
        dwTag = 0;
    }
    m_dwTags[nIndex] = dwTag;
    return dwTag != 0 ? 0 : platform::E_FAIL;
}

// Each information query goes out with the slot's stored tag, and pBuffer must hold dwBytes bytes.
// The result is 0, E_INVALIDARG for a slot that is not open, or E_FAIL after the driver's error is
// logged.
LONG CBatAgent::QueryBatteryInfo(int nIndex, platform::BATTERY_QUERY_INFORMATION_LEVEL level,
                                 void* pBuffer, unsigned long dwBytes) {
    if (!IsOpenSlot(nIndex))
        return platform::E_INVALIDARG;
    platform::BATTERY_QUERY_INFORMATION query{};
    query.BatteryTag = m_dwTags[nIndex];
    query.InformationLevel = level;
    query.AtRate = 0;
    DWORD dwReturned = 0;
    if (!platform::DeviceIoControl(m_hBatteries[nIndex], platform::IOCTL_BATTERY_QUERY_INFORMATION,
                                   &query, sizeof query, pBuffer, static_cast<DWORD>(dwBytes),
                                   &dwReturned, nullptr)) {
        DBGOUT(L"IOCTL_BATTERY_QUERY_INFORMATION failed with return %d", platform::GetLastError());
        return platform::E_FAIL;
    }
    return 0;
}

LONG CBatAgent::GetInfo(int nIndex, platform::BATTERY_INFORMATION& info) {
    return QueryBatteryInfo(nIndex, platform::BatteryInformation, &info, sizeof info);
}

// ulTemperature is changed only when the query succeeds.
LONG CBatAgent::GetTemperature(int nIndex, unsigned long& ulTemperature) {
    // The driver answers four bytes; an unsigned long is wider here.
    platform::ULONG ulValue = 0;
    LONG hr = QueryBatteryInfo(nIndex, platform::BatteryTemperature, &ulValue, sizeof ulValue);
    if (hr == 0)
        ulTemperature = ulValue;
    return hr;
}

LONG CBatAgent::GetManufactureDate(int nIndex, platform::BATTERY_MANUFACTURE_DATE& date) {
    return QueryBatteryInfo(nIndex, platform::BatteryManufactureDate, &date, sizeof date);
}

// nBytes is the buffer's size in bytes, not in wide characters; GetUniqueID and GetSerialNumber
// take their size the same way.
LONG CBatAgent::GetManufactureName(int nIndex, wchar_t* szBuffer, int nBytes) {
    return QueryBatteryInfo(nIndex, platform::BatteryManufactureName, szBuffer,
                            static_cast<unsigned long>(nBytes));
}

LONG CBatAgent::GetUniqueID(int nIndex, wchar_t* szBuffer, int nBytes) {
    return QueryBatteryInfo(nIndex, platform::BatteryUniqueID, szBuffer,
                            static_cast<unsigned long>(nBytes));
}

LONG CBatAgent::GetSerialNumber(int nIndex, wchar_t* szBuffer, int nBytes) {
    return QueryBatteryInfo(nIndex, platform::BatterySerialNumber, szBuffer,
                            static_cast<unsigned long>(nBytes));
}

// A Timeout of 0 asks for the current status without waiting. The result is 0, E_INVALIDARG for a
// slot that is not open, or E_FAIL.
LONG CBatAgent::GetStatus(int nIndex, platform::BATTERY_STATUS& status) {
    if (!IsOpenSlot(nIndex))
        return platform::E_INVALIDARG;
    platform::BATTERY_WAIT_STATUS wait{};
    wait.BatteryTag = m_dwTags[nIndex];
    wait.Timeout = 0;
    wait.PowerState = platform::BATTERY_POWER_ON_LINE;
    DWORD dwReturned = 0;
    if (!platform::DeviceIoControl(m_hBatteries[nIndex], platform::IOCTL_BATTERY_QUERY_STATUS,
                                   &wait, sizeof wait, &status, sizeof status, &dwReturned,
                                   nullptr)) {
        DBGOUT(L"IOCTL_BATTERY_QUERY_STATUS failed for %x with %d", platform::GetLastError(),
               dwReturned);
        return platform::E_FAIL;
    }
    return 0;
}

// The result of CallNtPowerInformation is not checked: on failure the zeroed state comes back,
// with no charging, discharging or capacity.
platform::SYSTEM_BATTERY_STATE CBatAgent::ReadBatteryState() {
    platform::SYSTEM_BATTERY_STATE state{};
    (void)platform::CallNtPowerInformation(platform::SystemBatteryState, nullptr, 0, &state,
                                           sizeof state);
    return state;
}

// Only index 0 is answered, from the system-wide battery state; any other index gives 0. While
// charging, the time to full is (MaxCapacity - RemainingCapacity) * 3600 / Rate, for example
// (50000 - 30000) * 3600 / 10000 = 7200. While discharging, the system's EstimatedTime is used
// instead.
unsigned long CBatAgent::GetCompleteTime(int nIndex) {
    if (nIndex != 0)
        return 0;
    const platform::SYSTEM_BATTERY_STATE state = ReadBatteryState();
    if (state.Charging) {
        if (state.Rate == 0) {
            DBGOUT(L"Rate=%d", 0);
            return UNKNOWN_TIME;
        }
        return (state.MaxCapacity - state.RemainingCapacity) * DWORD{3600} / state.Rate;
    }
    if (state.Discharging)
        return state.EstimatedTime;
    return UNKNOWN_TIME;
}

// Index 0 only. While charging, RemainingCapacity * 3600 / Rate is used, for example 30000 * 3600
// / 10000 = 10800. While discharging, EstimatedTime is used.
unsigned long CBatAgent::GetRemainingUsageTime(int nIndex) {
    if (nIndex != 0)
        return 0;
    const platform::SYSTEM_BATTERY_STATE state = ReadBatteryState();
    if (state.Charging) {
        if (state.Rate == 0)
            return UNKNOWN_TIME;
        return state.RemainingCapacity * DWORD{3600} / state.Rate;
    }
    if (state.Discharging)
        return state.EstimatedTime;
    return UNKNOWN_TIME;
}

// Index 0 only; a MaxCapacity of 0, as when no battery is reported or the read failed, gives 0.
unsigned long CBatAgent::GetRemainCapacity(int nIndex) {
    if (nIndex != 0)
        return 0;
    const platform::SYSTEM_BATTERY_STATE state = ReadBatteryState();
    return state.MaxCapacity != 0 ? state.RemainingCapacity : 0;
}

// Gives a fraction from 0 to 1, not a percentage: for example 30000 / 50000 = 0.6. A MaxCapacity
// of 0 gives 0 rather than a division by zero.
float CBatAgent::GetRemainBatPer(int nIndex) {
    if (nIndex != 0)
        return 0.0f;
    const platform::SYSTEM_BATTERY_STATE state = ReadBatteryState();
    if (state.MaxCapacity == 0)
        return 0.0f;
    return static_cast<float>(state.RemainingCapacity) / static_cast<float>(state.MaxCapacity);
}

// Passes straight through to the system call, so its nonzero-on-success result is returned
// unchanged.
int CBatAgent::GetSystemPowerStatus(platform::SYSTEM_POWER_STATUS* pStatus) {
    return platform::GetSystemPowerStatus(pStatus);
}
