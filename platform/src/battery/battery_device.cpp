// The battery class driver: a device object per battery bay, reached through the bay's battery
// interface in the device tree, answering from the notebook's battery model at every request.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "device_store.h"
#include "devices.h"
#include "platform/battery.h"
#include "platform/files.h"
#include "platform/power_status.h"
#include "platform/security.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "power_store.h"

namespace platform {

namespace {

using notebook::Battery;

// A tag query that waits for a battery looks again this often.
constexpr DWORD kTagPollMilliseconds = 50;

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

DWORD U32(std::span<const BYTE> in, std::size_t offset) {
    DWORD value = 0;
    std::memcpy(&value, in.data() + offset, sizeof value);
    return value;
}

template <typename T>
BOOL Answer(const T& value, std::span<BYTE> out, DWORD* returned) {
    if (out.size() < sizeof value)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out.data(), &value, sizeof value);
    *returned = sizeof value;
    return TRUE;
}

BOOL AnswerText(const std::wstring& text, std::span<BYTE> out, DWORD* returned) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (out.size() < bytes)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out.data(), text.c_str(), bytes);
    *returned = static_cast<DWORD>(bytes);
    return TRUE;
}

BATTERY_INFORMATION InformationOf(const Battery& battery) {
    BATTERY_INFORMATION info{};
    info.Capabilities = BATTERY_SYSTEM_BATTERY;
    info.Technology = 1;
    for (std::size_t i = 0; i < battery.chemistry.size() && i < sizeof info.Chemistry; ++i)
        info.Chemistry[i] = static_cast<UCHAR>(battery.chemistry[i]);
    info.DesignedCapacity = battery.designedCapacity;
    info.FullChargedCapacity = battery.fullCapacity;
    // The maker's suggested alarms, as the power manager reports them for all batteries.
    info.DefaultAlert1 = battery.fullCapacity / 10;
    info.DefaultAlert2 = static_cast<ULONG>(std::uint64_t{battery.fullCapacity} * 3 / 100);
    return info;
}

BATTERY_STATUS StatusOf(const Battery& battery, bool acOnline) {
    BATTERY_STATUS status{};
    if (acOnline)
        status.PowerState |= BATTERY_POWER_ON_LINE;
    if (battery.charging)
        status.PowerState |= BATTERY_CHARGING;
    if (battery.discharging)
        status.PowerState |= BATTERY_DISCHARGING;
    // Critical below 5 percent, as the system power status counts it.
    if (battery.Percent() < 5)
        status.PowerState |= BATTERY_CRITICAL;
    status.Capacity = battery.remainingCapacity;
    status.Voltage = battery.fullCapacity == 0 ? BATTERY_UNKNOWN_VOLTAGE : battery.Voltage();
    if (battery.charging)
        status.Rate = static_cast<LONG>(battery.rate);
    else if (battery.discharging)
        status.Rate = -static_cast<LONG>(battery.rate);
    return status;
}

// What a smart battery's unique id is made of: manufacturer, device name, manufacture date and
// serial number, printable.
std::wstring UniqueIdOf(const Battery& battery) {
    wchar_t date[16] = L"";
    if (battery.manufactured.year != 0) {
        std::swprintf(date, 16, L"%04u%02u%02u", battery.manufactured.year,
                      battery.manufactured.month, battery.manufactured.day);
    }
    return battery.manufacturer + battery.deviceName + date + battery.serialNumber;
}

class BatteryDevice : public detail::DeviceObject {
  public:
    BatteryDevice(int bay, bool canRead) : m_bay(bay), m_canRead(canRead) {}

    BOOL IoControl(DWORD code, std::span<const BYTE> input, std::span<BYTE> output,
                   DWORD* returned) override {
        if (code != IOCTL_BATTERY_QUERY_TAG && code != IOCTL_BATTERY_QUERY_INFORMATION &&
            code != IOCTL_BATTERY_QUERY_STATUS) {
            return Fail(ERROR_INVALID_FUNCTION);
        }
        if (!m_canRead)
            return Fail(ERROR_ACCESS_DENIED);
        switch (code) {
            case IOCTL_BATTERY_QUERY_TAG:
                return QueryTag(input, output, returned);
            case IOCTL_BATTERY_QUERY_INFORMATION:
                return QueryInformation(input, output, returned);
            default:
                return QueryStatus(input, output, returned);
        }
    }

  private:
    // The bay's battery now; none with the last error set when the model cannot be read.
    std::optional<notebook::PowerSource> Read() const {
        auto source = notebook::ReadPowerSource();
        if (!source)
            SetLastError(ERROR_NOT_READY);
        return source;
    }

    const Battery& BayOf(const notebook::PowerSource& source) const {
        return source.batteries[static_cast<std::size_t>(m_bay - 1)];
    }

    // Waits up to the time given for a battery to be in the bay.
    BOOL QueryTag(std::span<const BYTE> input, std::span<BYTE> output, DWORD* returned) {
        if (input.size() < sizeof(ULONG))
            return Fail(ERROR_INVALID_PARAMETER);
        const DWORD wait = U32(input, 0);
        const DWORD start = GetTickCount();
        for (;;) {
            auto source = Read();
            if (!source)
                return FALSE;
            const Battery& battery = BayOf(*source);
            if (battery.present)
                return Answer(ULONG{battery.tag}, output, returned);
            const DWORD waited = GetTickCount() - start;
            if (waited >= wait)
                return Fail(ERROR_FILE_NOT_FOUND);
            Sleep(std::min(kTagPollMilliseconds, wait - waited));
        }
    }

