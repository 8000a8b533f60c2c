// Registry hives and INI files on a machine shared by real Linux users: a user's hive is a file
// that only he and the service open, so another user's process reaches none of his keys, not
// through the layer (whatever account it claims) and not around it; and the writers' lock of an
// INI file is taken only by those who may write the file, so nobody holds up another user's
// writes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "deadlines.h"
#include "linux_users.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/text.h"
#include "temp_machine.h"
#include "test_accounts.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(MultiUserRegistryTest, process);

namespace platform {
namespace {

using testing::LinuxUser;

// What HoldLocks locks, and the pipe it says through that it holds the locks.
struct Locking {
    std::vector<std::string> files;
    int ready[2] = {-1, -1};
};

// Takes every lock it can on each file: an flock and a write lock on any byte, through whatever
// descriptor the file opens with, then says so and holds them until it is killed.
int HoldLocks(void* context) {
    auto* locking = static_cast<Locking*>(context);
    ::close(locking->ready[0]);
    for (const auto& file : locking->files) {
        int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::flock(fd, LOCK_EX | LOCK_NB);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        whole.l_start = 0;
        whole.l_len = 0;  // to the end of any file
        ::fcntl(fd, F_OFD_SETLK, &whole);
    }
    if (::write(locking->ready[1], "h", 1) != 1)
        return 1;
    for (;;)
        ::pause();
}

class MultiUserRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PAVREL_REQUIRE_ROOT();
        std::string why;
        for (auto [role, slot] :
             {std::pair{"a", &m_anna}, std::pair{"b", &m_bert}, std::pair{"c", &m_carl}}) {
            *slot = LinuxUser::Create(role, &why);
            ASSERT_TRUE(*slot) << why;
        }
        m_machine = std::make_unique<testing::TempMachine>();
        ASSERT_TRUE(RunAsServiceAccount());
        m_annaAccount = testing::AddTestAccount(L"anna", AccountKind::Limited, m_anna->Uid());
        m_bertAccount = testing::AddTestAccount(L"bert", AccountKind::Limited, m_bert->Uid());
        // Added after the users, so their profiles are opened to him afterwards.
        testing::AddTestAccount(L"carl", AccountKind::Administrator, m_carl->Uid());
    }

    std::vector<std::string> RunSteps(const LinuxUser& user, const std::vector<std::string>& steps,
                                      std::chrono::milliseconds wait = std::chrono::seconds(30)) {
        return testing::RunStepsAs(user, PLATFORM_SYNC_CHILD, steps, wait);
    }

    int RawOpen(const LinuxUser& user, const std::filesystem::path& file, int flags) {
        return testing::OpenAsUser(user.Uid(), user.Gid(), file, flags);
    }

    std::filesystem::path HiveFileOf(const Account& account) {
        return ToHostPath(account.profile + L"\\NTUSER.DAT").value();
    }

    // The value as this process (the service) reads it.
    DWORD ReadDword(const std::wstring& path, const wchar_t* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_USERS, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return 0xFFFFFFFF;
        DWORD data = 0;
        DWORD size = sizeof data;
        LSTATUS status =
            RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? data : 0xFFFFFFFF;
    }

    std::unique_ptr<LinuxUser> m_anna, m_bert, m_carl;
    std::unique_ptr<testing::TempMachine> m_machine;
    Account m_annaAccount, m_bertAccount;
};

TEST_F(MultiUserRegistryTest, OneUsersTrayFlagsAreNeitherReadableNorWritableByAnother) {
    struct Case {
        const char* key;
        const char* value;
    };
    // The tray's flags and the auto-start entry.
    // clang-format off
    const Case cases[] = {
        {"Software\\Tavrin\\Pavra",                           "DevShowFlag"},
        {"Software\\Tavrin\\Pavra",                           "PavraStartFlag"},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Pavra"},
    };
    // clang-format on
    const std::string bertSid = ToUtf8(m_bertAccount.sid);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value);
        const std::string own = std::string("HKCU\\") + c.key + ":" + c.value;
        const std::string bertsView = "HKU\\" + bertSid + "\\" + c.key + ":" + c.value;
        // Each user keeps his own flag, as a limited user.
        EXPECT_EQ(RunSteps(*m_bert, {"set-dword:" + own + ":7", "get-dword:" + own}),
                  (std::vector<std::string>{"set-dword ok 7", "get-dword ok 7"}));
        EXPECT_EQ(RunSteps(*m_anna, {"set-dword:" + own + ":1", "get-dword:" + own}),
                  (std::vector<std::string>{"set-dword ok 1", "get-dword ok 1"}));
        // Anna reaches none of Bert's through HKEY_USERS, though the registry lets a limited user
        // read other users' hives: the kernel does not open his hive file for her.
        EXPECT_EQ(RunSteps(*m_anna, {"get-dword:" + bertsView, "set-dword:" + bertsView + ":0"}),
                  (std::vector<std::string>{"get-dword fail 5", "set-dword fail 5"}));
        // An administrator reaches both, as on Windows.
        EXPECT_EQ(RunSteps(*m_carl, {"get-dword:" + bertsView}),
                  (std::vector<std::string>{"get-dword ok 7"}));
        // Bert's flag is as he left it, and Anna's is hers.
        EXPECT_EQ(ReadDword(m_bertAccount.sid + L"\\" + FromUtf8(c.key), FromUtf8(c.value).c_str()),
                  7u);
        EXPECT_EQ(ReadDword(m_annaAccount.sid + L"\\" + FromUtf8(c.key), FromUtf8(c.value).c_str()),
                  1u);
    }
}

