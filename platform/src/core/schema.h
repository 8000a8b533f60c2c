// The tables of machine.db.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace platform {
class Database;
}

namespace platform::detail {

// The tables of the first schema, version 1. It never changes: every later change of the schema is
// a migration, so a new machine and an upgraded one end with the same tables.
const std::string& SchemaSql();

// The registry's keys and values. machine.db keeps several hives in them, so there a key names its
// hive; a hive file holds one hive and has no such column.
std::string RegistryTablesSql(bool withHive);

// The ordered migrations: entry i upgrades a database of version i + 1 to version i + 2. Entries
// are only ever appended, and an entry that has shipped is never edited.
std::span<const std::string_view> Migrations();

// The schema version that this build writes and accepts.
int SchemaVersion();

// Brings a database of an older version up to SchemaVersion() inside one transaction, so that a
// crash or a second process upgrading at the same moment never leaves a half-upgraded machine.
// A newer version is refused. On failure *error says why.
[[nodiscard]] bool UpgradeSchema(Database& db, std::string* error);

}  // namespace platform::detail
