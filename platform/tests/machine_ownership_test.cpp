// machine.db on a notebook shared by real Linux users: the file, its journal, its shared memory
// and the folder around them are the service's, written by administrators and only read by the
// other users. What a pupil with a shell tries against them is refused by the kernel and changes
// nothing; his own processes still read the machine, and read every commit of the service at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "deadlines.h"
#include "linux_users.h"
#include "platform/database.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "temp_machine.h"
#include "test_accounts.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(MachineOwnershipTest, process);

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::LinuxUser;

// What a user tries on the machine folder around the layer, in a child with his uid: 0 when it
// worked, 13 when the kernel refused it (EACCES or EPERM, or EBADF for a lock that needs a
// descriptor open for writing), 1 on any other failure.
struct RawAttempt {
    enum Kind { OpenForWriting, Truncate, Create, Link, WriteLock } kind;
    std::string path;
};

int Refused(int code) {
    return code == EACCES || code == EPERM || code == EBADF ? 13 : 1;
}

int TryRaw(void* context) {
    const auto* attempt = static_cast<const RawAttempt*>(context);
    const char* path = attempt->path.c_str();
    switch (attempt->kind) {
        case RawAttempt::OpenForWriting:
            return ::open(path, O_RDWR | O_CLOEXEC) >= 0 ? 0 : Refused(errno);
        case RawAttempt::Truncate:
            return ::truncate(path, 0) == 0 ? 0 : Refused(errno);
        case RawAttempt::Create:
            return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666) >= 0 ? 0
                                                                                  : Refused(errno);
        case RawAttempt::Link:
            return ::symlink("/tmp", path) == 0 ? 0 : Refused(errno);
        case RawAttempt::WriteLock: {
            int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return Refused(errno);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 120;  // the shared memory's lock bytes
            lock.l_len = 8;
            return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : Refused(errno);
        }
    }
    return 1;
}

// A limited user's read locks, as far as the kernel lets him take them: each range of a file he
// may read, through descriptors opened for reading, as an open-file-description lock and as a
// process lock. He reports on `ready` how many he took and whether the writers' lock file opened
// for him, then holds them until `release` closes.
struct LockRange {
    std::string file;
    off_t start;
    off_t length;  // 0: to the end of any file
};

struct HeldLocks {
    std::vector<LockRange> ranges;
    std::string lockFile;
    int ready[2] = {-1, -1};
    int release[2] = {-1, -1};
};

int HoldReadLocks(void* context) {
    const auto* held = static_cast<const HeldLocks*>(context);
    ::close(held->ready[0]);
    ::close(held->release[1]);
    int taken = 0;
    for (const LockRange& range : held->ranges) {
        for (int command : {F_OFD_SETLK, F_SETLK}) {
            int fd = ::open(range.file.c_str(), O_RDONLY | O_CLOEXEC);
            struct flock lock {};
            lock.l_type = F_RDLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = range.start;
            lock.l_len = range.length;
            if (fd >= 0 && ::fcntl(fd, command, &lock) == 0)
                ++taken;
        }
    }
    const bool lockFileOpens = ::open(held->lockFile.c_str(), O_RDONLY | O_CLOEXEC) >= 0;
    const std::string report = std::to_string(taken) + (lockFileOpens ? " opens" : " closed");
    if (::write(held->ready[1], report.data(), report.size()) < 0)
        return 1;
    ::close(held->ready[1]);
    char c;
    while (::read(held->release[0], &c, 1) > 0) {
    }
    return 0;
}

// A child of StartAsUser holding a user's read locks for as long as the object lives.
class ReadLockHolder {
  public:
    ReadLockHolder(const LinuxUser& user, HeldLocks held) : m_held(std::move(held)) {
        if (::pipe2(m_held.ready, O_CLOEXEC) != 0 || ::pipe2(m_held.release, O_CLOEXEC) != 0)
            return;
        m_pid = testing::StartAsUser(user.Uid(), user.Gid(), HoldReadLocks, &m_held);
        ::close(m_held.ready[1]);
        ::close(m_held.release[0]);
        char report[64] = {};
        if (m_pid > 0 && ::read(m_held.ready[0], report, sizeof report - 1) > 0)
            m_report = report;
        ::close(m_held.ready[0]);
    }
    ~ReadLockHolder() {
        ::close(m_held.release[1]);
        if (m_pid > 0) {
            EXPECT_EQ(testing::WaitChild(m_pid, std::chrono::seconds(30)), 0);
        }
    }
    // "<locks taken> opens|closed".
    const std::string& Report() const { return m_report; }

