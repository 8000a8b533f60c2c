// The areas' order that scripts/check enforces, checked by scripts/check_test on a copy of the
// sources: the tree as it is passes, and each include of a higher area's or room's header is
// refused.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>

#include "child_process.h"
#include "deadlines.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(PlatformAreas, unit);

namespace {

TEST(PlatformAreas, AnAreaIncludesOnlyTheAreasBelowIt) {
    platform::testing::ChildProcess check("bash", {PAVREL_CHECK_TEST});
    ASSERT_TRUE(check.Started());
    const int status = check.Wait(platform::testing::Generous(std::chrono::seconds(100)));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << check.Output() << check.ErrorOutput();
}

}  // namespace
