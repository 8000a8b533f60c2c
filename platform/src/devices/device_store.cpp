/*
 * Reads and changes the device tree stored in the machine database's devices and device_interfaces
 * tables. DeviceDatabase is the entry point: it fetches the current machine's database and, if the
 * devices table is empty, seeds it through the preset callbacks that RegisterDevicePresets stored.
 * Device queries select the columns in kColumns order so that RowOf can read them by position. The
 * tree walk functions return only present devices, in devinst order. ChangeDeviceState checks
 * privilege, reads the device and updates one column inside a Transaction.
 */
#include "device_store.h"

#include "device_presets.h"
#include "identity_scope.h"
#include "platform/cfgmgr.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/setupapi.h"
#include "platform/text.h"

namespace platform::detail {

namespace {

// The column order fixes the indexes RowOf reads; the trailing space lets callers append a WHERE
// or ORDER BY clause.
constexpr char kColumns[] =
    "SELECT devinst, parent, instance_id, class_guid, class_name, description, friendly_name, "
    "driver, present, disableable, hardware_problem, disabled_global, disabled_profile, restarts "
    "FROM devices ";

std::optional<std::wstring> OptionalText(const Statement& st, int column) {
    if (st.IsNull(column))
        return std::nullopt;
    return st.WText(column);
}

// A NULL parent column leaves parent empty, which marks a root; the integer columns are narrowed
// to the Windows types.
DeviceRow RowOf(const Statement& st) {
    DeviceRow row;
    row.devInst = static_cast<DWORD>(st.Int(0));
    if (!st.IsNull(1))
        row.parent = static_cast<DWORD>(st.Int(1));
    row.instanceId = st.WText(2);
    row.classGuid = st.WText(3);
    row.className = st.WText(4);
    row.description = OptionalText(st, 5);
    row.friendlyName = OptionalText(st, 6);
    row.driver = OptionalText(st, 7);
    row.present = st.Int(8) != 0;
    row.disableable = st.Int(9) != 0;
    row.hardwareProblem = static_cast<ULONG>(st.Int(10));
    row.disabledGlobal = st.Int(11) != 0;
    row.disabledProfile = st.Int(12) != 0;
    row.restarts = static_cast<unsigned>(st.Int(13));
    return row;
}

// Only the first row counts; a query with no rows gives nullopt.
std::optional<DeviceRow> OneDevice(Statement st) {
    if (!st.Step())
        return std::nullopt;
    return RowOf(st);
}

std::optional<DWORD> OneNumber(Statement st) {
    if (!st.Step())
        return std::nullopt;
    return static_cast<DWORD>(st.Int(0));
}

// NOT EXISTS gives 1 for an empty table; a step that fails reads as not empty, so no seeding is
// attempted.
bool TreeIsEmpty(Database& db) {
    auto st = db.Prepare("SELECT NOT EXISTS (SELECT 1 FROM devices)");
    return st.Step() && st.Int(0) != 0;
}

// A machine made before the device tree existed, or never used since, gets the factory devices.
// The check is repeated under the write lock so that two processes never both put them in.
bool SeedFactoryTree(Database& db) {
    // The unlocked check lets the usual case, a tree already in place, skip the write lock.
    if (!TreeIsEmpty(db))
        return true;
    Transaction tx(db);
    if (!tx.Begun())
        return false;
    if (!TreeIsEmpty(db))
        return true;
    // Seeding runs as the system identity, which PutPreset needs in order to write
    // HKEY_LOCAL_MACHINE; if the put fails, the transaction is never committed.
    SystemIdentityScope asSystem;
    std::string why;
    return PutFactoryDevices(db, &why) && tx.Commit();
}

// A function-local static, so the table exists before its first use; RegisterDevicePresets
// overwrites it.
DevicePresets& Presets() {
    static DevicePresets presets;
    return presets;
}

}  // namespace

void RegisterDevicePresets(DevicePresets presets) {
    Presets() = std::move(presets);
}

bool PutFactoryDevices(Database& db, std::string* why) {
    // With no putFactory callback registered, this fails with a reason, and DeviceDatabase then
    // reports ERROR_NOT_READY.
    if (!Presets().putFactory) {
        if (why)
            *why = "the layer holds no device presets";
        return false;
    }
    return Presets().putFactory(db, why);
}

bool PutRadioPresence(Database& db, DWORD item, bool on) {
    // With no callback registered there is nothing to update, and the call succeeds.
    return !Presets().putRadioPresence || Presets().putRadioPresence(db, item, on);
}

ULONG DeviceRow::Problem() const {
    // The disabled flag wins: a disabled device reports CM_PROB_DISABLED even if it also has a
    // hardware problem.
    return Disabled() ? CM_PROB_DISABLED : hardwareProblem;
}

// Example: a started device whose id begins with "ROOT\" gets DN_ROOT_ENUMERATED, DN_DRIVER_LOADED
// and DN_STARTED; if it is disabled, it gets DN_HAS_PROBLEM instead of the last two. Presence is
// not considered here.
ULONG DeviceRow::Status() const {
    ULONG status = 0;
    if (instanceId.starts_with(L"ROOT\\") || instanceId.starts_with(L"HTREE\\"))
        status |= DN_ROOT_ENUMERATED;
    if (Problem() != 0)
        status |= DN_HAS_PROBLEM;
    else
        status |= DN_DRIVER_LOADED | DN_STARTED;
    if (disableable)
        status |= DN_DISABLEABLE;
    return status;
}

// Both failures set ERROR_NOT_READY, so a missing machine and a failed seed look the same to the
// caller.
Database* DeviceDatabase() {
    Machine* machine = Machine::Current();
    if (!machine) {
        SetLastError(ERROR_NOT_READY);
        return nullptr;
    }
    Database& db = machine->Db();
    if (!SeedFactoryTree(db)) {
        SetLastError(ERROR_NOT_READY);
        return nullptr;
    }
    return &db;
}

std::optional<DeviceRow> DeviceById(Database& db, DWORD devInst) {
    auto st = db.Prepare(std::string(kColumns) + "WHERE devinst = ?");
    st.Bind(1, static_cast<std::int64_t>(devInst));
    return OneDevice(std::move(st));
}

std::optional<DeviceRow> DeviceByInstanceId(Database& db, std::wstring_view instanceId) {
    // Matches on fold, the upper-cased id, so the lookup ignores case.
    auto st = db.Prepare(std::string(kColumns) + "WHERE fold = ?");
    st.Bind(1, Upcase(instanceId));
    return OneDevice(std::move(st));
}

std::vector<DeviceRow> AllDevices(Database& db) {
    auto st = db.Prepare(std::string(kColumns) + "ORDER BY devinst");
    std::vector<DeviceRow> rows;
    while (st.Step())
        rows.push_back(RowOf(st));
    return rows;
}

// The present row without a parent that has the lowest devinst.
std::optional<DWORD> RootDevice(Database& db) {
    return OneNumber(db.Prepare(
        "SELECT devinst FROM devices WHERE parent IS NULL AND present ORDER BY devinst LIMIT 1"));
}

std::optional<DWORD> FirstPresentChild(Database& db, DWORD devInst) {
    auto st = db.Prepare(
        "SELECT devinst FROM devices WHERE parent = ? AND present ORDER BY devinst LIMIT 1");
    st.Bind(1, static_cast<std::int64_t>(devInst));
    return OneNumber(std::move(st));
}

// Self-join on a shared parent. A root's siblings never match, because their parent is NULL and
// NULL = NULL is not true in SQL.
std::optional<DWORD> NextPresentSibling(Database& db, DWORD devInst) {
    auto st = db.Prepare(
        "SELECT s.devinst FROM devices d JOIN devices s ON s.parent = d.parent "
        "WHERE d.devinst = ? AND s.devinst > d.devinst AND s.present "
        "ORDER BY s.devinst LIMIT 1");
    st.Bind(1, static_cast<std::int64_t>(devInst));
    return OneNumber(std::move(st));
}

std::vector<InterfaceRow> Interfaces(Database& db, DWORD devInst, const std::wstring& classGuid) {
    // Setting ?1 to 0 or ?2 to '' turns that filter off; the class guid is upper-cased before it
    // is compared.
    auto st = db.Prepare(
        "SELECT id, devinst, class_guid, path FROM device_interfaces "
        "WHERE (?1 = 0 OR devinst = ?1) AND (?2 = '' OR class_guid = ?2) ORDER BY devinst, id");
    st.Bind(1, static_cast<std::int64_t>(devInst)).Bind(2, Upcase(classGuid));
    std::vector<InterfaceRow> rows;
    while (st.Step()) {
        rows.push_back({st.Int(0), static_cast<DWORD>(st.Int(1)), st.WText(2), st.WText(3)});
    }
    return rows;
}

std::optional<InterfaceRow> InterfaceById(Database& db, std::int64_t id) {
    auto st =
        db.Prepare("SELECT id, devinst, class_guid, path FROM device_interfaces WHERE id = ?");
    st.Bind(1, id);
    if (!st.Step())
        return std::nullopt;
    return InterfaceRow{st.Int(0), static_cast<DWORD>(st.Int(1)), st.WText(2), st.WText(3)};
}

// *known is set true first and only the default case clears it, so a known property that the
// device lacks returns nullopt with *known still true.
std::optional<std::wstring> DeviceProperty(const DeviceRow& device, DWORD property, bool* known) {
    *known = true;
    switch (property) {
        case SPDRP_DEVICEDESC:
            return device.description;
        case SPDRP_FRIENDLYNAME:
            return device.friendlyName;
        // Example: "A\B\1" gives "A\B"; an id without a backslash is returned whole, since rfind
        // gives npos and substr(0, npos) takes everything.
        case SPDRP_HARDWAREID: {
            // The instance id without its instance part.
            auto last = device.instanceId.rfind(L'\\');
            return device.instanceId.substr(0, last);
        }
        case SPDRP_CLASS:
            return device.className;
        case SPDRP_CLASSGUID:
            if (device.classGuid.empty())
                return std::nullopt;
            return device.classGuid;
        case SPDRP_DRIVER:
            return device.driver;
        default:
            *known = false;
            return std::nullopt;
    }
}

// Unprivileged callers are refused before any lock is taken. A missing or non-present device gives
// ERROR_NO_SUCH_DEVINST, and every early return leaves the transaction uncommitted.
DWORD ChangeDeviceState(Database& db, DWORD devInst, DWORD stateChange, DWORD scope) {
    if (!ProcessIsPrivileged())
        return ERROR_ACCESS_DENIED;
    Transaction tx(db);
    if (!tx.Begun())
        return ERROR_NOT_READY;
    auto device = DeviceById(db, devInst);
    if (!device || !device->present)
        return ERROR_NO_SUCH_DEVINST;
    // DICS_FLAG_CONFIGSPECIFIC picks the profile flag and any other scope picks the global one;
    // either flag alone makes the device disabled.
    const char* column = scope == DICS_FLAG_CONFIGSPECIFIC ? "disabled_profile" : "disabled_global";
    std::string sql;
    switch (stateChange) {
        case DICS_ENABLE:
            sql = std::string("UPDATE devices SET ") + column + " = 0 WHERE devinst = ?";
            break;
        case DICS_DISABLE:
            if (!device->disableable)
                return ERROR_NOT_DISABLEABLE;
            sql = std::string("UPDATE devices SET ") + column + " = 1 WHERE devinst = ?";
            break;
        case DICS_PROPCHANGE:
            // Only a running device restarts; a disabled one stays as it is.
            if (!device->Started())
                return ERROR_SUCCESS;
            sql = "UPDATE devices SET restarts = restarts + 1 WHERE devinst = ?";
            break;
        default:
            return ERROR_INVALID_PARAMETER;
    }
    auto st = db.Prepare(sql);
    st.Bind(1, static_cast<std::int64_t>(devInst));
    // A failed update and a failed commit both map to ERROR_NOT_READY.
    if (!st.Run() || !tx.Commit())
        return ERROR_NOT_READY;
    return ERROR_SUCCESS;
}

}  // namespace platform::detail
