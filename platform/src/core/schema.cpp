#include "schema.h"

#include <optional>

#include "platform/database.h"

namespace platform::detail {

std::string RegistryTablesSql(bool withHive) {
    std::string sql = R"sql(
CREATE TABLE reg_keys (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
)sql";
    if (withHive) {
        sql += "    hive INTEGER NOT NULL REFERENCES reg_hives (id) ON DELETE CASCADE,\n";
    }
    sql += R"sql(    parent INTEGER REFERENCES reg_keys (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    last_write INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX reg_keys_child ON reg_keys (parent, fold);
)sql";
    if (withHive) {
        sql += "CREATE UNIQUE INDEX reg_keys_root ON reg_keys (hive) WHERE parent IS NULL;\n";
    }
    sql += R"sql(-- Values enumerate in creation order, which is the order of their ids.
CREATE TABLE reg_values (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key INTEGER NOT NULL REFERENCES reg_keys (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL
);
CREATE UNIQUE INDEX reg_values_name ON reg_values (key, fold);
)sql";
    return sql;
}

const std::string& SchemaSql() {
    static const std::string sql = R"sql(
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

-- Windows accounts. kind: 'admin', 'limited' or 'service'. profile is the profile folder as a
-- Windows path; uid maps a Linux user to the account.
CREATE TABLE accounts (
    sid TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    domain TEXT NOT NULL,
    kind TEXT NOT NULL,
    uid INTEGER UNIQUE,
    profile TEXT NOT NULL DEFAULT '',
    logged_on INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX accounts_name ON accounts (name COLLATE NOCASE);

-- Where the loader finds a module that is not one of the layer's own: the module's file name
-- (fold is its upper-cased form, which lookups compare), its Windows path on the drive and the
-- host file that is loaded for it.
CREATE TABLE module_locations (
    fold TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    windows_path TEXT NOT NULL,
    host_file TEXT NOT NULL
);

-- The registry. A hive is a tree of keys: hive 1 is HKEY_LOCAL_MACHINE; every other hive belongs
-- to a hive file on the drive (whose marker names the hive by its token) and shows under
-- HKEY_USERS while it is mounted. Names keep their spelling in name; fold is the upper-cased name
-- that lookups compare and subkey enumeration sorts by. Ids are never reused, so a handle to a
-- deleted key cannot reach a newer one.
CREATE TABLE reg_hives (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    token TEXT UNIQUE,
    file TEXT NOT NULL,
    mount TEXT,
    mount_fold TEXT UNIQUE,
    -- 1 when mounted with RegLoadKeyW, so that RegUnLoadKeyW may take it down again.
    by_application INTEGER NOT NULL DEFAULT 0
);
)sql" + RegistryTablesSql(true) + R"sql(
INSERT INTO reg_hives (id, token, file) VALUES (1, NULL, '');
INSERT INTO reg_keys (id, hive, parent, name, fold) VALUES (1, 1, NULL, '', '');

-- Windows Vista's power schemes: the schemes, the subgroups and settings they share, each scheme's
-- AC and DC value index of each setting, and the active scheme (one row at most). GUIDs are
-- upper-case text without braces, so that they sort as Windows enumerates them.
CREATE TABLE power_schemes (
    guid TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT NOT NULL
);
CREATE TABLE power_subgroups (
    guid TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT NOT NULL
);
CREATE TABLE power_settings (
    guid TEXT PRIMARY KEY,
    subgroup TEXT NOT NULL REFERENCES power_subgroups (guid),
    name TEXT NOT NULL,
    description TEXT NOT NULL,
    min_value INTEGER NOT NULL,
    max_value INTEGER NOT NULL,
    increment INTEGER NOT NULL,
    units TEXT NOT NULL
);
CREATE TABLE power_values (
    scheme TEXT NOT NULL REFERENCES power_schemes (guid) ON DELETE CASCADE,
    setting TEXT NOT NULL REFERENCES power_settings (guid) ON DELETE CASCADE,
    ac INTEGER NOT NULL,
    dc INTEGER NOT NULL,
    PRIMARY KEY (scheme, setting)
);
CREATE TABLE power_active_scheme (
    id INTEGER PRIMARY KEY CHECK (id = 0),
    scheme TEXT NOT NULL
);

-- The notebook's power source (one row at most): mains power on or off since changed_at, in
-- milliseconds of the power clock.
CREATE TABLE power_source (
    id INTEGER PRIMARY KEY CHECK (id = 0),
    ac_online INTEGER NOT NULL,
    changed_at INTEGER NOT NULL
);
-- The batteries in slots 1 and 2. Capacities are in mWh; charge is the remaining capacity at the
-- time stamp (milliseconds of the power clock), rate the mW at which it falls on battery power and
-- rises on mains power.
CREATE TABLE batteries (
    slot INTEGER PRIMARY KEY CHECK (slot BETWEEN 1 AND 2),
    present INTEGER NOT NULL,
    designed_capacity INTEGER NOT NULL,
    full_capacity INTEGER NOT NULL,
    charge INTEGER NOT NULL,
    rate INTEGER NOT NULL,
    stamp INTEGER NOT NULL,
    chemistry TEXT NOT NULL
);
)sql";
    return sql;
}