  private:
    HeldLocks m_held;
    pid_t m_pid = -1;
    std::string m_report;
};

class MachineOwnershipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PAVREL_REQUIRE_ROOT();
        std::string why;
        for (auto [role, slot] : {std::pair{"a", &m_anna}, std::pair{"c", &m_carl}}) {
            *slot = LinuxUser::Create(role, &why);
            ASSERT_TRUE(*slot) << why;
        }
        m_machine = std::make_unique<testing::TempMachine>();
        ASSERT_TRUE(RunAsServiceAccount());
        testing::AddTestAccount(L"anna", AccountKind::Limited, m_anna->Uid());
        testing::AddTestAccount(L"carl", AccountKind::Administrator, m_carl->Uid());
    }

    // The sync helper program run as user, one line per step.
    std::vector<std::string> RunSteps(const LinuxUser& user, const std::vector<std::string>& steps,
                                      std::chrono::milliseconds wait = std::chrono::seconds(30)) {
        return testing::RunStepsAs(user, PLATFORM_SYNC_CHILD, steps, wait);
    }

    // What the rows that the checks of the whole system trust hold now.
    std::string TrustedRows() {
        std::ostringstream rows;
        Database& db = m_machine->Get().Db();
        for (const char* sql :
             {"SELECT name || ':' || kind || ':' || ifnull(uid, '') FROM accounts ORDER BY sid",
              "SELECT key || '=' || value FROM settings ORDER BY key",
              "SELECT fold || '=' || host_file FROM module_locations ORDER BY fold",
              "SELECT count(*) || ':' || ifnull(sum(length(data)), 0) FROM reg_values"}) {
            auto st = db.Prepare(sql);
            while (st.Step())
                rows << st.Text(0) << '\n';
        }
        return rows.str();
    }

    fs::path File(const char* name) const { return m_machine->Folder() / name; }

    std::unique_ptr<LinuxUser> m_anna, m_carl;
    std::unique_ptr<testing::TempMachine> m_machine;
};

