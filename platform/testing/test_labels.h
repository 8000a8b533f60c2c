// What each test needs of the run that takes it, declared in the test file beside the tests: one
// line for a suite, and one for each test of it that needs something else. The build asks every
// test program for its tests and their labels (--pavrel_list_labels=<file>) and registers each with
// ctest from that list, so that a run can pick what it can afford (`ctest -L unit`) and no build
// file names a test or a filter. The labels:
//   unit     runs in its own process only, and fast
//   process  starts other processes (the host, the scheme service, writers it kills)
//   x11      needs an X server and a tray host
//   slow     takes seconds on its own (stress and crash tests)
//   threads  threaded or cross-process: the ThreadSanitizer run takes these
// `timeout(<seconds>)` among them gives the tests a ctest time-out of their own in place of the
// build's default; both grow alike in a sanitized build.
//
//   PAVREL_SUITE_LABELS(FilesTest, unit);
//   PAVREL_TEST_LABELS(FilesTest, ShareModesHoldAcrossProcesses, process);
//
// A test's own line replaces its suite's. Both name the suite as TEST, TEST_F or TEST_P name it
// (without an instantiation's prefix or a type's index) and the test without its parameter's
// suffix, and hold for the tests written in the same file. An unknown label does not compile; a
// test without labels, or a line that names no test of its file, fails the listing and so the
// build. The ThreadSanitizer build reads the lines from the sources when it is configured, to make
// its programs of the units with `threads` tests only: a line is written out as the macro itself,
// never through another macro.
#pragma once

#include <optional>
#include <string_view>

namespace platform::testing {

enum TestLabel : unsigned {
    kUnitLabel = 1u << 0,
    kProcessLabel = 1u << 1,
    kX11Label = 1u << 2,
    kSlowLabel = 1u << 3,
    kThreadsLabel = 1u << 4,
};

struct TestLabels {
    unsigned labels = 0;     // TestLabel bits, at least one
    int timeoutSeconds = 0;  // 0: the build's default
};

// When the command line asks for the listing (--pavrel_list_labels=<file>), writes every test of
// the program to <file>, one a line: its full name, the file it is written in, its labels
// (separated by ",") and its time-out, separated by tabs. Returns the program's exit code then (1
// with the reasons on the error output when a test or a line is wrong), nothing otherwise. Every
// test program's main calls it after InitGoogleTest and before anything else.
[[nodiscard]] std::optional<int> ListTestLabelsIfAsked(int argc, char** argv);

namespace detail {

// Not constexpr: a line that calls one of these does not compile, and the compiler names it.
void UnknownTestLabel();
void TestLabelGivenTwice();
void NoTestLabel();
void BadTestTimeout();

constexpr std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The declaration's labels, as the preprocessor wrote them out ("process, slow, timeout(300)").
consteval TestLabels ParseTestLabels(std::string_view text) {
    constexpr std::string_view kNames[] = {"unit", "process", "x11", "slow", "threads"};
    constexpr std::string_view kTimeout = "timeout(";
    TestLabels result;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = Trimmed(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (item.starts_with(kTimeout) && item.ends_with(")")) {
            const std::string_view digits =
                Trimmed(item.substr(kTimeout.size(), item.size() - kTimeout.size() - 1));
            int seconds = 0;
            for (const char c : digits) {
                if (c < '0' || c > '9' || seconds > 100000)
                    BadTestTimeout();
                seconds = seconds * 10 + (c - '0');
            }
            if (seconds == 0 || result.timeoutSeconds != 0)
                BadTestTimeout();
            result.timeoutSeconds = seconds;
            continue;
        }
        unsigned bit = 0;
        for (unsigned i = 0; i < std::size(kNames); ++i) {
            if (item == kNames[i])
                bit = 1u << i;
        }
        if (bit == 0)
            UnknownTestLabel();
        if ((result.labels & bit) != 0)
            TestLabelGivenTwice();
        result.labels |= bit;
    }
    if (result.labels == 0)
        NoTestLabel();
    return result;
}

// One line of labels, kept for the listing; made before main by the macros below.
class TestLabelLine {
  public:
    // `test` is null for a suite's line.
    TestLabelLine(const char* file, int line, const char* suite, const char* test,
                  TestLabels labels);
};

}  // namespace detail
}  // namespace platform::testing

#define PAVREL_LABELS_CONCAT_INNER_(a, b) a##b
#define PAVREL_LABELS_CONCAT_(a, b) PAVREL_LABELS_CONCAT_INNER_(a, b)
// Named by a counter, not the line: the files of a unit are compiled together in batches, and two
// of them may declare labels on the same line.
#define PAVREL_LABELS_LINE_(suite, test, ...)                                      \
    static const ::platform::testing::detail::TestLabelLine PAVREL_LABELS_CONCAT_( \
        pavrel_test_labels_, __COUNTER__)(                                         \
        __FILE__, __LINE__, suite, test,                                           \
        ::platform::testing::detail::ParseTestLabels(#__VA_ARGS__))

// The labels of every test of `suite` in this file.
#define PAVREL_SUITE_LABELS(suite, ...) PAVREL_LABELS_LINE_(#suite, nullptr, __VA_ARGS__)
// The labels of the test `suite`.`test` (each of its parameters), in place of its suite's.
#define PAVREL_TEST_LABELS(suite, test, ...) PAVREL_LABELS_LINE_(#suite, #test, __VA_ARGS__)
