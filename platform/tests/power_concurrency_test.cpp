// Two processes reading and writing XP power policies at the same time lose nothing.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/identity.h"
#include "platform/power.h"
#include "temp_machine.h"

extern char** environ;

namespace platform {
namespace {

using testing::TempMachine;

pid_t StartWriter(UINT first, UINT count, int rounds) {
    std::string firstText = std::to_string(first);
    std::string countText = std::to_string(count);
    std::string roundsText = std::to_string(rounds);
    char* argv[] = {const_cast<char*>(POWER_POLICY_WRITER), firstText.data(), countText.data(),
                    roundsText.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, POWER_POLICY_WRITER, nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

// The writer's exit status, or -1 when it did not end in time (it is killed then).
int WaitFor(pid_t pid, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

BOOLEAN CollectMarkers(UINT id, DWORD, LPWSTR, DWORD, LPWSTR, PPOWER_POLICY policy, LPARAM lParam) {
    (*reinterpret_cast<std::map<UINT, DWORD>*>(lParam))[id] = policy->user.VideoTimeoutAc;
    return TRUE;
}

TEST(PowerConcurrency, TwoProcessesWritingPoliciesAtOnceLoseNothing) {
    TempMachine machine;
    ASSERT_TRUE(RunAsServiceAccount());
    constexpr int kRounds = 15;
    pid_t a = StartWriter(10, 8, kRounds);
    pid_t b = StartWriter(20, 8, kRounds);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // This process reads all the while, as a third party would.
    bool readerOk = true;
    for (int i = 0; i < 20; ++i) {
        POWER_POLICY policy;
        for (UINT id : {10u, 17u, 20u, 27u}) {
            if (ReadPwrScheme(id, &policy)) {
                readerOk = readerOk && policy.user.VideoTimeoutAc / 1000 == id &&
                           policy.user.VideoTimeoutAc == policy.user.VideoTimeoutDc;
            }
        }
    }
    EXPECT_EQ(WaitFor(a, std::chrono::seconds(60)), 0);
    EXPECT_EQ(WaitFor(b, std::chrono::seconds(60)), 0);
    EXPECT_TRUE(readerOk);

    std::map<UINT, DWORD> markers;
    ASSERT_TRUE(EnumPwrSchemes(&CollectMarkers, reinterpret_cast<LPARAM>(&markers)));
    EXPECT_EQ(markers.size(), 6u + 16u);
    for (UINT first : {10u, 20u}) {
        for (UINT id = first; id < first + 8; ++id) {
            EXPECT_EQ(markers[id], id * 1000 + kRounds) << "policy " << id;
        }
    }
}

}  // namespace
}  // namespace platform
