// Real Linux users for the tests in which the kernel must tell users apart: made with useradd at
// the start of a test and removed with userdel at its end, and programs started as one of them.
// Only root can make users. Without root such a test skips on a developer's machine, but it fails
// where the environment says it is CI, which runs as root.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

// Whether this process may make Linux users. When it may not, the caller skips (or, in CI, fails)
// with the reason in *why.
bool MayMakeLinuxUsers(std::string* why);

// Skips the test (fails it in CI) unless this process may make Linux users.
#define PAVREL_REQUIRE_ROOT()                                    \
    do {                                                         \
        std::string whyNot_;                                     \
        if (!::platform::testing::MayMakeLinuxUsers(&whyNot_)) { \
            if (std::getenv("CI") != nullptr)                    \
                FAIL() << whyNot_;                               \
            GTEST_SKIP() << whyNot_;                             \
        }                                                        \
    } while (0)

class LinuxUser {
  public:
    // A fresh user named "pvt<pid><role>" without home or login shell; null with *why when
    // useradd fails.
    static std::unique_ptr<LinuxUser> Create(const std::string& role, std::string* why);
    ~LinuxUser();
    LinuxUser(const LinuxUser&) = delete;
    LinuxUser& operator=(const LinuxUser&) = delete;

    const std::string& Name() const { return m_name; }
    uid_t Uid() const { return m_uid; }
    gid_t Gid() const { return m_gid; }

  private:
    LinuxUser() = default;
    std::string m_name;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// The result of a program run as another user: its exit code (-1 when it did not end in time or
// was not started) and its standard output.
struct UserRun {
    int exitCode = -1;
    std::string output;
};

// Runs program with args as uid/gid (no supplementary groups) with the given environment entries
// added to this process's own, and waits up to `wait` for it.
UserRun RunAsUser(uid_t uid, gid_t gid, const std::filesystem::path& program,
                  const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  std::chrono::milliseconds wait = std::chrono::seconds(30));

// Forks a child that takes uid/gid and runs body (which must use no state of this process's other
// threads: no database, no locks) and exits with its answer. StartAsUser answers the child's pid
// (or -1) at once; ForkAsUser waits up to `wait` and answers its exit code, or -1.
pid_t StartAsUser(uid_t uid, gid_t gid, int (*body)(void*), void* context);
int ForkAsUser(uid_t uid, gid_t gid, int (*body)(void*), void* context,
               std::chrono::milliseconds wait = std::chrono::seconds(30));

// The lines of a program's output.
std::vector<std::string> OutputLines(const std::string& output);

// Runs a step-driven helper program as user with the steps as its arguments, expects it to end
// with 0, and answers its output lines.
std::vector<std::string> RunStepsAs(const LinuxUser& user, const std::filesystem::path& program,
                                    const std::vector<std::string>& steps,
                                    std::chrono::milliseconds wait = std::chrono::seconds(30));

// Opens file with flags (mode 0666 where it creates) in a child that takes uid/gid, around the
// layer: 0 when it opens, 13 when the kernel refuses (EACCES), 1 on any other failure, -1 when the
// child did not run.
int OpenAsUser(uid_t uid, gid_t gid, const std::filesystem::path& file, int flags);

}  // namespace platform::testing
