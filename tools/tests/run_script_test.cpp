// scripts/run as a user meets it: interrupted at any moment, started twice, and its build folder
// shared with scripts/test.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "test_labels.h"

// A run builds, prepares a machine and starts the whole system, under Xvfb with a tray host where
// it has no display.
PAVREL_SUITE_LABELS(RunScriptTest, process, x11, slow, timeout(600));
// Configuring and building only: it needs no X server.
PAVREL_TEST_LABELS(RunScriptTest, TheSharedConfigureOfTheBuildFolderRebuildsNothing, process, slow,
                   timeout(600));

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::ChildProcess;

// Waits (bounded) until the condition holds; whether it did.
bool Eventually(const std::function<bool()>& condition, std::chrono::seconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// The exit code of a waitpid status, -1 when the process did not exit by itself.
int ExitCode(int status) {
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        if (::access((fs::path(rest.substr(0, colon)) / program).c_str(), X_OK) == 0)
            return true;
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return false;
}

// The processes whose environment names the machine: everything a run on it started.
std::set<pid_t> ProcessesOf(const fs::path& machine) {
    const std::string entry = "PAVREL_MACHINE=" + machine.string();
    std::set<pid_t> found;
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(process.path() / "environ", std::ios::binary);
        const std::string environ((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
        for (std::size_t at = 0; at < environ.size();) {
            const std::size_t end = environ.find('\0', at);
            if (environ.compare(at, end - at, entry) == 0)
                found.insert(static_cast<pid_t>(std::stoi(name)));
            at = end == std::string::npos ? environ.size() : end + 1;
        }
    }
    return found;
}

class RunScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_scratch = fs::temp_directory_path() / ("run-script-test-" + std::to_string(::getpid()));
        fs::remove_all(m_scratch);
        fs::create_directories(m_scratch);
    }
    void TearDown() override { fs::remove_all(m_scratch); }

    // Skips (fails in CI) without the X server and tray that a run without a display starts.
    bool HaveDesktopPrograms() {
        for (const char* program : {"Xvfb", "trayer", "xdotool", "xwininfo"}) {
            if (!OnPath(program)) {
                m_missing = program;
                return false;
            }
        }
        return true;
    }

    // scripts/run on the built programs, without a display, in a process group of its own as a
    // terminal starts it (Ctrl-C goes to the whole group).
    std::unique_ptr<ChildProcess> StartRun(const fs::path& machine) {
        const auto dropped = [](const std::string& entry) {
            for (const char* name : {"DISPLAY=", "PAVREL_MACHINE=", "PAVREL_OS=", "PAVRA_EDITION=",
                                     "PAVREL_BUILD=", "WAYLAND_DISPLAY="}) {
                if (entry.starts_with(name))
                    return true;
            }
            return false;
        };
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!dropped(*entry))
                env.push_back(*entry);
        }
        env.push_back("PAVREL_MACHINE=" + machine.string());
        env.push_back(std::string("PAVREL_BUILD=") + PAVREL_BUILD_FOLDER);
        ChildProcess::Options options;
        options.env = env;
        options.ownProcessGroup = true;
        return std::make_unique<ChildProcess>(PAVREL_RUN_SCRIPT,
                                              std::vector<std::string>{"--no-build"}, options);
    }

    static bool Said(ChildProcess& run, const std::string& text) {
        return (run.Output() + run.ErrorOutput()).find(text) != std::string::npos;
    }

    fs::path m_scratch;
    std::string m_missing;
};

#define REQUIRE_DESKTOP_PROGRAMS()                                                 \
    do {                                                                           \
        if (!HaveDesktopPrograms()) {                                              \
            if (std::getenv("CI") != nullptr || std::getenv("PAVREL_REQUIRE_X11")) \
                FAIL() << m_missing << " is not installed";                        \
            GTEST_SKIP() << m_missing << " is not installed";                      \
        }                                                                          \
    } while (false)

struct Moment {
    const char* what;
    const char* after;  // the output that comes first; empty: right after the start
    int spreadMs;       // then up to this long at random
};

TEST_F(RunScriptTest, CtrlCAtAnyMomentStopsEverythingAndLeavesAMachineThatRuns) {
    REQUIRE_DESKTOP_PROGRAMS();
    const Moment moments[] = {
        {"at the start", "", 300},
        {"while preparing the machine", "run: preparing a new machine", 1500},
        {"while the X server starts", "run: no display", 300},
        {"while the tray starts", "mirel-host: serving", 1000},
        {"while it runs", "run: press Ctrl-C to stop", 300},
    };
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    int index = 0;
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.what);
        const fs::path machine = m_scratch / ("machine" + std::to_string(index++));
        auto run = StartRun(machine);
        ASSERT_TRUE(run->Started());
        if (*moment.after != '\0') {
            ASSERT_TRUE(Eventually([&] { return Said(*run, moment.after); }, 90s))
                << run->Output() << run->ErrorOutput();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(
            std::uniform_int_distribution<int>(0, moment.spreadMs)(random)));
        run->Signal(SIGINT);
        const int status = run->Wait(60s);
        const std::string said = run->Output() + run->ErrorOutput();
        // Only before its handlers are set does the shell die of the signal itself.
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGINT) << said;
        } else {
            EXPECT_EQ(ExitCode(status), 130) << said;
            EXPECT_NE(said.find("run: stopped by Ctrl-C\n"), std::string::npos) << said;
        }
        EXPECT_EQ(said.find("Did the X11 server die"), std::string::npos) << said;
        EXPECT_EQ(said.find("XDG_RUNTIME_DIR"), std::string::npos) << said;
        EXPECT_TRUE(Eventually([&] { return ProcessesOf(machine).empty(); }, 10s))
            << ProcessesOf(machine).size() << " processes left";

        // Whatever the moment, the next run on the machine comes up.
        auto again = StartRun(machine);
        EXPECT_TRUE(Eventually([&] { return Said(*again, "run: press Ctrl-C to stop"); }, 90s))
            << again->Output() << again->ErrorOutput();
        again->Signal(SIGINT);
        EXPECT_EQ(ExitCode(again->Wait(60s)), 130) << again->ErrorOutput();
        EXPECT_TRUE(Eventually([&] { return ProcessesOf(machine).empty(); }, 10s));
    }
}

