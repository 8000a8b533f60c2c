// The simulated notebook's power source over machine.db, and the system power status computed
// from it.

#include "platform/power_status.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/database.h"
#include "platform/machine.h"
#include "power_store.h"

namespace platform {

namespace {

using notebook::Battery;
using notebook::PowerSource;

// Stamps and clock values are milliseconds, so rates in mW turn into mWh by dividing by this.
constexpr std::int64_t kMillisecondsPerHour = 3600 * 1000;
constexpr DWORD kMaxRate = 1000000;

// The notebook as it leaves the factory: a four-cell battery of 28.8 Wh in bay 1 that has lost a
// little of its capacity, fully charged, on mains power; the other bays empty. A full battery on
// mains power stays as it is, so a fresh machine's state does not drift with the clock. A battery
// put into an empty bay later is one of the same make, with a serial number of its bay.
constexpr int kFactoryBay = 1;
constexpr std::int64_t kDesignedCapacity = 28800;
// The full capacity is 95 percent of the designed 28800 mWh.
constexpr std::int64_t kFullCapacity = 27360;
constexpr std::int64_t kInitialCharge = kFullCapacity;
constexpr std::int64_t kRate = 9000;
constexpr char kFactoryDeviceName[] = "AS09A41";
constexpr char kFactoryManufacturer[] = "SANYO";
constexpr char kFactoryManufactured[] = "2009-03-16";
constexpr std::int64_t kFactoryTemperature = 2982;  // 25 degrees Celsius

constexpr DWORD kMaxTemperature = 5000;

// Guards g_clock, which SetPowerClock replaces and PowerClockNow reads from any thread.
std::mutex g_clockMutex;
notebook::PowerClock g_clock;

// One row of the batteries table. The charge is the value at stamp, and ChargeAt projects it
// forward from there.
struct BatteryRow {
    int slot = 0;
    bool present = false;
    std::int64_t designed = 0;
    std::int64_t full = 0;
    std::int64_t charge = 0;
    std::int64_t rate = 0;
    std::int64_t stamp = 0;
    std::wstring chemistry;
    std::wstring deviceName;
    std::wstring manufacturer;
    std::wstring serialNumber;
    std::string manufactured;  // "YYYY-MM-DD"
    std::int64_t temperature = 0;
    bool unopenable = false;
    std::int64_t insertions = 0;
};

struct Rows {
    bool acOnline = true;
    std::vector<BatteryRow> batteries;
};

// INSERT OR IGNORE leaves any row that already exists untouched, so on a partly filled database
// this only adds what is missing. The SQL forms each serial number from its slot, so slot 1 gets
// 08401 and slot 3 gets 08403. Every bay gets the same make, but only kFactoryBay is present and
// charged.
bool InsertFactoryState(Database& db, std::int64_t now) {
    auto source = db.Prepare(
        "INSERT OR IGNORE INTO power_source (id, ac_online, changed_at) VALUES (0, 1, ?)");
    source.Bind(1, now);
    bool ok = source.Run();
    for (int slot = 1; slot <= notebook::kBatterySlots; ++slot) {
        auto st = db.Prepare(
            "INSERT OR IGNORE INTO batteries (slot, present, designed_capacity, full_capacity, "
            "charge, rate, stamp, chemistry, device_name, manufacturer, serial_number, "
            "manufacture_date, temperature, unopenable, insertions) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'LION', ?8, ?9, printf('%05d', 8400 + ?1), ?10, "
            "?11, 0, 1)");
        st.Bind(1, slot)
            .Bind(2, slot == kFactoryBay ? 1 : 0)
            .Bind(3, kDesignedCapacity)
            .Bind(4, kFullCapacity)
            .Bind(5, slot == kFactoryBay ? kInitialCharge : 0)
            .Bind(6, kRate)
            .Bind(7, now)
            .Bind(8, std::string_view(kFactoryDeviceName))
            .Bind(9, std::string_view(kFactoryManufacturer))
            .Bind(10, std::string_view(kFactoryManufactured))
            .Bind(11, kFactoryTemperature);
        // Once a statement fails, the short-circuit skips running the remaining slots' inserts,
        // and the function reports failure.
        ok = ok && st.Run();
    }
    return ok;
}

// Fails when the power_source row is missing, when stepping reports an error, or when there is not
// exactly one row per bay. LoadRows relies on that to decide whether to insert the factory state.
bool SelectRows(Database& db, Rows* rows) {
    auto source = db.Prepare("SELECT ac_online FROM power_source WHERE id = 0");
    if (!source.Step())
        return false;
    rows->acOnline = source.Int(0) != 0;
    // The list is cleared because LoadRows calls this a second time on the same Rows after a
    // failed first read.
    rows->batteries.clear();
    auto st = db.Prepare(
        "SELECT slot, present, designed_capacity, full_capacity, charge, rate, stamp, chemistry, "
        "device_name, manufacturer, serial_number, manufacture_date, temperature, unopenable, "
        "insertions FROM batteries ORDER BY slot");
    while (st.Step()) {
        BatteryRow row;
        row.slot = static_cast<int>(st.Int(0));
        row.present = st.Int(1) != 0;
        row.designed = st.Int(2);
        row.full = st.Int(3);
        row.charge = st.Int(4);
        row.rate = st.Int(5);
        row.stamp = st.Int(6);
        row.chemistry = st.WText(7);
        row.deviceName = st.WText(8);
        row.manufacturer = st.WText(9);
        row.serialNumber = st.WText(10);
        row.manufactured = st.Text(11);
        row.temperature = st.Int(12);
        row.unopenable = st.Int(13) != 0;
        row.insertions = st.Int(14);
        rows->batteries.push_back(row);
    }
    return st.Ok() && rows->batteries.size() == notebook::kBatterySlots;
}

// The rows, made on first use. Inside a transaction the caller already holds, the insert joins it.
bool LoadRows(Database& db, std::int64_t now, Rows* rows) {
    // A database that already holds its rows is read without opening a transaction. After the
    // factory insert, the rows are selected again so the caller sees what was actually stored.
    if (SelectRows(db, rows))
        return true;
    Transaction tx(db);
    if (!tx.Begun() || !InsertFactoryState(db, now) || !tx.Commit())
        return false;
    return SelectRows(db, rows);
}

// The charge at `now`, given the power source that has been in force since the row's stamp.
std::int64_t ChargeAt(const BatteryRow& row, bool acOnline, std::int64_t now) {
    // An absent battery's charge does not move with the clock.
    if (!row.present)
        return row.charge;
    // A clock that went backwards counts as no elapsed time.
    std::int64_t elapsed = std::max<std::int64_t>(0, now - row.stamp);
    // For example, 9000 mW over 30 minutes (1800000 ms) is 9000 * 1800000 / 3600000 = 4500 mWh.
    // Integer division drops fractions, so at 9000 mW any span under 400 ms adds nothing.
    std::int64_t delta = row.rate * elapsed / kMillisecondsPerHour;
    // On mains the charge climbs but stops at the full capacity. Off mains it falls but stops at
    // 0.
    return acOnline ? std::min(row.full, row.charge + delta)
                    : std::max<std::int64_t>(0, row.charge - delta);
}

// Writes every column that a change can alter. The designed capacity is not among them, so it
// keeps its factory value.
bool StoreBattery(Database& db, const BatteryRow& row) {
    auto st = db.Prepare(
        "UPDATE batteries SET present = ?, full_capacity = ?, charge = ?, rate = ?, stamp = ?, "
        "chemistry = ?, device_name = ?, manufacturer = ?, serial_number = ?, "
        "manufacture_date = ?, temperature = ?, unopenable = ?, insertions = ? WHERE slot = ?");
    st.Bind(1, row.present ? 1 : 0)
        .Bind(2, row.full)
        .Bind(3, row.charge)
        .Bind(4, row.rate)
        .Bind(5, row.stamp)
        .Bind(6, row.chemistry)
        .Bind(7, row.deviceName)
        .Bind(8, row.manufacturer)
        .Bind(9, row.serialNumber)
        .Bind(10, std::string_view(row.manufactured))
        .Bind(11, row.temperature)
        .Bind(12, row.unopenable ? 1 : 0)
        .Bind(13, row.insertions)
        .Bind(14, row.slot);
    if (!st.Run())
        return false;
    // The bay's battery device is in the device tree while a battery is in the bay. A tree that
    // was never made has no such node yet; it takes the bays' state when it is made.
    auto node = db.Prepare("UPDATE devices SET present = ? WHERE fold = ?");
    node.Bind(1, row.present ? 1 : 0).Bind(2, detail::BatteryInstanceId(row.slot));
    return node.Run();
}

// Yields nullopt unless all three numbers parse, and SourceOf then falls back to a zero date.
std::optional<notebook::ManufactureDate> ParseDate(const std::string& text) {
    notebook::ManufactureDate date;
    if (std::sscanf(text.c_str(), "%4u-%2u-%2u", &date.year, &date.month, &date.day) != 3)
        return std::nullopt;
    return date;
}

std::string DateText(const notebook::ManufactureDate& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", date.year, date.month, date.day);
    return text;
}

// Feb is listed as 29 in the table and cut to 28 in non-leap years. For example, 2023-02-29 fails,
// while 2024-02-29 passes.
bool ValidDate(const notebook::ManufactureDate& date) {
    static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (date.year < 1980 || date.year > 2099 || date.month < 1 || date.month > 12 || date.day < 1)
        return false;
    bool leap = date.year % 4 == 0;  // right for every year of the range
    unsigned last = date.month == 2 && !leap ? 28 : kDays[date.month - 1];
    return date.day <= last;
}

// The charge is projected to now under the stored mains state. The rows themselves are not
// changed, so reading has no side effects on the database.
PowerSource SourceOf(const Rows& rows, std::int64_t now) {
    PowerSource source;
    source.acOnline = rows.acOnline;
    for (const auto& row : rows.batteries) {
        Battery battery;
        battery.slot = row.slot;
        battery.present = row.present;
        battery.designedCapacity = static_cast<DWORD>(row.designed);
        battery.fullCapacity = static_cast<DWORD>(row.full);
        // The casts to DWORD assume values stay within range. CheckChange and the
        // designed-capacity check in ChangeBattery keep changed values within bounds.
        battery.remainingCapacity = static_cast<DWORD>(ChargeAt(row, rows.acOnline, now));
        battery.rate = static_cast<DWORD>(row.rate);
        // A battery that is not full charges on mains power; at rate 0 it is one that does not
        // report its rate, and its charge stays where it is.
        battery.charging =
            row.present && rows.acOnline && battery.remainingCapacity < battery.fullCapacity;
        // Off mains power the notebook runs on its battery, which discharges even once its
        // charge has fallen to nothing (the charge then stays at 0).
        battery.discharging = row.present && !rows.acOnline && row.rate > 0;
        battery.chemistry = row.chemistry;
        battery.deviceName = row.deviceName;
        battery.manufacturer = row.manufacturer;
        battery.serialNumber = row.serialNumber;
        battery.manufactured = ParseDate(row.manufactured).value_or(notebook::ManufactureDate{});
        battery.temperature = static_cast<DWORD>(row.temperature);
        battery.unopenable = row.unopenable;
        // Absent bays get tag 0, and a present battery's tag changes with each insertion.
        battery.tag = row.present ? detail::BatteryTag(row.slot, row.insertions) : 0;
        source.batteries.push_back(battery);
    }
    return source;
}

// Lets callers write "return Failed(why, ...)". The why argument may be null when no reason is
// wanted.
bool Failed(std::string* why, const std::string& reason) {
    if (why)
        *why = reason;
    return false;
}

// The batteries taken together.
struct Totals {
    bool present = false;
    bool charging = false;
    bool discharging = false;
    std::uint64_t full = 0;
    std::uint64_t remaining = 0;
    std::uint64_t chargeRate = 0;
    std::uint64_t dischargeRate = 0;
};

// Sums the capacities and rates of present batteries only. The charging and discharging flags are
// true if any one battery has them.
Totals TotalsOf(const PowerSource& source) {
    Totals totals;
    for (const auto& battery : source.batteries) {
        if (!battery.present)
            continue;
        totals.present = true;
        totals.full += battery.fullCapacity;
        totals.remaining += battery.remainingCapacity;
        if (battery.charging) {
            totals.charging = true;
            totals.chargeRate += battery.rate;
        }
        if (battery.discharging) {
            totals.discharging = true;
            totals.dischargeRate += battery.rate;
        }
    }
    return totals;
}

// Capacity in mWh times 3600 over a rate in mW gives seconds. For example, 13680 mWh at 9000 mW is
// 5472 s. A zero rate yields BATTERY_LIFE_UNKNOWN instead of dividing by zero.
DWORD SecondsAtRate(std::uint64_t capacity, std::uint64_t rate) {
    return rate == 0 ? BATTERY_LIFE_UNKNOWN : static_cast<DWORD>(capacity * 3600 / rate);
}

}  // namespace

namespace notebook {

// The product is widened to 64 bits so it cannot overflow; for example, 13680 of 27360 gives 50. A
// zero full capacity gives 0.
unsigned Battery::Percent() const {
    return fullCapacity == 0
               ? 0
               : static_cast<unsigned>(std::uint64_t{remainingCapacity} * 100 / fullCapacity);
}

// The voltage rises linearly from 12000 when empty to 16800 when full, so half the full capacity
// gives 14400. A zero full capacity yields 0 rather than dividing.
DWORD Battery::Voltage() const {
    constexpr DWORD kEmpty = 12000;
    constexpr DWORD kFull = 16800;
    if (fullCapacity == 0)
        return 0;
    return kEmpty +
           static_cast<DWORD>(std::uint64_t{kFull - kEmpty} * remainingCapacity / fullCapacity);
}

// An installed clock replaces wall-clock time for every later charge calculation.
void SetPowerClock(PowerClock clock) {
    std::lock_guard lock(g_clockMutex);
    g_clock = std::move(clock);
}

// An installed clock is called while the mutex is held. Without one, the result is milliseconds
// since the system clock's epoch.
std::int64_t PowerClockNow() {
    {
        std::lock_guard lock(g_clockMutex);
        if (g_clock)
            return g_clock();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Returns nullopt when there is no power database or the rows can neither be read nor created.
// Creating the rows on first read is the only write here.
std::optional<PowerSource> ReadPowerSource() {
    Database* db = detail::PowerDatabase(nullptr);
    if (!db)
        return std::nullopt;
    std::int64_t now = PowerClockNow();
    Rows rows;
    if (!LoadRows(*db, now, &rows))
        return std::nullopt;
    return SourceOf(rows, now);
}

// The whole update runs in one transaction, so the settled charges and the new mains state are
// committed together.
bool SetAcOnline(bool online, std::string* why) {
    Database* db = detail::PowerDatabase(nullptr);
    if (!db)
        return Failed(why, "no machine");
    std::int64_t now = PowerClockNow();
    Transaction tx(*db);
    Rows rows;
    if (!tx.Begun() || !LoadRows(*db, now, &rows))
        return Failed(why, db->LastError());
    bool ok = true;
    // Each battery is settled under the power source that was in force until now.
    for (auto row : rows.batteries) {
        row.charge = ChargeAt(row, rows.acOnline, now);
        row.stamp = now;
        ok = ok && StoreBattery(*db, row);
    }
    auto st = db->Prepare("UPDATE power_source SET ac_online = ?, changed_at = ? WHERE id = 0");
    st.Bind(1, online ? 1 : 0).Bind(2, now);
    if (!ok || !st.Run() || !tx.Commit())
        return Failed(why, db->LastError());
    return true;
}

namespace {

// The change's own values, checked before anything is read.
bool CheckChange(int slot, const BatteryChange& change, std::string* why) {
    // Slots are 1-based, which ChangeBattery relies on when it indexes slot - 1.
    if (slot < 1 || slot > kBatterySlots)
        return Failed(why, "a battery bay is 1 to " + std::to_string(kBatterySlots));
    if (change.percent && *change.percent > 100)
        return Failed(why, "a charge is 0 to 100 percent");
    if (change.rate && *change.rate > kMaxRate)
        return Failed(why, "a rate is 0 to " + std::to_string(kMaxRate) + " mW");
    if (change.chemistry && (change.chemistry->empty() || change.chemistry->size() > 4))
        return Failed(why, "a chemistry is 1 to 4 characters");
    // Only fields that the change sets are checked; an unset optional is skipped.
    for (const auto* text : {&change.deviceName, &change.manufacturer, &change.serialNumber}) {
        if (*text && (*text)->size() > kMaxBatteryText)
            return Failed(why, "a battery's texts are at most " + std::to_string(kMaxBatteryText) +
                                   " characters");
    }
    if (change.manufactured && !ValidDate(*change.manufactured))
        return Failed(why, "a manufacture date is a day of the years 1980 to 2099");
    if (change.temperature && *change.temperature > kMaxTemperature)
        return Failed(why, "a temperature is 0 to " + std::to_string(kMaxTemperature) +
                               " tenths of a kelvin");
    return true;
}

}  // namespace

bool ChangeBattery(int slot, const BatteryChange& change, std::string* why) {
    if (!CheckChange(slot, change, why))
        return false;
    Database* db = detail::PowerDatabase(nullptr);
    if (!db)
        return Failed(why, "no machine");
    std::int64_t now = PowerClockNow();
    Transaction tx(*db);
    Rows rows;
    if (!tx.Begun() || !LoadRows(*db, now, &rows))
        return Failed(why, db->LastError());
    // Indexing by slot - 1 relies on the rows being ordered by slot, with exactly one per bay, as
    // SelectRows requires.
    BatteryRow row = rows.batteries[static_cast<std::size_t>(slot - 1)];
    // This check needs the stored designed capacity, so it cannot run in CheckChange before
    // anything is read.
    if (change.fullCapacity && (*change.fullCapacity == 0 || *change.fullCapacity > row.designed)) {
        return Failed(why, "a full-charged capacity is 1 to the designed " +
                               std::to_string(row.designed) + " mWh");
    }
    // The battery is settled to now before any field changes, so the old rate and state govern the
    // time that has already passed.
    row.charge = ChargeAt(row, rows.acOnline, now);
    row.stamp = now;
    if (change.present) {
        // A battery put back is a new battery to its driver: it gets a new tag.
        if (*change.present && !row.present)
            ++row.insertions;
        row.present = *change.present;
    }
    // A lower full capacity cuts the charge down to match, and this step comes before percent so
    // that a percentage applies to the new full capacity.
    if (change.fullCapacity) {
        row.full = *change.fullCapacity;
        row.charge = std::min(row.charge, row.full);
    }
    // The charge is set from the full capacity; for example, 50 percent of 27360 gives 13680.
    if (change.percent)
        row.charge = row.full * *change.percent / 100;
    if (change.rate)
        row.rate = *change.rate;
    if (change.chemistry)
        row.chemistry = *change.chemistry;
    if (change.deviceName)
        row.deviceName = *change.deviceName;
    if (change.manufacturer)
        row.manufacturer = *change.manufacturer;
    if (change.serialNumber)
        row.serialNumber = *change.serialNumber;
    if (change.manufactured)
        row.manufactured = DateText(*change.manufactured);
    if (change.temperature)
        row.temperature = *change.temperature;
    if (change.unopenable)
        row.unopenable = *change.unopenable;
    if (!StoreBattery(*db, row) || !tx.Commit())
        return Failed(why, db->LastError());
    return true;
}

// The setting is stored as the text 1 or 0 under the name hibernate.
bool SetHibernateAllowed(bool allowed, std::string* why) {
    Machine* machine = Machine::Current();
    if (!machine)
        return Failed(why, "no machine");
    if (!machine->SetSetting("hibernate", allowed ? L"1" : L"0"))
        return Failed(why, machine->Db().LastError());
    return true;
}

}  // namespace notebook

// Fails with ERROR_INVALID_PARAMETER on a null pointer and with ERROR_NOT_READY when no power
// source can be read. The caller's struct is written only on success.
BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status) {
    if (!status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto source = notebook::ReadPowerSource();
    if (!source) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    Totals totals = TotalsOf(*source);
    SYSTEM_POWER_STATUS result{};
    result.ACLineStatus = source->acOnline ? AC_LINE_ONLINE : AC_LINE_OFFLINE;
    result.BatteryLifeTime = BATTERY_LIFE_UNKNOWN;
    result.BatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
    // With no present battery, or a total full capacity of zero, the percentage is reported as
    // unknown.
    if (!totals.present || totals.full == 0) {
        result.BatteryFlag = BATTERY_FLAG_NO_BATTERY;
        result.BatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
    } else {
        // The percentage is taken across all present batteries together. For example, 20000 of
        // 27360 gives 73.
        auto percent = static_cast<unsigned>(totals.remaining * 100 / totals.full);
        result.BatteryLifePercent = static_cast<BYTE>(percent);
        // The flags follow the percentage: 80 gives HIGH, 20 gives LOW, 3 gives LOW and CRITICAL,
        // and 50 sets none of them.
        if (percent > 66)
            result.BatteryFlag |= BATTERY_FLAG_HIGH;
        if (percent < 33)
            result.BatteryFlag |= BATTERY_FLAG_LOW;
        if (percent < 5)
            result.BatteryFlag |= BATTERY_FLAG_CRITICAL;
        if (totals.charging)
            result.BatteryFlag |= BATTERY_FLAG_CHARGING;
        // Lifetimes are filled in only while on battery power and discharging. In every other case
        // they stay unknown.
        if (!source->acOnline && totals.discharging) {
            result.BatteryLifeTime = SecondsAtRate(totals.remaining, totals.dischargeRate);
            result.BatteryFullLifeTime = SecondsAtRate(totals.full, totals.dischargeRate);
        }
    }
    *status = result;
    return TRUE;
}

// Handles only SystemBatteryState; every other level gets STATUS_NOT_IMPLEMENTED.
NTSTATUS CallNtPowerInformation(POWER_INFORMATION_LEVEL level, void* inputBuffer,
                                ULONG inputBufferLength, void* outputBuffer,
                                ULONG outputBufferLength) {
    if (level != SystemBatteryState)
        return STATUS_NOT_IMPLEMENTED;
    // This level takes no input, so any input buffer or non-zero input length is rejected.
    if (inputBuffer || inputBufferLength != 0 || !outputBuffer)
        return STATUS_INVALID_PARAMETER;
    if (outputBufferLength < sizeof(SYSTEM_BATTERY_STATE))
        return STATUS_BUFFER_TOO_SMALL;
    auto source = notebook::ReadPowerSource();
    if (!source)
        return STATUS_DEVICE_NOT_READY;
    Totals totals = TotalsOf(*source);
    SYSTEM_BATTERY_STATE state{};
    state.AcOnLine = source->acOnline ? TRUE : FALSE;
    state.BatteryPresent = totals.present ? TRUE : FALSE;
    state.Charging = totals.charging ? TRUE : FALSE;
    state.Discharging = totals.discharging ? TRUE : FALSE;
    state.MaxCapacity = static_cast<DWORD>(totals.full);
    state.RemainingCapacity = static_cast<DWORD>(totals.remaining);
    // Charging takes precedence over discharging when setting the rate, and with neither the rate
    // stays 0.
    if (totals.charging) {
        state.Rate = static_cast<DWORD>(totals.chargeRate);
    } else if (totals.discharging) {
        // A discharge is a negative rate stored in the DWORD field, so 9000 mW becomes 0xFFFFDCD8.
        state.Rate = static_cast<DWORD>(-static_cast<std::int64_t>(totals.dischargeRate));
    }
    state.EstimatedTime = totals.discharging ? SecondsAtRate(totals.remaining, totals.dischargeRate)
                                             : BATTERY_LIFE_UNKNOWN;
    // The maker's suggested alarms: low at 10 percent, warning at 3 percent of the full charge.
    state.DefaultAlert1 = static_cast<DWORD>(totals.full * 10 / 100);
    // With the factory full capacity of 27360, the alerts are 2736 and 820, since 820.8 is
    // truncated.
    state.DefaultAlert2 = static_cast<DWORD>(totals.full * 3 / 100);
    std::memcpy(outputBuffer, &state, sizeof state);
    return STATUS_SUCCESS;
}

namespace detail {

// StoreBattery uses this name to match the bay's node in the devices table.
std::wstring BatteryInstanceId(int slot) {
    return L"ACPI\\PNP0C0A\\" + std::to_wstring(slot);
}

// Before the batteries table has its rows, the bay is taken to hold a battery only if it is the
// factory bay, which matches what InsertFactoryState will create.
bool BayHoldsBattery(Database& db, int slot) {
    auto st = db.Prepare("SELECT present FROM batteries WHERE slot = ?");
    st.Bind(1, slot);
    if (st.Step())
        return st.Int(0) != 0;
    return slot == kFactoryBay;
}

// The slot fills the low byte and the low 24 bits of the insertion count sit above it. For
// example, slot 2 after 3 insertions gives 0x302 (770).
DWORD BatteryTag(int slot, std::int64_t insertions) {
    // Never 0, which means no battery.
    return static_cast<DWORD>((insertions & 0xFFFFFF) << 8) | static_cast<DWORD>(slot);
}

}  // namespace detail

}  // namespace platform