namespace {

// Appended in order; see Migrations() in schema.h.
constexpr std::string_view kMigrations[] = {
    "",  // 2: the version that introduced migrations; it changes no table.
    // The graphics driver's display power policies (id 1 Zorbe, 2 Glimr, 3 Luxa; enabled is
    // Luxa's first flag, second its second, level Glimr's level) and the error words injected per
    // method ('open', 'close', 'caps', 'get', 'set') and policy (0: every policy).
    // HKEY_CLASSES_ROOT shows HKLM\SOFTWARE\Classes, which every machine has from now on.
    R"sql(
CREATE TABLE IF NOT EXISTS graphics_policies (
    id INTEGER PRIMARY KEY CHECK (id BETWEEN 1 AND 3),
    name TEXT NOT NULL,
    enabled INTEGER NOT NULL,
    second INTEGER NOT NULL,
    level INTEGER NOT NULL
);
INSERT OR IGNORE INTO graphics_policies (id, name, enabled, second, level) VALUES
    (1, 'Zorbe', 1, 0, 0), (2, 'Glimr', 1, 0, 2), (3, 'Luxa', 0, 0, 0);
CREATE TABLE IF NOT EXISTS graphics_errors (
    method TEXT NOT NULL,
    policy INTEGER NOT NULL,
    error INTEGER NOT NULL,
    PRIMARY KEY (method, policy)
);
INSERT OR IGNORE INTO reg_keys (hive, parent, name, fold) VALUES (1, 1, 'SOFTWARE', 'SOFTWARE');
INSERT OR IGNORE INTO reg_keys (hive, parent, name, fold)
    SELECT 1, id, 'Classes', 'CLASSES' FROM reg_keys WHERE parent = 1 AND fold = 'SOFTWARE';
)sql",
    // 4: the hardware behind the kernel driver. Rows for the factory hardware are added by the
    // hardware area when a process first uses it. The tables are created only where missing, so
    // that replaying the step over a folder that has them changes nothing.
    R"sql(
-- The processor's cores: the performance control register as last written (ratio and voltage id)
-- and the clock modulation register.
CREATE TABLE IF NOT EXISTS cpu_cores (
    core INTEGER PRIMARY KEY CHECK (core BETWEEN 0 AND 31),
    control INTEGER NOT NULL,
    modulation INTEGER NOT NULL
);
-- The PCI functions: their address, the number of their device object ("\Device\NTPNP_PCI%04d"
-- before any renumbering), a name for people and the 256 bytes of their configuration space.
CREATE TABLE IF NOT EXISTS pci_functions (
    bus INTEGER NOT NULL,
    device INTEGER NOT NULL,
    function INTEGER NOT NULL,
    object INTEGER NOT NULL UNIQUE CHECK (object BETWEEN 0 AND 31),
    name TEXT NOT NULL,
    config BLOB NOT NULL,
    PRIMARY KEY (bus, device, function)
);
-- Physical memory and I/O ports: one row per byte ever written; a byte without a row reads 0.
CREATE TABLE IF NOT EXISTS memory_bytes (
    address INTEGER PRIMARY KEY,
    value INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS port_bytes (
    port INTEGER PRIMARY KEY,
    value INTEGER NOT NULL
);
)sql",
    // 5: the device tree. A node's parent is null for the root; siblings follow in devinst order.
    // class_guid is the braced upper-case registry form ('' for none); description, friendly_name
    // and driver are null when the node has no such property. A device is disabled while either
    // scope's flag is set; hardware_problem is a problem of the hardware itself (0 for none).
    // restarts counts the restarts the class installer carried out. The tree is filled with the
    // factory devices on first use. IF NOT EXISTS: a database whose version was set back by hand
    // replays this step over tables it has already.
    R"sql(
CREATE TABLE IF NOT EXISTS devices (
    devinst INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER REFERENCES devices (devinst) ON DELETE CASCADE,
    instance_id TEXT NOT NULL,
    fold TEXT NOT NULL UNIQUE,
    class_guid TEXT NOT NULL,
    class_name TEXT NOT NULL,
    description TEXT,
    friendly_name TEXT,
    driver TEXT,
    present INTEGER NOT NULL,
    disableable INTEGER NOT NULL,
    hardware_problem INTEGER NOT NULL DEFAULT 0,
    disabled_global INTEGER NOT NULL DEFAULT 0,
    disabled_profile INTEGER NOT NULL DEFAULT 0,
    restarts INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS devices_parent ON devices (parent, devinst);
-- The device interfaces a node exposes: the interface class (braced upper-case) and the path
-- that CreateFileW opens it by.
CREATE TABLE IF NOT EXISTS device_interfaces (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    devinst INTEGER NOT NULL REFERENCES devices (devinst) ON DELETE CASCADE,
    class_guid TEXT NOT NULL,
    path TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS device_interfaces_class ON device_interfaces (class_guid, devinst);
)sql",
    // 6: up to six battery bays, each battery with what its driver reports about it. unopenable
    // makes the battery's device refuse to be opened; insertions counts the times a battery was
    // put into the bay, which makes its tag. The batteries that exist keep their state and get
    // the factory battery's names. The device tree gets a battery device for bays 3 to 6 beside
    // bay 1's, and every bay's device is present while its bay holds a battery.
    R"sql(
CREATE TABLE batteries_six (
    slot INTEGER PRIMARY KEY CHECK (slot BETWEEN 1 AND 6),
    present INTEGER NOT NULL,
    designed_capacity INTEGER NOT NULL,
    full_capacity INTEGER NOT NULL,
    charge INTEGER NOT NULL,
    rate INTEGER NOT NULL,
    stamp INTEGER NOT NULL,
    chemistry TEXT NOT NULL,
    device_name TEXT NOT NULL,
    manufacturer TEXT NOT NULL,
    serial_number TEXT NOT NULL,
    manufacture_date TEXT NOT NULL,
    temperature INTEGER NOT NULL,
    unopenable INTEGER NOT NULL,
    insertions INTEGER NOT NULL
);
INSERT INTO batteries_six
    SELECT slot, present, designed_capacity, full_capacity, charge, rate, stamp, chemistry,
           'AS09A41', 'SANYO', printf('%05d', 8400 + slot), '2009-03-16', 2982, 0, 1
    FROM batteries;
DROP TABLE batteries;
ALTER TABLE batteries_six RENAME TO batteries;
WITH bays (n) AS (VALUES (3), (4), (5), (6))
INSERT INTO devices (parent, instance_id, fold, class_guid, class_name, description, present,
                     disableable)
    SELECT d.parent, 'ACPI\PNP0C0A\' || bays.n, 'ACPI\PNP0C0A\' || bays.n, d.class_guid,
           d.class_name, d.description, 0, 0
    FROM devices d, bays
    WHERE d.fold = 'ACPI\PNP0C0A\1'
      AND NOT EXISTS (SELECT 1 FROM devices o WHERE o.fold = 'ACPI\PNP0C0A\' || bays.n);
INSERT INTO device_interfaces (devinst, class_guid, path)
    SELECT devinst, '{72631E54-78A4-11D0-BCF7-00AA00B7B32A}',
           '\\?\acpi#pnp0c0a#' || substr(instance_id, 14) || '#{72631e54-78a4-11d0-bcf7-00aa00b7b32a}'
    FROM devices
    WHERE fold IN ('ACPI\PNP0C0A\3', 'ACPI\PNP0C0A\4', 'ACPI\PNP0C0A\5', 'ACPI\PNP0C0A\6')
      AND NOT EXISTS (SELECT 1 FROM device_interfaces i WHERE i.devinst = devices.devinst);
UPDATE devices
    SET present = COALESCE((SELECT b.present FROM batteries b
                            WHERE 'ACPI\PNP0C0A\' || b.slot = devices.fold),
                           devices.fold = 'ACPI\PNP0C0A\1')
    WHERE fold GLOB 'ACPI\PNP0C0A\[1-6]';
)sql",
    // 7: the embedded controller's items (backlight, radios, wired network power) and the log of
    // the writes that reached its firmware. The factory items are added by the hardware area when
    // a process first uses it.
    R"sql(
CREATE TABLE IF NOT EXISTS ec_items (
    item INTEGER PRIMARY KEY,
    fitted INTEGER NOT NULL,
    value INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS ec_writes (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    item INTEGER NOT NULL,
    value INTEGER NOT NULL,
    answer INTEGER NOT NULL
);
)sql",
    // 8: every hive but HKEY_LOCAL_MACHINE keeps its keys in its own file, which only its user and
    // the service open. The hives of an older machine wait here until a process that may write
    // both their file and machine.db moves their keys out (the registry does so when a process
    // first uses it); their rows in reg_keys go with the move.
    R"sql(
CREATE TABLE IF NOT EXISTS reg_hives_to_move (
    hive INTEGER PRIMARY KEY REFERENCES reg_hives (id) ON DELETE CASCADE
);
INSERT OR IGNORE INTO reg_hives_to_move
    SELECT id FROM reg_hives
    WHERE id <> 1
      AND EXISTS (SELECT 1 FROM reg_keys k WHERE k.hive = reg_hives.id AND k.parent IS NULL);
)sql",
};

// The schema version, or none when it cannot be read (the database's LastError says why).
std::optional<int> ReadVersion(Database& db) {
    auto st = db.Prepare("PRAGMA user_version");
    if (!st.Step())
        return std::nullopt;
    return static_cast<int>(st.Int(0));
}

}  // namespace

