/*
 * Collects the label lines that the header's macros register during static initialisation, and on
 * request matches them against GoogleTest's registered tests to write the listing the build reads.
 * Each TestLabelLine constructor appends a Line to the vector that Lines() makes on first use.
 * Write first reports duplicate lines, then looks each registered test up by file, suite and test
 * name, falling back to its suite's line, and marks the lines it uses. Last it reports every line
 * no test used. ListTestLabelsIfAsked runs from main, so by then every static line of the program
 * is already in the vector.
 */
#include "test_labels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace platform::testing {
namespace {

// The equals sign is part of the prefix, so the path to write starts right after it:
// "--pavrel_list_labels=out.txt" writes to "out.txt".
constexpr std::string_view kListFlag = "--pavrel_list_labels=";
// Index i names bit 1u << i, so this order must follow the TestLabel enum and the parser's own
// name list in the header.
constexpr const char* kLabelNames[] = {"unit", "process", "x11", "slow", "threads"};

// One registered label line. It is found by file, suite and test together, so the same suite may
// carry lines in several files. `used` is set once any test, or any disabled test, of that key is
// seen; Write reports lines left unused.
struct Line {
    std::string file;
    int line = 0;
    std::string suite;
    std::string test;  // empty for a suite's line
    TestLabels labels;
    bool used = false;
};

// Made on first use: the lines are made before main, in whatever order their files' objects are.
std::vector<Line>& Lines() {
    static std::vector<Line> lines;
    return lines;
}

// The suite as its tests' macro names it: "Instantiation/Suite" for a value-parameterised
// test, "Suite/0" or "Instantiation/Suite/0" for a typed one.
std::string SuiteOf(const ::testing::TestInfo& info) {
    // Keeps the full registered name first, e.g. "Inst/Suite/0" for a typed suite under an
    // instantiation.
    std::string suite = info.test_suite_name();
    // For a typed suite the trailing type index goes: "Inst/Suite/0" becomes "Inst/Suite" and
    // "Suite/0" becomes "Suite".
    if (info.type_param() != nullptr)
        suite.erase(suite.rfind('/'));
    // Whatever is left after the last slash is the macro's suite name: "Inst/Suite" gives "Suite".
    // A plain "Suite" has no slash and comes back whole.
    const std::size_t slash = suite.rfind('/');
    return slash == std::string::npos ? suite : suite.substr(slash + 1);
}

// The test as its macro names it: a value-parameterised test ends in "/<parameter>".
std::string TestOf(const ::testing::TestInfo& info) {
    std::string test = info.name();
    // find takes the first slash, so "Reads/Xp" gives "Reads". A name without a parameter is left
    // as it is.
    if (info.value_param() != nullptr)
        test.erase(test.find('/'));
    return test;
}

// Takes the full registered names, so it covers a DISABLED_ suite, a DISABLED_ suite behind an
// instantiation prefix ("Inst/DISABLED_Suite") and a DISABLED_ test.
bool Disabled(const std::string& suite, const std::string& test) {
    return suite.starts_with("DISABLED_") || suite.find("/DISABLED_") != std::string::npos ||
           test.starts_with("DISABLED_");
}

// A linear search that returns the first match in registration order. Write relies on that order
// to tell a later duplicate from the line that came first.
Line* Find(const std::string& file, const std::string& suite, const std::string& test) {
    for (Line& line : Lines()) {
        if (line.file == file && line.suite == suite && line.test == test)
            return &line;
    }
    return nullptr;
}

// Joins the names of the set bits in bit order, comma separated. For example 0b01010 (process and
// slow) gives "process,slow". Bits beyond the table's five are not looked at.
std::string LabelList(unsigned labels) {
    std::string text;
    for (unsigned i = 0; i < std::size(kLabelNames); ++i) {
        if ((labels & (1u << i)) == 0)
            continue;
        if (!text.empty())
            text += ',';
        text += kLabelNames[i];
    }
    return text;
}

std::string Where(const Line& line) {
    return line.file + ":" + std::to_string(line.line);
}

// Every test with its line's labels; false when a test has no line, or two lines say the same.
bool Write(std::ostream& out, std::ostream& errors) {
    // Stays true until any check below fails. The listing is still written in full for the tests
    // that pass.
    bool ok = true;
    // A line is a duplicate when Find, which returns the first match, hands back an earlier line
    // with the same file, suite and test.
    for (const Line& line : Lines()) {
        if (Find(line.file, line.suite, line.test) != &line) {
            errors << Where(line) << ": " << line.suite << (line.test.empty() ? "" : ".")
                   << line.test << " has labels on an earlier line already\n";
            ok = false;
        }
    }
    const ::testing::UnitTest& program = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < program.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *program.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& info = *suite.GetTestInfo(t);
            const std::string file = info.file();
            // A test's own line wins. Only when there is none does the suite's line, stored with
            // an empty test, apply.
            Line* line = Find(file, SuiteOf(info), TestOf(info));
            if (line == nullptr)
                line = Find(file, SuiteOf(info), "");
            // The full registered names, instantiation prefix and parameter suffix included, e.g.
            // "Layouts/ProfileTest.HiveKeepsItsContentsAcrossLogons/Xp".
            const std::string name = std::string(suite.name()) + "." + info.name();
            // A disabled test is never registered, so it needs no labels.
            if (Disabled(suite.name(), info.name())) {
                // The line still counts as used, so a file whose only tests under a line are
                // disabled is not reported for an unused line.
                if (line != nullptr)
                    line->used = true;
                continue;
            }
            // A test that no line covers fails the listing but does not stop it, so one run
            // reports every such test.
            if (line == nullptr) {
                errors << file << ":" << info.line() << ": " << name
                       << " has no labels: PAVREL_SUITE_LABELS(" << SuiteOf(info)
                       << ", ...) in its file says what its suite needs (test_labels.h)\n";
                ok = false;
                continue;
            }
            line->used = true;
            // Four tab-separated fields: the name, the file, the label list and the time-out,
            // where 0 stands for the build's default.
            out << name << '\t' << file << '\t' << LabelList(line->labels.labels) << '\t'
                << line->labels.timeoutSeconds << '\n';
        }
    }
    // Every line must have matched at least one test of its own file. A misspelt suite or test
    // name is caught here.
    for (const Line& line : Lines()) {
        if (!line.used) {
            errors << Where(line) << ": no test of this file is " << line.suite
                   << (line.test.empty() ? "" : ".") << line.test << '\n';
            ok = false;
        }
    }
    return ok;
}

}  // namespace

