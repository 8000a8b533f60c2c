// A test program for the labels' test only, never registered itself: tests of each kind GoogleTest
// has, their label lines, and two mistakes that the listing must refuse (a suite without labels,
// a line that names no test).

#include <gtest/gtest.h>

#include <optional>

#include "test_labels.h"

PAVREL_SUITE_LABELS(Plain, unit);
PAVREL_TEST_LABELS(Plain, Second, process, slow, timeout(7));
PAVREL_SUITE_LABELS(Valued, process, threads);
PAVREL_TEST_LABELS(Typed, Each, x11);
PAVREL_SUITE_LABELS(Gone, unit);

namespace {

TEST(Plain, First) {}
TEST(Plain, Second) {}
TEST(Plain, DISABLED_Third) {}

class Valued : public ::testing::TestWithParam<int> {};
TEST_P(Valued, Each) {}
INSTANTIATE_TEST_SUITE_P(Some, Valued, ::testing::Values(1, 2));

template <class T>
class Typed : public ::testing::Test {};
using Types = ::testing::Types<int, char>;
TYPED_TEST_SUITE(Typed, Types);
TYPED_TEST(Typed, Each) {}

TEST(Unlabelled, Test) {}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const std::optional<int> listed = platform::testing::ListTestLabelsIfAsked(argc, argv))
        return *listed;
    return RUN_ALL_TESTS();
}
