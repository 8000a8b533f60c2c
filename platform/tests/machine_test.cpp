#include "platform/machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/database.h"
#include "platform/identity.h"
#include "schema.h"
#include "temp_machine.h"

namespace platform {
namespace {

TEST(MachineTest, SettingsPersistAndAreSharedByThreads) {
    testing::TempMachine machine;
    EXPECT_EQ(machine.Get().Setting("os"), L"xp");
    EXPECT_EQ(machine.Get().SettingInt("codepage", 0), 1252);
    machine.Get().SetSetting("x", L"1");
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

TEST(IdentityTest, ServiceUidMayRunAsTheServiceAccount) {
    testing::TempMachine machine;
    ASSERT_TRUE(RunAsServiceAccount());
    auto account = ProcessAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->sid, kServiceSid);
    EXPECT_EQ(account->kind, AccountKind::Service);
    EXPECT_TRUE(ProcessIsPrivileged());

    machine.Get().SetSetting("service_uid", std::to_wstring(::getuid() + 1));
    EXPECT_FALSE(RunAsAccount(L"SYSTEM"));
}

}  // namespace
}  // namespace platform
