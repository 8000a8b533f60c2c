// Machines copied from a prepared one: each copy is a machine of its own, as one made afresh.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "platform/accounts.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "temp_machine.h"
#include "test_accounts.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(MachineCopyTest, unit);

namespace platform {
namespace {

namespace fs = std::filesystem;

// What an installation leaves: a setting in machine.db and a file on the drive.
testing::MachinePreparation Prepared(int* runs) {
    return {"machine copy test", [runs](std::string* why) {
                ++*runs;
                if (!RunAsServiceAccount() || !Machine::Current()->SetSetting("prepared", L"yes")) {
                    *why = "cannot write the setting";
                    return false;
                }
                std::ofstream(Machine::Current()->DriveRoot() / "prepared.txt") << "prepared";
                return true;
            }};
}

// Every entry of a machine folder with what the kernel checks of it: mode, owner, access lists.
using Entry = std::tuple<unsigned, unsigned, std::string, std::string>;
std::map<std::string, Entry> Entries(const fs::path& folder) {
    std::map<std::string, Entry> entries;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(item.path(), folder).string();
        // The database's own files change with every write.
        if (relative.starts_with("machine.db"))
            continue;
        struct stat st {};
        ::lstat(item.path().c_str(), &st);
        std::string lists[2];
        int i = 0;
        for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"}) {
            char value[512];
            ssize_t size = ::lgetxattr(item.path().c_str(), name, value, sizeof value);
            lists[i++] = size > 0 ? std::string(value, static_cast<std::size_t>(size)) : "";
        }
        entries[relative] = {st.st_mode, st.st_uid, lists[0], lists[1]};
    }
    return entries;
}

// Copies are made whether or not the run compares them with machines made afresh.
class MachineCopyTest : public ::testing::Test {
  protected:
    MachineCopyTest() {
        if (const char* value = std::getenv(kCopies))
            m_copies = value;
        ::unsetenv(kCopies);
    }
    ~MachineCopyTest() override {
        if (m_copies)
            ::setenv(kCopies, m_copies->c_str(), 1);
    }

    static constexpr char kCopies[] = "PAVREL_TEST_MACHINE_COPIES";
    std::optional<std::string> m_copies;
};

TEST_F(MachineCopyTest, AMachineAfterThePreparedOneIsAnIndependentCopyWithASidOfItsOwn) {
    int runs = 0;
    MachineOptions options;
    options.os = WindowsVersion::Vista;
    testing::TempMachine first(options, Prepared(&runs));
    const std::wstring firstSid = machine_admin::MachineSid();
    ASSERT_TRUE(RunAsServiceAccount());
    testing::AddTestAccount(L"anna");

    testing::TempMachine second(options, Prepared(&runs));
    EXPECT_TRUE(second.Copied());
    // Once per program: the first may be a copy of what an earlier process prepared.
    EXPECT_EQ(runs, first.Copied() ? 0 : 1);
    EXPECT_NE(second.Folder(), first.Folder());
    EXPECT_EQ(second.Get().Setting("prepared"), L"yes");
    std::ifstream file(second.Drive("prepared.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "prepared");

    // A SID of its own, which the copy's accounts (their profiles and hives) take.
    const std::wstring secondSid = machine_admin::MachineSid();
    EXPECT_EQ(secondSid.rfind(L"S-1-5-21-", 0), 0u);
    EXPECT_NE(secondSid, firstSid);
    EXPECT_FALSE(FindAccountByName(L"anna")) << "the first machine's account";
    ASSERT_TRUE(RunAsServiceAccount());
    Account anna = testing::AddTestAccount(L"anna");
    EXPECT_EQ(anna.sid, secondSid + L"-1003");
    EXPECT_TRUE(RunAsAccount(L"anna"));
    EXPECT_TRUE(RunAsServiceAccount());

    // What the kernel checks is the same in both, the shared run folders' sticky bits and the
    // profiles' inherited access lists included; each has made its account alike.
    auto expected = Entries(first.Folder());
    auto copied = Entries(second.Folder());
    EXPECT_EQ(copied, expected);
    EXPECT_EQ(std::get<0>(copied.at("run/sessions")) & 07777, 01777u);

    // The first machine kept what it had.
    ASSERT_TRUE(UseMachine(first.Folder()));
    EXPECT_EQ(machine_admin::MachineSid(), firstSid);
    EXPECT_TRUE(FindAccountByName(L"anna"));
    ASSERT_TRUE(UseMachine(second.Folder()));
}

}  // namespace
}  // namespace platform