TEST_F(RunScriptTest, ASecondRunOnTheMachineIsRefusedAtOnceAndStartsNothing) {
    REQUIRE_DESKTOP_PROGRAMS();
    const fs::path machine = m_scratch / "machine";
    auto first = StartRun(machine);
    ASSERT_TRUE(Eventually([&] { return Said(*first, "run: press Ctrl-C to stop"); }, 90s))
        << first->Output() << first->ErrorOutput();
    const std::set<pid_t> running = ProcessesOf(machine);

    auto second = StartRun(machine);
    EXPECT_EQ(ExitCode(second->Wait(30s)), 3);
    EXPECT_EQ(second->Output(), "");
    EXPECT_NE(second->ErrorOutput().find("run: another scripts/run (pid " +
                                         std::to_string(first->Pid()) + ") serves"),
              std::string::npos)
        << second->ErrorOutput();
    EXPECT_EQ(ProcessesOf(machine), running);

    first->Signal(SIGINT);
    EXPECT_EQ(ExitCode(first->Wait(60s)), 130);
    EXPECT_TRUE(Eventually([&] { return ProcessesOf(machine).empty(); }, 10s));
}

// The program of a process, by the name its command line starts with.
std::string ProgramOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string first;
    std::getline(file, first, '\0');
    return fs::path(first).filename();
}

struct EndCase {
    const char* program;  // which ends
    int signal;           // how
    int exitCode;         // the run's
    const char* said;     // its last words
};

TEST_F(RunScriptTest, TheEndOfAnyProgramEndsTheRunWithItsReason) {
    REQUIRE_DESKTOP_PROGRAMS();
    const EndCase cases[] = {
        // The tray takes SIGTERM as the end of its session and exits as from its Exit.
        {"Pavra", SIGTERM, 0,
         "run: stopped: Pavra exited (its Exit was chosen, or its session ended)\n"},
        {"mirel-host", SIGKILL, 1,
         "run: stopped: the service host mirel-host ended unexpectedly (exit status 137)\n"},
        {"pavlib-schemesvc", SIGKILL, 1,
         "run: stopped: the scheme service pavlib-schemesvc ended unexpectedly (exit status "
         "137)\n"},
    };
    int index = 0;
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.program);
        const fs::path machine = m_scratch / ("machine" + std::to_string(index++));
        auto run = StartRun(machine);
        ASSERT_TRUE(Eventually([&] { return Said(*run, "run: press Ctrl-C to stop"); }, 90s))
            << run->Output() << run->ErrorOutput();
        pid_t victim = -1;
        for (pid_t pid : ProcessesOf(machine)) {
            if (ProgramOf(pid) == c.program)
                victim = pid;
        }
        ASSERT_GT(victim, 0);
        ASSERT_EQ(::kill(victim, c.signal), 0);
        EXPECT_EQ(ExitCode(run->Wait(60s)), c.exitCode);
        EXPECT_NE(run->ErrorOutput().find(c.said), std::string::npos) << run->ErrorOutput();
        EXPECT_TRUE(Eventually([&] { return ProcessesOf(machine).empty(); }, 10s));
    }
}

// Both commands configure the plain build folder with the one function of scripts/lib: a
// configure by either after a build by the other leaves nothing to build.
TEST_F(RunScriptTest, TheSharedConfigureOfTheBuildFolderRebuildsNothing) {
    const fs::path build = m_scratch / "build";
    const std::string configure = std::string("top='") + PAVREL_SOURCE_FOLDER +
                                  "'; source \"$top/scripts/lib/build.sh\"; configure_plain '" +
                                  build.string() + "'";
    auto shell = [&](const std::string& command) {
        ChildProcess child("bash", {"-c", command});
        const int status = child.Wait(300s);
        EXPECT_EQ(status, 0) << command << "\n" << child.Output() << child.ErrorOutput();
        return child.Output();
    };
    shell(configure + " && cmake --build '" + build.string() + "' --target mirel_catalog");
    const std::string again =
        shell(configure + " && cmake --build '" + build.string() + "' --target mirel_catalog");
    EXPECT_NE(again.find("ninja: no work to do."), std::string::npos) << again;
}

}  // namespace