TEST_F(MachineOwnershipTest, ALimitedUsersAttacksOnTheDatabaseAreRefusedAndChangeNothing) {
    const std::string before = TrustedRows();
    const auto sizeBefore = fs::file_size(File("machine.db"));
    // Around the layer: the files and the folder themselves.
    // clang-format off
    const struct { const char* what; RawAttempt attempt; } raw[] = {
        {"write machine.db",            {RawAttempt::OpenForWriting, File("machine.db")}},
        {"write the journal",           {RawAttempt::OpenForWriting, File("machine.db-wal")}},
        {"write the shared memory",     {RawAttempt::OpenForWriting, File("machine.db-shm")}},
        {"truncate machine.db",         {RawAttempt::Truncate,       File("machine.db")}},
        {"plant a rollback journal",    {RawAttempt::Create,         File("machine.db-journal")}},
        {"plant a link",                {RawAttempt::Link,           File("machine.db-wal2")}},
        {"lock the shared memory",      {RawAttempt::WriteLock,      File("machine.db-shm")}},
        {"lock the database",           {RawAttempt::WriteLock,      File("machine.db")}},
    };
    // clang-format on
    for (const auto& c : raw) {
        SCOPED_TRACE(c.what);
        RawAttempt attempt = c.attempt;
        EXPECT_EQ(testing::ForkAsUser(m_anna->Uid(), m_anna->Gid(), TryRaw, &attempt), 13);
    }
    // Through SQLite, as with the sqlite3 tool: his connection may only read.
    // clang-format off
    const char* statements[] = {
        "UPDATE accounts SET kind = 'admin' WHERE name = 'anna'",
        "UPDATE accounts SET uid = NULL WHERE name = 'carl'",
        "UPDATE module_locations SET host_file = '/tmp/x.so'",
        "UPDATE settings SET value = '12345' WHERE key = 'service_uid'",
        "DELETE FROM reg_values",
        "INSERT INTO settings VALUES ('planted', 'yes')",
    };
    // clang-format on
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        std::vector<std::string> lines = RunSteps(*m_anna, {std::string("sql:") + sql});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "sql fail attempt to write a readonly database");
    }
    EXPECT_EQ(TrustedRows(), before);
    EXPECT_EQ(fs::file_size(File("machine.db")), sizeBefore);
    EXPECT_FALSE(fs::exists(fs::symlink_status(File("machine.db-journal"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(File("machine.db-wal2"))));
}

TEST_F(MachineOwnershipTest, TheServiceOwnsTheFilesAndAnAdministratorWritesThem) {
    uid_t service = ::getuid();
    for (const char* name : {"machine.db", "machine.db-wal", "machine.db-shm"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::lstat(File(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, service);
        EXPECT_EQ(st.st_mode & 0007, 04u) << std::oct << st.st_mode;
    }
    // The writers' lock file opens for the administrator and for nobody else.
    struct stat lock {};
    ASSERT_EQ(::lstat(File("machine.db-lock").c_str(), &lock), 0);
    EXPECT_TRUE(S_ISREG(lock.st_mode));
    EXPECT_EQ(lock.st_uid, service);
    EXPECT_EQ(lock.st_mode & 0007, 0u) << std::oct << lock.st_mode;
    EXPECT_EQ(testing::OpenAsUser(m_anna->Uid(), m_anna->Gid(), File("machine.db-lock"), O_RDONLY),
              13);
    EXPECT_EQ(testing::OpenAsUser(m_carl->Uid(), m_carl->Gid(), File("machine.db-lock"), O_RDWR),
              0);
    struct stat folder {};
    ASSERT_EQ(::stat(m_machine->Folder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_uid, service);
    EXPECT_EQ(folder.st_mode & 07007, 05u) << std::oct << folder.st_mode;
    // The service's profile, which holds the service host's lists of every user, opens for the
    // administrator and not for the limited user.
    auto system = FindAccountBySid(kServiceSid);
    ASSERT_TRUE(system);
    const fs::path profile = ToHostPath(system->profile).value();
    EXPECT_EQ(testing::OpenAsUser(m_anna->Uid(), m_anna->Gid(), profile, O_RDONLY | O_DIRECTORY),
              13);
    EXPECT_EQ(testing::OpenAsUser(m_carl->Uid(), m_carl->Gid(), profile, O_RDONLY | O_DIRECTORY),
              0);
    // The installed programs' folder takes files from the administrator and not from him.
    const fs::path programs = ToHostPath(L"C:\\Program Files").value();
    RawAttempt byAnna{RawAttempt::Create, (programs / "anna.ini").string()};
    RawAttempt byCarl{RawAttempt::Create, (programs / "carl.ini").string()};
    EXPECT_EQ(testing::ForkAsUser(m_anna->Uid(), m_anna->Gid(), TryRaw, &byAnna), 13);
    EXPECT_EQ(testing::ForkAsUser(m_carl->Uid(), m_carl->Gid(), TryRaw, &byCarl), 0);
    EXPECT_EQ(testing::OpenAsUser(m_anna->Uid(), m_anna->Gid(), programs / "carl.ini", O_RDONLY),
              0);
    EXPECT_EQ(testing::OpenAsUser(m_anna->Uid(), m_anna->Gid(), programs / "carl.ini", O_RDWR), 13);
    // His programs make their window station below the shared folder of the stations.
    RawAttempt station{RawAttempt::Create, (m_machine->Get().RunFolder() / "ui" / "anna").string()};
    EXPECT_EQ(testing::ForkAsUser(m_anna->Uid(), m_anna->Gid(), TryRaw, &station), 0);
    // The administrator's process writes through its access list, and the limited user reads it.
    EXPECT_EQ(
        RunSteps(*m_carl, {"sql:INSERT INTO settings VALUES ('by_carl', 'yes') RETURNING value"}),
        (std::vector<std::string>{"sql ok yes"}));
    EXPECT_EQ(RunSteps(*m_anna, {"sql:SELECT value FROM settings WHERE key = 'by_carl'"}),
              (std::vector<std::string>{"sql ok yes"}));
}

TEST_F(MachineOwnershipTest, ALimitedUsersProcessSeesEveryCommitAtItsNextRead) {
    ASSERT_TRUE(m_machine->Get().SetSetting("probe", L"1"));
    const std::string read = "sql:SELECT value FROM settings WHERE key = 'probe'";
    testing::ChildProcess::Options options;
    options.input = true;
    testing::ChildProcess child(
        "/usr/bin/setpriv",
        {"--reuid=" + std::to_string(m_anna->Uid()), "--regid=" + std::to_string(m_anna->Gid()),
         "--clear-groups", PLATFORM_SYNC_CHILD, read, "hold", read, "hold", read},
        options);
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.ReadOutputLine(std::chrono::seconds(30)), "sql ok 1");
    for (const wchar_t* value : {L"2", L"3"}) {
        ASSERT_TRUE(m_machine->Get().SetSetting("probe", value));
        child.WriteInput("\n");
        EXPECT_EQ(child.ReadOutputLine(std::chrono::seconds(30)), "released");
        EXPECT_EQ(child.ReadOutputLine(std::chrono::seconds(30)), "sql ok " + ToUtf8(value));
    }
    EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 0);
}

TEST_F(MachineOwnershipTest, ALimitedUsersOpenTransactionHoldsUpNoWriter) {
    testing::ChildProcess::Options options;
    options.input = true;
    testing::ChildProcess child(
        "/usr/bin/setpriv",
        {"--reuid=" + std::to_string(m_anna->Uid()), "--regid=" + std::to_string(m_anna->Gid()),
         "--clear-groups", PLATFORM_SYNC_CHILD, "sql:BEGIN IMMEDIATE",
         "sql:SELECT count(*) FROM accounts", "hold", "sql:COMMIT"},
        options);
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.ReadOutputLine(std::chrono::seconds(30)), "sql ok");
    EXPECT_TRUE(child.ReadOutputLine(std::chrono::seconds(30)).value_or("").starts_with("sql ok"));
    // His transaction takes no write lock: a writer that had to wait for it would give up after
    // the busy limit, long before he lets go.
    EXPECT_TRUE(m_machine->Get().SetSetting("while_held", L"1"))
        << m_machine->Get().Db().LastError();
    child.WriteInput("\n");
    EXPECT_EQ(child.ReadOutputLine(std::chrono::seconds(30)), "released");
    EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 0);
}

