// Machine folders of an older schema version, for the tests that upgrade them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/database.h"
#include "platform/machine.h"
#include "schema.h"

namespace platform::testing {

// Makes a machine folder as the build before a migration made it: the first schema and every
// migration before the first one whose text contains `marker`, with one account ("pupil") to
// show that the upgrade keeps the data.
inline void MakeFolderBeforeMigration(const std::filesystem::path& folder,
                                      std::string_view marker) {
    std::filesystem::create_directories(folder / "drive" / "c");
    std::filesystem::create_directories(folder / "run");
    auto migrations = detail::Migrations();
    std::size_t before = 0;
    while (before < migrations.size() && migrations[before].find(marker) == std::string_view::npos)
        ++before;
    ASSERT_LT(before, migrations.size()) << "no migration mentions " << marker;
    Database db((folder / "machine.db").string());
    ASSERT_TRUE(db.Exec(detail::SchemaSql()));
    for (std::size_t i = 0; i < before; ++i)
        ASSERT_TRUE(db.Exec(migrations[i]));
    ASSERT_TRUE(db.Exec("PRAGMA user_version = " + std::to_string(before + 1)));
    ASSERT_TRUE(
        db.Exec("INSERT INTO accounts (sid, name, domain, kind, uid, profile) VALUES "
                "('S-1-5-21-1-2-3-1000', 'pupil', 'PAVREL-NB', 'limited', NULL, '')"));
}

// Whether the current machine still has the account MakeFolderBeforeMigration put in.
inline bool FolderKeptItsAccount() {
    auto st =
        Machine::Current()->Db().Prepare("SELECT count(*) FROM accounts WHERE name = 'pupil'");
    return st.Step() && st.Int(0) == 1;
}

}  // namespace platform::testing
