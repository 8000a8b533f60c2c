// CSchemeEx: the battery queries behind the battery and power requests, each over a battery
// agent of its own, and the named battery fields of the configuration.

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "BatAgent.h"
#include "EcAgent.h"
#include "EngineSupport.h"
#include "SchemeEx.h"

namespace {

const wchar_t BATTERY_SECTION[] = L"BatteryInforList";

// The bytes a named field may take: the result holds one 32-bit word.
const int FIELD_MAX_BYTES = 4;

// One list of named fields: its count key and the prefix of its name, start and size keys.
struct FIELD_LIST {
    const wchar_t* szCountKey;
    const wchar_t* szPrefix;
    int nRecordBytes;
};
const FIELD_LIST EXTEND_FIELDS = {L"BEAItemNum", L"BEA", sizeof(BATTERY_EXTEND_FIELDS)};
const FIELD_LIST INFO_FIELDS = {L"BAItemNum", L"BA", sizeof(platform::BATTERY_INFORMATION)};

struct FIELD_RANGE {
    int nStart;
    int nSize;
};

// The range of the first entry of the list named exactly szField; false when none is.
bool FindField(CPavlibCfg& cfg, const FIELD_LIST& list, const wchar_t* szField,
               FIELD_RANGE* pRange) {
    int nCount = cfg.GetInt(BATTERY_SECTION, list.szCountKey, 0);
    for (int k = 0; k < nCount; k++) {
        wchar_t szKey[64];
        wchar_t szName[256] = {};
        std::swprintf(szKey, 64, L"%lsName%d", list.szPrefix, k);
        cfg.GetString(BATTERY_SECTION, szKey, L"", szName, 256);
        if (szName[0] == L'\0' || std::wcscmp(szName, szField) != 0)
            continue;
        std::swprintf(szKey, 64, L"%lsStart%d", list.szPrefix, k);
        pRange->nStart = cfg.GetInt(BATTERY_SECTION, szKey, -1);
        std::swprintf(szKey, 64, L"%lsSize%d", list.szPrefix, k);
        pRange->nSize = cfg.GetInt(BATTERY_SECTION, szKey, -1);
        return true;
    }
    return false;
}

bool RangeFits(const FIELD_RANGE& range, int nRecordBytes) {
    return range.nStart >= 0 && range.nSize >= 0 && range.nSize <= FIELD_MAX_BYTES &&
           range.nStart + range.nSize <= nRecordBytes;
}

// The range's bytes of a record, as the low bytes of one word.
unsigned long FieldValue(const void* pRecord, const FIELD_RANGE& range) {
    std::uint32_t dwValue = 0;
    std::memcpy(&dwValue, static_cast<const unsigned char*>(pRecord) + range.nStart,
                static_cast<std::size_t>(range.nSize));
    return dwValue;
}

}  // namespace

unsigned long CSchemeEx::GetBatteryCount() {
    platform::SYSTEM_POWER_STATUS status = {};
    GetSystemPowerStatus(&status);
    if ((status.BatteryFlag & platform::BATTERY_FLAG_NO_BATTERY) != 0)
        return 0;
    CBatAgent battery;
    if (battery.Setup() != 0)
        return 0;
    return battery.GetBatteryCount();
}

int CSchemeEx::GetBatteryStatus(int nBattery, platform::BATTERY_STATUS& status) {
    CBatAgent battery;
    if (battery.Setup() != 0 || battery.GetStatus(nBattery, status) != 0)
        return -1;
    return 0;
}

int CSchemeEx::GetSystemPowerStatus(platform::SYSTEM_POWER_STATUS* pStatus) {
    return platform::GetSystemPowerStatus(pStatus);
}

unsigned long CSchemeEx::GetCompleteTime(int nBattery) {
    CBatAgent battery;
    if (battery.Setup() != 0)
        return 0;
    return battery.GetCompleteTime(nBattery);
}

unsigned long CSchemeEx::GetRemainingUsageTime(int nBattery) {
    CBatAgent battery;
    if (battery.Setup() != 0)
        return 0;
    return battery.GetRemainingUsageTime(nBattery);
}

platform::LONG CSchemeEx::GetBatteryInfo(int nBattery, platform::BATTERY_INFORMATION& info) {
    CBatAgent battery;
    // A set-up that failed is a failure, so that nobody takes the untouched record as read.
    platform::LONG hr = battery.Setup();
    if (hr != 0)
        return hr;
    return battery.GetInfo(nBattery, info);
}

float CSchemeEx::GetRemainBatPer(int nBattery) {
    if (nBattery != 0)
        return 0.0f;
    platform::SYSTEM_BATTERY_STATE state;
    std::memset(&state, 0, sizeof(state));
    platform::CallNtPowerInformation(platform::SystemBatteryState, nullptr, 0, &state,
                                     sizeof(state));
    if (state.MaxCapacity == 0)
        return 0.0f;
    return static_cast<float>(state.RemainingCapacity) / static_cast<float>(state.MaxCapacity);
}

unsigned long CSchemeEx::GetRemainCapacity(int nBattery) {
    if (nBattery != 0)
        return 0;
    CBatAgent battery;
    if (battery.Setup() != 0)
        return 0;
    return battery.GetRemainCapacity(0);
}

int CSchemeEx::GetBatteryInformation(int nBattery, const wchar_t* szField, unsigned long* pulOut) {
    if (szField == nullptr || pulOut == nullptr)
        return -1;
    CPavlibCfg cfg;
    if (!cfg.Initialize(L"PavlibCfg.ini"))
        return -1;
    FIELD_RANGE range = {-1, -1};
    if (FindField(cfg, EXTEND_FIELDS, szField, &range)) {
        *pulOut = 0;
        if (!RangeFits(range, EXTEND_FIELDS.nRecordBytes))
            return -1;
        CEcAgent ec;
        BATTERY_EXTEND_FIELDS fields;
        std::memset(&fields, 0, sizeof(fields));
        if (ec.Setup() != 0 || ec.GetBatteryExtends(&fields, EC_BATTERY_SELECTOR) != 0)
            return -1;
        *pulOut = FieldValue(&fields, range);
        return 0;
    }
    if (FindField(cfg, INFO_FIELDS, szField, &range)) {
        *pulOut = 0;
        if (!RangeFits(range, INFO_FIELDS.nRecordBytes))
            return -1;
        CBatAgent battery;
        platform::BATTERY_INFORMATION info;
        std::memset(&info, 0, sizeof(info));
        if (battery.Setup() != 0 || battery.GetInfo(nBattery, info) != 0)
            return -1;
        *pulOut = FieldValue(&info, range);
        return 0;
    }
    return 0;
}