    // The battery that the request's tag names; ERROR_FILE_NOT_FOUND when it is no longer in
    // the bay.
    std::optional<notebook::PowerSource> Tagged(ULONG tag) const {
        auto source = Read();
        if (!source)
            return std::nullopt;
        const Battery& battery = BayOf(*source);
        if (!battery.present || tag == BATTERY_TAG_INVALID || battery.tag != tag) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return std::nullopt;
        }
        return source;
    }

    BOOL QueryInformation(std::span<const BYTE> input, std::span<BYTE> output, DWORD* returned) {
        BATTERY_QUERY_INFORMATION query{};
        if (input.size() < sizeof query)
            return Fail(ERROR_INVALID_PARAMETER);
        std::memcpy(&query, input.data(), sizeof query);
        if (query.InformationLevel < BatteryInformation ||
            query.InformationLevel > BatterySerialNumber) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        auto source = Tagged(query.BatteryTag);
        if (!source)
            return FALSE;
        const Battery& battery = BayOf(*source);
        switch (query.InformationLevel) {
            case BatteryInformation:
                return Answer(InformationOf(battery), output, returned);
            case BatteryTemperature:
                // A battery without a sensor reports none.
                if (battery.temperature == 0)
                    return Fail(ERROR_INVALID_FUNCTION);
                return Answer(ULONG{battery.temperature}, output, returned);
            case BatteryDeviceName:
                return AnswerText(battery.deviceName, output, returned);
            case BatteryManufactureDate: {
                if (battery.manufactured.year == 0)
                    return Fail(ERROR_INVALID_FUNCTION);
                BATTERY_MANUFACTURE_DATE date{};
                date.Day = static_cast<UCHAR>(battery.manufactured.day);
                date.Month = static_cast<UCHAR>(battery.manufactured.month);
                date.Year = static_cast<USHORT>(battery.manufactured.year);
                return Answer(date, output, returned);
            }
            case BatteryManufactureName:
                return AnswerText(battery.manufacturer, output, returned);
            case BatteryUniqueID:
                return AnswerText(UniqueIdOf(battery), output, returned);
            case BatterySerialNumber:
                return AnswerText(battery.serialNumber, output, returned);
            default:
                // Granularity and estimated time: not reported by these batteries.
                return Fail(ERROR_INVALID_FUNCTION);
        }
    }

    // The status at once: nothing here changes by itself in a way a wait could be woken for.
    BOOL QueryStatus(std::span<const BYTE> input, std::span<BYTE> output, DWORD* returned) {
        BATTERY_WAIT_STATUS wait{};
        if (input.size() < sizeof wait)
            return Fail(ERROR_INVALID_PARAMETER);
        std::memcpy(&wait, input.data(), sizeof wait);
        auto source = Tagged(wait.BatteryTag);
        if (!source)
            return FALSE;
        return Answer(StatusOf(BayOf(*source), source->acOnline), output, returned);
    }

    int m_bay = 0;
    bool m_canRead = false;
};

// The bay whose battery device exposes the interface at path, or 0.
int BayOfInterface(const std::wstring& path) {
    Database* db = detail::DeviceDatabase();
    if (!db)
        return 0;
    const std::wstring wanted = Upcase(path);
    for (const auto& in : detail::Interfaces(*db, 0, GuidToString(GUID_DEVICE_BATTERY))) {
        if (Upcase(in.path) != wanted)
            continue;
        auto device = detail::DeviceById(*db, in.devInst);
        if (!device)
            return 0;
        for (int bay = 1; bay <= notebook::kBatterySlots; ++bay) {
            if (Upcase(device->instanceId) == Upcase(detail::BatteryInstanceId(bay)))
                return bay;
        }
    }
    return 0;
}

// The opener of a battery interface's path, or an empty function for another path.
detail::DeviceOpener BatteryInterfaceDevice(const std::wstring& path) {
    const int bay = BayOfInterface(path);
    if (bay == 0)
        return {};
    return [bay](const detail::DeviceOpenRequest& request,
                 DWORD* error) -> std::shared_ptr<detail::KernelObject> {
        if (request.creationDisposition != OPEN_EXISTING) {
            *error = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        auto source = notebook::ReadPowerSource();
        if (!source) {
            *error = ERROR_NOT_READY;
            return nullptr;
        }
        const Battery& battery = source->batteries[static_cast<std::size_t>(bay - 1)];
        if (!battery.present) {
            *error = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
        // A battery whose device does not work.
        if (battery.unopenable) {
            *error = ERROR_GEN_FAILURE;
            return nullptr;
        }
        const bool canRead =
            (request.desiredAccess & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
        return std::make_shared<BatteryDevice>(bay, canRead);
    };
}

// The class driver serves its interfaces from the moment the layer's library is loaded.
[[maybe_unused]] const bool s_bRegistered = [] {
    detail::RegisterInterfaceDriver(BatteryInterfaceDevice);
    return true;
}();

}  // namespace

}  // namespace platform
