#include "platform/machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/database.h"
#include "platform/identity.h"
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

TEST(MachineTest, RefusesAnotherSchemaVersion) {
    testing::TempMachine machine;
    machine.Get().Db().Exec("PRAGMA user_version = 99");
    testing::TempMachine other;  // UseMachine caches opened folders, so check a fresh copy
    std::filesystem::path copy = other.Folder() / "copy";
    std::filesystem::create_directories(copy);
    machine.Get().Db().Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    std::filesystem::copy_file(machine.Get().DatabasePath(), copy / "machine.db");
    std::string error;
    EXPECT_FALSE(UseMachine(copy, &error));
    EXPECT_NE(error.find("schema version 99"), std::string::npos);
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
