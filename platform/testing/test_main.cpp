// The main of the test programs that set nothing up before their tests: GoogleTest's own, which
// also lists the tests with their labels for the build.

#include <gtest/gtest.h>

#include <optional>

#include "test_labels.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const std::optional<int> listed = platform::testing::ListTestLabelsIfAsked(argc, argv))
        return *listed;
    return RUN_ALL_TESTS();
}