TEST_F(MultiUserRegistryTest, AUserCannotOpenAnotherUsersHiveFileAroundTheLayer) {
    const auto berts = HiveFileOf(m_bertAccount);
    ASSERT_TRUE(std::filesystem::is_regular_file(berts));
    struct stat st {};
    ASSERT_EQ(::stat(berts.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, m_bert->Uid());
    EXPECT_EQ(st.st_mode & 0007, 0u);
    for (int flags : {O_RDONLY, O_RDWR, O_WRONLY | O_TRUNC}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        EXPECT_EQ(RawOpen(*m_anna, berts, flags), 13);
        EXPECT_EQ(RawOpen(*m_bert, berts, flags == (O_WRONLY | O_TRUNC) ? O_WRONLY : flags), 0);
    }
    // machine.db, which every user reads, holds no key of his.
    auto st2 = m_machine->Get().Db().Prepare("SELECT count(*) FROM reg_keys WHERE hive <> 1");
    ASSERT_TRUE(st2.Step());
    EXPECT_EQ(st2.Int(0), 0);
}

TEST_F(MultiUserRegistryTest, AUserHoldingLocksCannotStallAnotherUsersWrites) {
    const std::string own =
        ToUtf8(m_bertAccount.profile.substr(3)) + "\\Local Settings\\Pavra.ini";  // no "C:\"
    const std::string shared = "temp\\shared.ini";
    std::filesystem::create_directories(m_machine->Drive("temp"));
    ::chmod(m_machine->Drive("temp").c_str(), 01777);
    // The lock folder that an older build kept open to all, with whatever it holds.
    const auto locks = m_machine->Folder() / "run" / "locks";
    std::filesystem::create_directories(locks);
    ::chmod(locks.c_str(), 01777);
    ASSERT_EQ(RunSteps(*m_bert, {"write-ini:" + own + ":Pavra:Flag:1",
                                 "write-ini:" + shared + ":Pavra:Flag:1"}),
              (std::vector<std::string>{"write-ini ok 0", "write-ini ok 0"}));
    const auto sharedHost = m_machine->Drive("temp/shared.ini");
    ::chmod(sharedHost.c_str(), 0644);  // Anna may read it, only Bert write it

    // Anna locks everything she can open: the shared file, Bert's (which she cannot open) and
    // whatever lock files an older build kept.
    std::vector<std::string> files = {sharedHost.string(),
                                      ToHostPath(FromUtf8("C:\\" + own)).value().string()};
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(m_machine->Folder() / "run", ec)) {
        files.push_back(entry.path().string());
    }
    Locking locking{files};
    ASSERT_EQ(::pipe(locking.ready), 0);
    pid_t holder = testing::StartAsUser(m_anna->Uid(), m_anna->Gid(), HoldLocks, &locking);
    ::close(locking.ready[1]);
    ASSERT_GT(holder, 0);
    char said = 0;
    ASSERT_EQ(::read(locking.ready[0], &said, 1), 1) << "the holder took no locks";
    ::close(locking.ready[0]);

    // Bert still writes both at once while Anna holds her locks (she does until she is killed):
    // a write that waited for them would never end.
    EXPECT_EQ(
        RunSteps(*m_bert,
                 {"write-ini:" + own + ":Pavra:Flag:2", "write-ini:" + shared + ":Pavra:Flag:2",
                  "read-ini:" + own + ":Pavra:Flag", "read-ini:" + shared + ":Pavra:Flag"},
                 testing::Generous(std::chrono::seconds(30))),
        (std::vector<std::string>{"write-ini ok 0", "write-ini ok 0", "read-ini 2", "read-ini 2"}));
    // Anna may not write the shared file, and the refusal changes nothing.
    EXPECT_EQ(
        RunSteps(*m_anna,
                 {"write-ini:" + shared + ":Pavra:Flag:3", "read-ini:" + shared + ":Pavra:Flag"},
                 testing::Generous(std::chrono::seconds(30))),
        (std::vector<std::string>{"write-ini fail 5", "read-ini 2"}));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

}  // namespace
}  // namespace platform