std::span<const std::string_view> Migrations() {
    return kMigrations;
}

int SchemaVersion() {
    return 1 + static_cast<int>(std::size(kMigrations));
}

bool UpgradeSchema(Database& db, std::string* error) {
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    if (!db.IsOpen())
        return fail("cannot open machine.db: " + db.LastError());
    std::optional<int> read = ReadVersion(db);
    if (!read)
        return fail("cannot read machine.db: " + db.LastError());
    int version = *read;
    if (version == SchemaVersion())
        return true;
    if (version > SchemaVersion()) {
        return fail("has schema version " + std::to_string(version) + ", newer than this build's " +
                    std::to_string(SchemaVersion()));
    }
    if (version < 1)
        return fail("machine.db is damaged: its schema version is " + std::to_string(version) +
                    ", which no machine has");
    // Another process may be upgrading at the same moment: read the version again once the write
    // lock is held, and replay only what is still missing.
    Transaction tx(db);
    if (!tx.Begun())
        return fail("cannot lock the database to upgrade it: " + db.LastError());
    read = ReadVersion(db);
    if (!read)
        return fail("cannot read machine.db: " + db.LastError());
    version = *read;
    for (int step = version - 1; step < static_cast<int>(std::size(kMigrations)); ++step) {
        if (!db.Exec(kMigrations[step])) {
            return fail("cannot upgrade from schema version " + std::to_string(step + 1) + ": " +
                        db.LastError());
        }
    }
    if (!db.Exec("PRAGMA user_version = " + std::to_string(SchemaVersion())) || !tx.Commit())
        return fail("cannot record the upgraded schema version: " + db.LastError());
    return true;
}

}  // namespace platform::detail