// Every read lock a limited user can take on machine.db and its shared memory leaves the writers
// alone: the service writes and checkpoints, and an administrator's process whose busy limit is
// far longer than the test writes too, while he holds them all.
TEST_F(MachineOwnershipTest, ALimitedUsersReadLocksHoldUpNoWriter) {
    ASSERT_TRUE(m_machine->Get().SetSetting("before", L"1"));
    // Every lock byte of the shared memory (the writers' slots, the read marks and the byte that
    // tells the first connection) and of machine.db (the pending, reserved and shared bytes).
    HeldLocks held;
    const std::string shm = File("machine.db-shm").string();
    const std::string db = File("machine.db").string();
    for (off_t byte = 120; byte <= 128; ++byte)
        held.ranges.push_back({shm, byte, 1});
    constexpr off_t kPending = 0x40000000;
    for (auto [start, length] :
         {std::pair<off_t, off_t>{kPending, 1}, {kPending + 1, 1}, {kPending + 2, 510}}) {
        held.ranges.push_back({db, start, length});
    }
    held.lockFile = File("machine.db-lock").string();
    ReadLockHolder holder(*m_anna, held);
    EXPECT_EQ(holder.Report(), "24 closed");  // 12 ranges, each as both kinds of lock

    Machine& machine = m_machine->Get();
    EXPECT_TRUE(machine.SetSetting("while_held", L"1")) << machine.Db().LastError();
    {
        auto checkpoint = machine.Db().Prepare("PRAGMA wal_checkpoint(PASSIVE)");
        ASSERT_TRUE(checkpoint.Step()) << machine.Db().LastError();
        EXPECT_EQ(checkpoint.Int(0), 0) << "the checkpointer was held up";
    }
    const testing::UserRun byCarl = testing::RunAsUser(
        m_carl->Uid(), m_carl->Gid(), PLATFORM_SYNC_CHILD,
        {"sql:INSERT INTO settings VALUES ('by_carl', 'yes') RETURNING value"},
        {"PAVREL_DB_BUSY_MS=600000"}, testing::Generous(std::chrono::seconds(60)));
    EXPECT_EQ(byCarl.exitCode, 0);
    EXPECT_EQ(byCarl.output, "sql ok yes\n");
    // His own process still reads, and reads the latest commit.
    EXPECT_EQ(RunSteps(*m_anna, {"sql:SELECT value FROM settings WHERE key = 'by_carl'"}),
              (std::vector<std::string>{"sql ok yes"}));
}

