/*
 * Builds machine folders at an older schema. MigrationWith finds a migration's index by searching
 * the migration texts, and CreateFolderBefore applies the first schema plus every migration before
 * that index to a new machine.db. AddOldAccount writes a known account row into such a folder.
 * MachineKeptOldAccount reads it back from the process's current machine, so it belongs after that
 * folder has been made current.
 */
#include "old_machines.h"

#include <unistd.h>

#include <string>
#include <system_error>

#include "platform/machine.h"
#include "schema.h"

namespace platform::testing {

std::size_t MigrationWith(std::string_view marker) {
    auto migrations = detail::Migrations();
    std::size_t index = 0;
    // A linear search where the first match wins. For example, a marker first found in
    // migrations[2] gives 2, and a folder from before it has schema version 3.
    while (index < migrations.size() && migrations[index].find(marker) == std::string_view::npos)
        ++index;
    return index;
}

bool CreateFolderBefore(const std::filesystem::path& folder, std::size_t before) {
    std::error_code ec;
    for (auto sub : {"drive/c", "run"}) {
        std::filesystem::create_directories(folder / sub, ec);
        if (ec)
            return false;
    }
    auto migrations = detail::Migrations();
    // A value of before equal to the size applies every migration.
    if (before > migrations.size())
        return false;
    Database db((folder / "machine.db").string());
    if (!db.Exec(detail::SchemaSql()))
        return false;
    for (std::size_t i = 0; i < before; ++i) {
        if (!db.Exec(migrations[i]))
            return false;
    }
    // The settings every machine has had from the first schema on.
    return db.Exec(
               "INSERT OR IGNORE INTO settings (key, value) VALUES ('os', 'xp'), "
               "('codepage', '1252'), ('name', 'PAVREL-NB'), ('service_uid', '" +
               std::to_string(::getuid()) + "')") &&
           db.Exec("PRAGMA user_version = " + std::to_string(before + 1));
}

bool CreateFolderBefore(const std::filesystem::path& folder, std::string_view marker) {
    const std::size_t before = MigrationWith(marker);
    // MigrationWith returns the size when no migration contains the marker, and that case answers
    // false.
    return before < detail::Migrations().size() && CreateFolderBefore(folder, before);
}

bool AddOldAccount(const std::filesystem::path& folder) {
    Database db((folder / "machine.db").string());
    return db.Exec(
        "INSERT INTO accounts (sid, name, domain, kind, uid, profile) VALUES "
        "('S-1-5-21-1-2-3-1000', 'pupil', 'PAVREL-NB', 'limited', NULL, '')");
}

bool MachineKeptOldAccount() {
    Machine* machine = Machine::Current();
    if (!machine)
        return false;
    auto st = machine->Db().Prepare("SELECT count(*) FROM accounts WHERE name = 'pupil'");
    // The account must be there exactly once.
    return st.Step() && st.Int(0) == 1;
}

}  // namespace platform::testing
