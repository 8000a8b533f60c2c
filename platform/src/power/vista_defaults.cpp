// Windows Vista's and 7's own power schemes, their subgroups and the settings this notebook has.

#include "vista_defaults.h"

#include "platform/database.h"
#include "platform/power.h"
#include "power_store.h"

namespace platform::detail {

namespace {

using detail::PowerGuidKey;

// A row of power_subgroups; its name and description are what PowerReadFriendlyName and
// PowerReadDescription return for the subgroup.
struct Subgroup {
    GUID guid;
    const wchar_t* name;
    const wchar_t* description;
};

// The largest DWORD, used as the max of the timeouts; bound as the 64-bit integer 4294967295, it
// lets WriteValueIndex accept every DWORD value for them.
constexpr DWORD kNoLimit = 0xFFFFFFFF;

// A row of power_settings. The subgroup is stored beside the guid and FindSetting matches both, so
// a setting is found only under the subgroup given here; min and max bound what
// PowerWriteACValueIndex and PowerWriteDCValueIndex accept.
struct Setting {
    GUID guid;
    GUID subgroup;
    const wchar_t* name;
    const wchar_t* description;
    DWORD min;
    DWORD max;
    DWORD increment;
    const wchar_t* units;
};

// The AC and DC values of one setting in one scheme.
struct Value {
    GUID setting;
    DWORD ac;
    DWORD dc;
};

// values has room for the nine settings of kSettings, one entry each; PowerEnumerate lists a
// scheme's subgroups and settings only through its power_values rows, so a setting left out here
// would not be listed for that scheme.
struct Scheme {
    GUID guid;
    const wchar_t* name;
    const wchar_t* description;
    Value values[9];
};

const Subgroup kSubgroups[] = {
    {GUID_DISK_SUBGROUP, L"Hard disk", L"Settings that control when the hard disk turns off."},
    {GUID_SLEEP_SUBGROUP, L"Sleep",
     L"Settings that control when the computer sleeps and "
     L"hibernates."},
    {GUID_PROCESSOR_SETTINGS_SUBGROUP, L"Processor power management",
     L"Settings that control the processor's performance states."},
    {GUID_VIDEO_SUBGROUP, L"Display", L"Settings that control the display."},
};

const Setting kSettings[] = {
    {GUID_DISK_POWERDOWN_TIMEOUT, GUID_DISK_SUBGROUP, L"Turn off hard disk after",
     L"Turns the hard disk off after the time of inactivity given (0: never).", 0, kNoLimit, 1,
     L"Seconds"},
    {GUID_STANDBY_TIMEOUT, GUID_SLEEP_SUBGROUP, L"Sleep after",
     L"Puts the computer to sleep after the time of inactivity given (0: never).", 0, kNoLimit, 1,
     L"Seconds"},
    {GUID_HIBERNATE_TIMEOUT, GUID_SLEEP_SUBGROUP, L"Hibernate after",
     L"Hibernates the computer after the time of inactivity given (0: never).", 0, kNoLimit, 1,
     L"Seconds"},
    {GUID_PROCESSOR_THROTTLE_MINIMUM, GUID_PROCESSOR_SETTINGS_SUBGROUP, L"Minimum processor state",
     L"The lowest performance state of the processor, in percent.", 0, 100, 1, L"%"},
    {GUID_PROCESSOR_THROTTLE_MAXIMUM, GUID_PROCESSOR_SETTINGS_SUBGROUP, L"Maximum processor state",
     L"The highest performance state of the processor, in percent.", 0, 100, 1, L"%"},
    {GUID_PROCESSOR_IDLESTATE_POLICY, GUID_PROCESSOR_SETTINGS_SUBGROUP,
     L"Processor idle state policy", L"The policy the processor's idle states follow.", 0, 5, 1,
     L""},
    {GUID_PROCESSOR_PERFSTATE_POLICY, GUID_PROCESSOR_SETTINGS_SUBGROUP,
     L"Processor performance state policy",
     L"The policy the processor's performance states follow.", 0, 5, 1, L""},
    {GUID_VIDEO_POWERDOWN_TIMEOUT, GUID_VIDEO_SUBGROUP, L"Turn off display after",
     L"Turns the display off after the time of inactivity given (0: never).", 0, kNoLimit, 1,
     L"Seconds"},
    {GUID_DEVICE_POWER_POLICY_VIDEO_BRIGHTNESS, GUID_VIDEO_SUBGROUP, L"Display brightness",
     L"The brightness of the display's backlight, in percent.", 0, 100, 1, L"%"},
};

// Timeouts are in seconds with 0 meaning never: Balanced turns the disk off after 1200 s (20
// minutes) on AC and 600 s on DC, and hibernates only on DC, after 10800 s (3 hours). Each value
// lies in its setting's range, e.g. Power saver's DC maximum processor state of 50 within 0 to
// 100.
const Scheme kSchemes[] = {
    {GUID_TYPICAL_POWER_SAVINGS,
     L"Balanced",
     L"Automatically balances performance with energy consumption on capable hardware.",
     {
         {GUID_DISK_POWERDOWN_TIMEOUT, 1200, 600},
         {GUID_STANDBY_TIMEOUT, 1800, 900},
         {GUID_HIBERNATE_TIMEOUT, 0, 10800},
         {GUID_PROCESSOR_THROTTLE_MINIMUM, 5, 5},
         {GUID_PROCESSOR_THROTTLE_MAXIMUM, 100, 100},
         {GUID_PROCESSOR_IDLESTATE_POLICY, 2, 3},
         {GUID_PROCESSOR_PERFSTATE_POLICY, 2, 3},
         {GUID_VIDEO_POWERDOWN_TIMEOUT, 600, 300},
         {GUID_DEVICE_POWER_POLICY_VIDEO_BRIGHTNESS, 100, 40},
     }},
    {GUID_MIN_POWER_SAVINGS,
     L"High performance",
     L"Favors performance, but may use more energy.",
     {
         {GUID_DISK_POWERDOWN_TIMEOUT, 1200, 1200},
         {GUID_STANDBY_TIMEOUT, 0, 3600},
         {GUID_HIBERNATE_TIMEOUT, 0, 0},
         {GUID_PROCESSOR_THROTTLE_MINIMUM, 100, 5},
         {GUID_PROCESSOR_THROTTLE_MAXIMUM, 100, 100},
         {GUID_PROCESSOR_IDLESTATE_POLICY, 4, 5},
         {GUID_PROCESSOR_PERFSTATE_POLICY, 4, 5},
         {GUID_VIDEO_POWERDOWN_TIMEOUT, 900, 600},
         {GUID_DEVICE_POWER_POLICY_VIDEO_BRIGHTNESS, 100, 75},
     }},
    {GUID_MAX_POWER_SAVINGS,
     L"Power saver",
     L"Saves energy by reducing your computer's performance where possible.",
     {
         {GUID_DISK_POWERDOWN_TIMEOUT, 1200, 300},
         {GUID_STANDBY_TIMEOUT, 900, 600},
         {GUID_HIBERNATE_TIMEOUT, 0, 10800},
         {GUID_PROCESSOR_THROTTLE_MINIMUM, 5, 5},
         {GUID_PROCESSOR_THROTTLE_MAXIMUM, 100, 50},
         {GUID_PROCESSOR_IDLESTATE_POLICY, 0, 1},
         {GUID_PROCESSOR_PERFSTATE_POLICY, 0, 1},
         {GUID_VIDEO_POWERDOWN_TIMEOUT, 300, 180},
         {GUID_DEVICE_POWER_POLICY_VIDEO_BRIGHTNESS, 40, 25},
     }},
};

// Runs a query with one parameter, the GUID's key, and answers whether it yields a row.
bool Exists(Database& db, const char* sql, const GUID& guid) {
    auto st = db.Prepare(sql);
    st.Bind(1, PowerGuidKey(guid));
    return st.Step();
}

}  // namespace

DWORD InstallVistaDefaultSchemes() {
    DWORD error = ERROR_SUCCESS;
    Database* db = PowerDatabase(&error);
    if (!db)
        return error;
    // All rows go in one transaction; when a statement or the commit fails, the function returns
    // before a successful Commit, so nothing of a partial install is committed.
    Transaction tx(*db);
    if (!tx.Begun())
        return ERROR_CANTWRITE;
    bool ok = true;
    for (const auto& subgroup : kSubgroups) {
        // OR IGNORE keeps a subgroup or setting that already exists, along with any name or
        // description PowerWriteFriendlyName or PowerWriteDescription gave it.
        auto st = db->Prepare(
            "INSERT OR IGNORE INTO power_subgroups (guid, name, description) VALUES (?, ?, ?)");
        st.Bind(1, PowerGuidKey(subgroup.guid))
            .Bind(2, subgroup.name)
            .Bind(3, subgroup.description);
        // Once ok is false, && skips every later Run, so the first failure stops all writing while
        // the loops still prepare their statements.
        ok = ok && st.Run();
    }
    for (const auto& setting : kSettings) {
        auto st = db->Prepare(
            "INSERT OR IGNORE INTO power_settings "
            "(guid, subgroup, name, description, min_value, max_value, increment, units) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        st.Bind(1, PowerGuidKey(setting.guid))
            .Bind(2, PowerGuidKey(setting.subgroup))
            .Bind(3, setting.name)
            .Bind(4, setting.description)
            .Bind(5, static_cast<std::int64_t>(setting.min))
            .Bind(6, static_cast<std::int64_t>(setting.max))
            .Bind(7, static_cast<std::int64_t>(setting.increment))
            .Bind(8, setting.units);
        ok = ok && st.Run();
    }
    // A scheme that exists keeps its values, even where they differ from the defaults.
    for (const auto& scheme : kSchemes) {
        // Checked inside the transaction, so the plain INSERTs below meet no existing row of this
        // scheme; a scheme already present is skipped together with all its values.
        if (Exists(*db, "SELECT 1 FROM power_schemes WHERE guid = ?", scheme.guid))
            continue;
        auto st =
            db->Prepare("INSERT INTO power_schemes (guid, name, description) VALUES (?, ?, ?)");
        st.Bind(1, PowerGuidKey(scheme.guid)).Bind(2, scheme.name).Bind(3, scheme.description);
        ok = ok && st.Run();
        for (const auto& value : scheme.values) {
            auto vt = db->Prepare(
                "INSERT INTO power_values (scheme, setting, ac, dc) VALUES (?, ?, ?, ?)");
            vt.Bind(1, PowerGuidKey(scheme.guid))
                .Bind(2, PowerGuidKey(value.setting))
                .Bind(3, static_cast<std::int64_t>(value.ac))
                .Bind(4, static_cast<std::int64_t>(value.dc));
            ok = ok && vt.Run();
        }
    }
    // id 0 is the single row ActiveSchemeKey reads; OR IGNORE leaves a scheme set by
    // PowerSetActiveScheme in place, so Balanced becomes active only when no row exists.
    auto active =
        db->Prepare("INSERT OR IGNORE INTO power_active_scheme (id, scheme) VALUES (0, ?)");
    active.Bind(1, PowerGuidKey(GUID_TYPICAL_POWER_SAVINGS));
    ok = ok && active.Run();
    // Failures answer ERROR_CANTWRITE whether or not the database is read-only, unlike the scheme
    // writers' ERROR_ACCESS_DENIED.
    if (!ok || !tx.Commit())
        return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
}

// Answers false with no machine, and at the first scheme or setting of the tables above that is
// missing; subgroups, values and the active scheme are not checked.
bool HasVistaDefaultSchemes() {
    Database* db = PowerDatabase(nullptr);
    if (!db)
        return false;
    for (const auto& scheme : kSchemes) {
        if (!Exists(*db, "SELECT 1 FROM power_schemes WHERE guid = ?", scheme.guid))
            return false;
    }
    for (const auto& setting : kSettings) {
        if (!Exists(*db, "SELECT 1 FROM power_settings WHERE guid = ?", setting.guid))
            return false;
    }
    return true;
}

}  // namespace platform::detail