// The same for an installed INI file, which every user may read: his read locks on all of it hold
// up neither the service nor an administrator whose busy limit is far longer than the test, and
// the writers' lock file beside it does not open for him.
TEST_F(MachineOwnershipTest, ALimitedUsersReadLocksOnAnInstalledIniFileHoldUpNoWriter) {
    const std::wstring ini = L"C:\\Program Files\\shared.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(L"Pavra", L"Flag", L"1", ini.c_str()));
    const fs::path host = ToHostPath(ini).value();
    const fs::path lockFile = host.parent_path() / ".shared.ini.lock";
    struct stat lock {};
    ASSERT_EQ(::lstat(lockFile.c_str(), &lock), 0);
    EXPECT_EQ(lock.st_mode & 0007, 0u) << std::oct << lock.st_mode;
    EXPECT_EQ(testing::OpenAsUser(m_carl->Uid(), m_carl->Gid(), lockFile, O_RDWR), 0);

    ReadLockHolder holder(*m_anna, HeldLocks{{{host.string(), 0, 0}}, lockFile.string()});
    EXPECT_EQ(holder.Report(), "2 closed");
    EXPECT_TRUE(WritePrivateProfileStringW(L"Pavra", L"Flag", L"2", ini.c_str())) << GetLastError();
    const testing::UserRun byCarl = testing::RunAsUser(
        m_carl->Uid(), m_carl->Gid(), PLATFORM_SYNC_CHILD,
        {"write-ini:Program Files\\shared.ini:Pavra:Flag:3",
         "read-ini:Program Files\\shared.ini:Pavra:Flag"},
        {"PAVREL_DB_BUSY_MS=600000"}, testing::Generous(std::chrono::seconds(60)));
    EXPECT_EQ(byCarl.exitCode, 0);
    EXPECT_EQ(byCarl.output, "write-ini ok 0\nread-ini 3\n");
    // He still may not write it, and the refusal changes nothing.
    EXPECT_EQ(RunSteps(*m_anna, {"write-ini:Program Files\\shared.ini:Pavra:Flag:4",
                                 "read-ini:Program Files\\shared.ini:Pavra:Flag"}),
              (std::vector<std::string>{"write-ini fail 5", "read-ini 3"}));
}

// A machine folder of the time when every user's processes wrote machine.db: the folder open to
// everyone like a temporary folder, the files writable by all, and links planted in the places of
// the journal and the shared memory. The service's next start gives it the new ownership.
TEST_F(MachineOwnershipTest, AnOldSharedMachineFolderTakesTheNewOwnershipAtTheServicesStart) {
    const fs::path folder = m_machine->Folder();
    const std::string before = TrustedRows();
    ASSERT_TRUE(m_machine->Get().Db().Exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    // A copy, so that no connection of this process holds the old files.
    const fs::path old = folder.parent_path() / (folder.filename().string() + "-old");
    ASSERT_TRUE(fs::create_directory(old));
    fs::copy_file(File("machine.db"), old / "machine.db");
    ASSERT_EQ(::chmod(old.c_str(), 01777), 0);
    ASSERT_EQ(::chmod((old / "machine.db").c_str(), 0666), 0);
    ASSERT_EQ(::chown((old / "machine.db").c_str(), m_anna->Uid(), m_anna->Gid()), 0);
    for (const char* name : {"machine.db-wal", "machine.db-shm"})
        ASSERT_EQ(::symlink("/tmp/planted", (old / name).c_str()), 0);
    // A lock file of his, which he could lock whenever he liked, in the writers' lock's place.
    RawAttempt plant{RawAttempt::Create, (old / "machine.db-lock").string()};
    ASSERT_EQ(testing::ForkAsUser(m_anna->Uid(), m_anna->Gid(), TryRaw, &plant), 0);

    ASSERT_TRUE(UseMachine(old));
    std::string why;
    ASSERT_TRUE(SecureMachineFiles(&why)) << why;
    for (const char* name : {"machine.db", "machine.db-wal", "machine.db-shm"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::lstat((old / name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 0777 & ~0070, 0604u) << std::oct << st.st_mode;
    }
    struct stat lock {};
    ASSERT_EQ(::lstat((old / "machine.db-lock").c_str(), &lock), 0);
    EXPECT_EQ(lock.st_uid, ::getuid());
    EXPECT_EQ(lock.st_mode & 0777 & ~0070, 0600u) << std::oct << lock.st_mode;
    struct stat st {};
    ASSERT_EQ(::stat(old.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07707, 0705u) << std::oct << st.st_mode;
    // Done again, as at every start, it finds nothing left to do.
    ASSERT_TRUE(SecureMachineFiles(&why)) << why;
    EXPECT_EQ(TrustedRows(), before);
    RawAttempt attempt{RawAttempt::OpenForWriting, (old / "machine.db").string()};
    EXPECT_EQ(testing::ForkAsUser(m_anna->Uid(), m_anna->Gid(), TryRaw, &attempt), 13);
    ASSERT_TRUE(UseMachine(folder));
    std::error_code ec;
    fs::remove_all(old, ec);
}

}  // namespace
}  // namespace platform