// Looks at every argument after the program name. The first one carrying the flag decides, and any
// later one is ignored.
std::optional<int> ListTestLabelsIfAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!argument.starts_with(kListFlag))
            continue;
        const std::string path(argument.substr(kListFlag.size()));
        // Truncated, so a listing left from an earlier build never mixes with this one.
        std::ofstream out(path, std::ios::trunc);
        if (!out) {
            std::cerr << "cannot write " << path << ": " << std::strerror(errno) << '\n';
            return 1;
        }
        // Write's reasons go to the error output. The exit code reports them even though the file
        // may be complete for the tests that passed.
        const bool ok = Write(out, std::cerr);
        // Closing before the check makes a failed flush of the buffered listing show up as a
        // stream error.
        out.close();
        if (!out) {
            std::cerr << "cannot write " << path << '\n';
            return 1;
        }
        return ok ? 0 : 1;
    }
    // No flag: main goes on to run the tests.
    return std::nullopt;
}

namespace detail {

TestLabelLine::TestLabelLine(const char* file, int line, const char* suite, const char* test,
                             TestLabels labels) {
    // A null test becomes the empty string, which is how Find and Write tell a suite's line from a
    // test's. `used` starts out false.
    Lines().push_back({file, line, suite, test == nullptr ? "" : test, labels});
}

}  // namespace detail
}  // namespace platform::testing
