/*
 * Exercises the machine layer that sits on machine.db: settings shared across threads, the errors
 * UseMachine and CreateMachine report, writer exclusion, schema versions and migrations, damaged
 * files, and the service identity. SchemaVersionTest keeps two temporary machines. It changes the
 * first one's database, checkpoints it so that the change sits in the main file, copies that file
 * into a folder of the second, and opens the copy with UseMachine. DamagedMachineTest reuses that
 * fixture, one instance per Damage value, and damages the copy before opening it.
 */
#include "platform/machine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string_view>
#include <thread>

#include "platform/database.h"
#include "platform/identity.h"
#include "platform/registry.h"
#include "schema.h"
#include "temp_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(DamagedMachineTest, unit);
PAVREL_SUITE_LABELS(IdentityTest, unit);
PAVREL_SUITE_LABELS(MachineTest, unit);
PAVREL_SUITE_LABELS(SchemaVersionTest, unit);

namespace platform {
namespace {

TEST(MachineTest, SettingsPersistAndAreSharedByThreads) {
    testing::TempMachine machine;
    EXPECT_EQ(machine.Get().Setting("os"), L"xp");
    EXPECT_EQ(machine.Get().SettingInt("codepage", 0), 1252);
    ASSERT_TRUE(machine.Get().SetSetting("x", L"1"));
    std::wstring seen;
    // The thread reaches the machine only through Machine::Current(), so the value has to come
    // from the machine the whole process uses, not from the test's own object.
    std::thread([&] { seen = Machine::Current()->Setting("x"); }).join();
    EXPECT_EQ(seen, L"1");
}

TEST(MachineTest, ReportsWhichFolderAndWhy) {
    std::string error;
    // The report has to name both the folder and the reason, so each is searched for separately.
    EXPECT_FALSE(UseMachine("/nonexistent/pavrel", &error));
    EXPECT_NE(error.find("/nonexistent/pavrel"), std::string::npos);
    EXPECT_NE(error.find("does not exist"), std::string::npos);

    testing::TempMachine machine;
    // A folder that already holds a machine is refused rather than created over.
    EXPECT_FALSE(CreateMachine(machine.Folder(), MachineOptions{}, &error));
    EXPECT_NE(error.find("already holds a machine"), std::string::npos);
}

// Writers take turns on machine.db whichever way they reach it: two connections of this process
// through the layer, and a program that knows nothing of the layer's lock file.
TEST(MachineTest, WritersOfOneProcessAndOfPlainSqliteExcludeEachOther) {
    testing::TempMachine machine;
    const std::string file = machine.Get().DatabasePath().string();
    Database first(file, false);
    Database second(file, false);
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // With a busy timeout of 0, a BEGIN IMMEDIATE that cannot get the write lock returns
    // SQLITE_BUSY at once instead of waiting.
    for (sqlite3* db : {second.Raw(), plain})
        sqlite3_busy_timeout(db, 0);
    auto begin = [](sqlite3* db) {
        return sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    };
    {
        // While the first layer connection holds a transaction, both the second layer connection
        // and the plain SQLite connection are refused.
        Transaction held(first);
        ASSERT_TRUE(held.Begun());
        EXPECT_EQ(begin(second.Raw()), SQLITE_BUSY);
        EXPECT_EQ(begin(plain), SQLITE_BUSY);
        ASSERT_TRUE(held.Commit());
    }
    // Here the plain connection holds the write lock, and the layer connection is still refused,
    // so the layer also respects SQLite's own locks, not only its lock file.
    ASSERT_EQ(begin(plain), SQLITE_OK);
    EXPECT_EQ(begin(second.Raw()), SQLITE_BUSY);
    ASSERT_EQ(sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(begin(second.Raw()), SQLITE_OK);
    EXPECT_TRUE(second.Exec("COMMIT"));
    sqlite3_close(plain);
    // The layer's lock file lies beside the database, named after it with "-lock".
    EXPECT_TRUE(std::filesystem::is_regular_file(file + "-lock"));
}

// Opens a copy of the machine's database after `change` ran on it; UseMachine caches opened
// folders, so only a fresh copy shows what a later start would see.
class SchemaVersionTest : public ::testing::Test {
  protected:
    bool OpenCopy(std::string_view change, std::string* error) {
        EXPECT_TRUE(m_machine.Get().Db().Exec(change));
        // A TRUNCATE checkpoint moves the WAL's contents into machine.db; without it the change
        // could stay in the -wal file, which is not copied.
        EXPECT_TRUE(m_machine.Get().Db().Exec("PRAGMA wal_checkpoint(TRUNCATE)"));
        std::filesystem::create_directories(Copy());
        std::filesystem::copy_file(m_machine.Get().DatabasePath(), Copy() / "machine.db");
        return UseMachine(Copy(), error);
    }
    std::filesystem::path Copy() const { return m_scratch.Folder() / "copy"; }

    testing::TempMachine m_machine;
    testing::TempMachine m_scratch;
};

TEST_F(SchemaVersionTest, RefusesANewerVersion) {
    std::string error;
    EXPECT_FALSE(OpenCopy("PRAGMA user_version = 99", &error));
    // A version above this build's own, such as 99, is refused, and the report names that version.
    EXPECT_NE(error.find("schema version 99, newer than this build's"), std::string::npos) << error;
}

TEST_F(SchemaVersionTest, UpgradesTheFirstVersionInPlaceKeepingItsAccounts) {
    std::string error;
    // A copy marked as version 1 opens, is raised to detail::SchemaVersion(), and keeps its SYSTEM
    // account.
    ASSERT_TRUE(OpenCopy("PRAGMA user_version = 1", &error)) << error;
    auto& db = Machine::Current()->Db();
    auto version = db.Prepare("PRAGMA user_version");
    ASSERT_TRUE(version.Step());
    EXPECT_EQ(version.Int(0), detail::SchemaVersion());
    auto accounts = db.Prepare("SELECT count(*) FROM accounts WHERE name = 'SYSTEM'");
    ASSERT_TRUE(accounts.Step());
    EXPECT_EQ(accounts.Int(0), 1);
}

// A machine.db damaged in one way: what was done to the file, and the check the report names.
struct Damage {
    const char* what;
    std::string_view change;  // SQL run before the copy, if any
    // Bytes cut from or written over the copy: the length kept (negative: all), and bytes put at
    // an offset.
    long keep;
    // Used only when bytes is not empty; it is passed to fseek from the start of the file.
    long offset;
    std::string_view bytes;
    const char* named;
};

// GoogleTest calls this to print a parameter, so a failure shows the damage by its description.
void PrintTo(const Damage& damage, std::ostream* out) {
    *out << damage.what;
}

class DamagedMachineTest : public SchemaVersionTest,
                           public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedMachineTest, IsReportedAsDamagedAndLeftAsItIs) {
    const Damage& damage = GetParam();
    std::filesystem::create_directories(Copy());
    // The SQL runs on the source before the checkpoint, so its effect reaches the copy.
    if (!damage.change.empty()) {
        ASSERT_TRUE(m_machine.Get().Db().Exec(damage.change));
    }
    ASSERT_TRUE(m_machine.Get().Db().Exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    std::filesystem::path file = Copy() / "machine.db";
    std::filesystem::copy_file(m_machine.Get().DatabasePath(), file);
    // The file is cut first and the bytes are written afterwards; a keep of -1 leaves the whole
    // file, and a keep of 40 leaves 40 bytes, less than SQLite's 100-byte header.
    if (damage.keep >= 0)
        std::filesystem::resize_file(file, static_cast<std::uintmax_t>(damage.keep));
    if (!damage.bytes.empty()) {
        std::FILE* out = std::fopen(file.c_str(), "r+b");
        ASSERT_TRUE(out);
        std::fseek(out, damage.offset, SEEK_SET);
        std::fwrite(damage.bytes.data(), 1, damage.bytes.size(), out);
        std::fclose(out);
    }
    auto before = std::filesystem::file_size(file);
    std::string error;
    EXPECT_FALSE(UseMachine(Copy(), &error));
    EXPECT_NE(error.find("machine.db is damaged: "), std::string::npos) << error;
    EXPECT_NE(error.find(damage.named), std::string::npos) << error;
    // Opened again, as the next program would: the same answer, and the file is not made anew.
    std::string again;
    // A second open gives the same report, so the refusal does not depend on what the first
    // attempt did.
    EXPECT_FALSE(UseMachine(Copy(), &again));
    EXPECT_EQ(again, error);
    EXPECT_EQ(std::filesystem::file_size(file), before);
    std::string why;
    // CreateMachine refuses the damaged folder too, and the size check after it shows the file was
    // not made anew.
    EXPECT_FALSE(CreateMachine(Copy(), MachineOptions{}, &why));
    EXPECT_EQ(std::filesystem::file_size(file), before);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Damages, DamagedMachineTest, ::testing::Values(
    Damage{"empty",            "", 0,    0,  "", "the file is empty"},
    Damage{"short",            "", 40,   0,  "", "shorter than a database header"},
    Damage{"foreign header",   "", -1,   0,  "random bytes here", "does not begin with a database header"},
    Damage{"cut in the middle", "", 8192, 0, "", "is damaged: "},
    Damage{"pages overwritten", "", -1,   4096, std::string_view("\xff\xff\xff\xff\xff\xff\xff\xff\x00\x01\x02\x03\x04\x05\x06\x07", 16), "is damaged: "},
    Damage{"no schema version", "PRAGMA user_version = 0", -1, 0, "", "its schema version is 0"},
    Damage{"no service uid",   "DELETE FROM settings WHERE key = 'service_uid'", -1, 0, "", "the setting \"service_uid\" is missing"}),
    [](const ::testing::TestParamInfo<Damage>& param) {
        std::string name;
        // Test names may hold only letters, digits and underscores, so "cut in the middle" becomes
        // "cut_in_the_middle".
        for (char c : std::string_view(param.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });
// clang-format on

// The version before the migration that brought the graphics driver's tables.
int VersionBeforeGraphicsDriver() {
    auto migrations = detail::Migrations();
    // Returns the 1-based position of the first migration that creates graphics_policies: a match
    // at index 4 gives 5. It returns 0 when no migration matches, which the assertion below
    // rejects.
    for (std::size_t i = 0; i < migrations.size(); ++i) {
        if (migrations[i].find("CREATE TABLE IF NOT EXISTS graphics_policies") !=
            std::string_view::npos) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

TEST_F(SchemaVersionTest, AMachineWithoutTheGraphicsDriverGetsItsPoliciesAndTheClassesKey) {
    int before = VersionBeforeGraphicsDriver();
    ASSERT_GT(before, 0);
    // That version had neither the tables nor HKLM\SOFTWARE\Classes; its data stay.
    ASSERT_TRUE(m_machine.Get().Db().Exec(
        "DROP TABLE graphics_policies; DROP TABLE graphics_errors; "
        "DELETE FROM reg_keys WHERE fold = 'CLASSES' AND parent = "
        "(SELECT id FROM reg_keys WHERE parent = 1 AND fold = 'SOFTWARE'); "
        "INSERT INTO settings (key, value) VALUES ('kept', 'yes')"));
    std::string error;
    // Lowering user_version makes the open run the migrations again from that version, which must
    // recreate the dropped tables and key while leaving the "kept" setting alone.
    ASSERT_TRUE(OpenCopy("PRAGMA user_version = " + std::to_string(before), &error)) << error;
    auto& db = Machine::Current()->Db();
    auto policies =
        db.Prepare("SELECT id, enabled, second, level FROM graphics_policies ORDER BY id");
    // clang-format off
    const std::int64_t expected[][4] = {
        {1, 1, 0, 0},  // Zorbe on
        {2, 1, 0, 2},  // Glimr on, level 2
        {3, 0, 0, 0},  // Luxa off
    };
    // clang-format on
    for (const auto& row : expected) {
        SCOPED_TRACE(row[0]);
        ASSERT_TRUE(policies.Step());
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(policies.Int(column), row[column]);
    }
    // Exactly the three expected rows, with no extra policy.
    EXPECT_FALSE(policies.Step());
    auto errors = db.Prepare("SELECT count(*) FROM graphics_errors");
    ASSERT_TRUE(errors.Step());
    EXPECT_EQ(errors.Int(0), 0);
    EXPECT_EQ(Machine::Current()->Setting("kept"), L"yes");
    auto accounts = db.Prepare("SELECT count(*) FROM accounts WHERE name = 'SYSTEM'");
    ASSERT_TRUE(accounts.Step());
    EXPECT_EQ(accounts.Int(0), 1);
    HKEY classes = nullptr;
    // The Classes key deleted above must exist again after the upgrade.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes", 0, KEY_READ, &classes),
              ERROR_SUCCESS);
    RegCloseKey(classes);
}

TEST(IdentityTest, ServiceUidMayRunAsTheServiceAccount) {
    testing::TempMachine machine;
    // The machine's service_uid matches this process's uid, so switching to the service account
    // succeeds and the process counts as privileged.
    ASSERT_TRUE(RunAsServiceAccount());
    auto account = ProcessAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->sid, kServiceSid);
    EXPECT_EQ(account->kind, AccountKind::Service);
    EXPECT_TRUE(ProcessIsPrivileged());

    // Once service_uid names another uid, RunAsAccount for SYSTEM is refused, so switching depends
    // on the process uid matching that setting.
    ASSERT_TRUE(machine.Get().SetSetting("service_uid", std::to_wstring(::getuid() + 1)));
    EXPECT_FALSE(RunAsAccount(L"SYSTEM"));
}

}  // namespace
}  // namespace platform
