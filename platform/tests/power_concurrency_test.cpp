// Two processes reading and writing XP power policies at the same time lose nothing.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/identity.h"
#include "platform/power.h"
#include "temp_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(PowerConcurrency, process);

namespace platform {
namespace {

using testing::TempMachine;

// The writer of `count` policies from `first` on, `rounds` times each.
std::unique_ptr<testing::ChildProcess> StartWriter(UINT first, UINT count, int rounds) {
    return std::make_unique<testing::ChildProcess>(
        POWER_POLICY_WRITER, std::vector<std::string>{std::to_string(first), std::to_string(count),
                                                      std::to_string(rounds)});
}

// The writer's exit code, or -1 when it did not end in time (it is killed then).
int ExitCode(testing::ChildProcess& writer, std::chrono::seconds limit) {
    const int status = writer.Wait(limit);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BOOLEAN CollectMarkers(UINT id, DWORD, LPWSTR, DWORD, LPWSTR, PPOWER_POLICY policy, LPARAM lParam) {
    (*reinterpret_cast<std::map<UINT, DWORD>*>(lParam))[id] = policy->user.VideoTimeoutAc;
    return TRUE;
}

TEST(PowerConcurrency, TwoProcessesWritingPoliciesAtOnceLoseNothing) {
    TempMachine machine;
    ASSERT_TRUE(RunAsServiceAccount());
    constexpr int kRounds = 15;
    const auto a = StartWriter(10, 8, kRounds);
    const auto b = StartWriter(20, 8, kRounds);
    ASSERT_TRUE(a->Started());
    ASSERT_TRUE(b->Started());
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
    EXPECT_EQ(ExitCode(*a, std::chrono::seconds(60)), 0) << a->ErrorOutput();
    EXPECT_EQ(ExitCode(*b, std::chrono::seconds(60)), 0) << b->ErrorOutput();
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
