#include "platform/machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/database.h"
#include "platform/identity.h"
#include "platform/registry.h"
#include "schema.h"
#include "temp_machine.h"

namespace platform {
namespace {

TEST(MachineTest, SettingsPersistAndAreSharedByThreads) {
    testing::TempMachine machine;
    EXPECT_EQ(machine.Get().Setting("os"), L"xp");
    EXPECT_EQ(machine.Get().SettingInt("codepage", 0), 1252);
    ASSERT_TRUE(machine.Get().SetSetting("x", L"1"));
    std::wstring seen;
    std::thread([&] { seen = Machine::Current()->Setting("x"); }).join();
    EXPECT_EQ(seen, L"1");
}

TEST(MachineTest, ReportsWhichFolderAndWhy) {
    std::string error;
    EXPECT_FALSE(UseMachine("/nonexistent/pavrel", &error));
    EXPECT_NE(error.find("/nonexistent/pavrel"), std::string::npos);
    EXPECT_NE(error.find("does not exist"), std::string::npos);

    testing::TempMachine machine;
    EXPECT_FALSE(CreateMachine(machine.Folder(), MachineOptions{}, &error));
    EXPECT_NE(error.find("already holds a machine"), std::string::npos);
}

// Opens a copy of the machine's database after `change` ran on it; UseMachine caches opened
// folders, so only a fresh copy shows what a later start would see.
class SchemaVersionTest : public ::testing::Test {
  protected:
    bool OpenCopy(std::string_view change, std::string* error) {
        EXPECT_TRUE(m_machine.Get().Db().Exec(change));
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
    EXPECT_NE(error.find("schema version 99, newer than this build's"), std::string::npos) << error;
}

TEST_F(SchemaVersionTest, UpgradesTheFirstVersionInPlaceKeepingItsAccounts) {
    std::string error;
    ASSERT_TRUE(OpenCopy("PRAGMA user_version = 1", &error)) << error;
    auto& db = Machine::Current()->Db();
    auto version = db.Prepare("PRAGMA user_version");
    ASSERT_TRUE(version.Step());
    EXPECT_EQ(version.Int(0), detail::SchemaVersion());
    auto accounts = db.Prepare("SELECT count(*) FROM accounts WHERE name = 'SYSTEM'");
    ASSERT_TRUE(accounts.Step());
    EXPECT_EQ(accounts.Int(0), 1);
}

// The version before the migration that brought the graphics driver's tables.
int VersionBeforeGraphicsDriver() {
    auto migrations = detail::Migrations();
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
    EXPECT_FALSE(policies.Step());
    auto errors = db.Prepare("SELECT count(*) FROM graphics_errors");
    ASSERT_TRUE(errors.Step());
    EXPECT_EQ(errors.Int(0), 0);
    EXPECT_EQ(Machine::Current()->Setting("kept"), L"yes");
    auto accounts = db.Prepare("SELECT count(*) FROM accounts WHERE name = 'SYSTEM'");
    ASSERT_TRUE(accounts.Step());
    EXPECT_EQ(accounts.Int(0), 1);
    HKEY classes = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes", 0, KEY_READ, &classes),
              ERROR_SUCCESS);
    RegCloseKey(classes);
}

TEST(IdentityTest, ServiceUidMayRunAsTheServiceAccount) {
    testing::TempMachine machine;
    ASSERT_TRUE(RunAsServiceAccount());
    auto account = ProcessAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->sid, kServiceSid);
    EXPECT_EQ(account->kind, AccountKind::Service);
    EXPECT_TRUE(ProcessIsPrivileged());

    ASSERT_TRUE(machine.Get().SetSetting("service_uid", std::to_wstring(::getuid() + 1)));
    EXPECT_FALSE(RunAsAccount(L"SYSTEM"));
}

}  // namespace
}  // namespace platform
