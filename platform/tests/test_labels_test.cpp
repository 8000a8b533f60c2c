// The listing that the build registers the tests from, run on a program of tests of every kind.

#include "test_labels.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "child_process.h"
#include "deadlines.h"

// The listing refuses a suite without labels, so this file's own suite carries one like every
// other.
PAVREL_SUITE_LABELS(TestLabelsTest, unit);

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

// A label list is comma separated with spaces allowed around each name; timeout(N) sets the
// seconds, and without it the timeout is 0.
static_assert(detail::ParseTestLabels("unit").labels == kUnitLabel);
static_assert(detail::ParseTestLabels(" process,slow , threads").labels ==
              (kProcessLabel | kSlowLabel | kThreadsLabel));
static_assert(detail::ParseTestLabels("x11, timeout(300)").timeoutSeconds == 300);
static_assert(detail::ParseTestLabels("x11").timeoutSeconds == 0);

TEST(TestLabelsTest, EveryTestIsListedWithItsLinesLabelsAndTheMistakesFailTheListing) {
    // The process id in the name keeps two runs at once from writing the same listing file.
    const fs::path listing =
        fs::temp_directory_path() / ("test-labels-" + std::to_string(::getpid()) + ".txt");
    ChildProcess probe(TEST_LABELS_PROBE, {"--pavrel_list_labels=" + listing.string()});
    ASSERT_TRUE(probe.Started());
    const int status = probe.Wait(Generous(std::chrono::seconds(30)));
    // The probe holds two deliberate mistakes, so the listing ends with status 1 yet still writes
    // the file.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;

    std::set<std::string> lines;
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) {
        // The file between the name and the labels is the probe's source, as it was compiled.
        const std::size_t first = line.find('\t');
        // Each line is name, file, labels and timeout, split by tabs; the file is checked and then
        // cut out.
        const std::size_t second = line.find('\t', first + 1);
        ASSERT_NE(second, std::string::npos) << line;
        EXPECT_TRUE(
            line.substr(first + 1, second - first - 1).ends_with("test_labels_probe_main.cpp"))
            << line;
        lines.insert(line.substr(0, first) + line.substr(second));
    }
    fs::remove(listing);
    // A test's own labels replace its suite's, so Plain.Second has no unit; DISABLED_Third and
    // Unlabelled.Test are absent; each parameter and type is listed on its own.
    const std::set<std::string> expected = {
        "Plain.First\tunit\t0",
        "Plain.Second\tprocess,slow\t7",
        "Some/Valued.Each/0\tprocess,threads\t0",
        "Some/Valued.Each/1\tprocess,threads\t0",
        "Typed/0.Each\tx11\t0",
        "Typed/1.Each\tx11\t0",
    };
    EXPECT_EQ(lines, expected);

    const std::string errors = probe.ErrorOutput();
    EXPECT_NE(errors.find("Unlabelled.Test has no labels"), std::string::npos) << errors;
    EXPECT_NE(errors.find("no test of this file is Gone"), std::string::npos) << errors;
    // No error may name Plain: its disabled test and its labelled tests are accepted.
    EXPECT_EQ(errors.find("Plain"), std::string::npos) << errors;
}

}  // namespace
}  // namespace platform::testing
