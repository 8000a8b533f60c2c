// The machine tool, run as a child process the way people and scripts run it.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "linux_users.h"
#include "test_labels.h"

// Gives the suite its labels through the shared test_labels.h macro.
PAVREL_SUITE_LABELS(MachineToolTest, process);

// Declared here so RunTool can walk the test process's own environment and copy it into the
// child's.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Outcome of one run of the tool: out and err hold everything the child wrote to standard output
// and standard error.
struct Result {
    int status = -1;  // exit status, or -1 when the tool did not exit by itself
    std::string out;
    std::string err;
};

// Runs the tool with a bounded wait: a tool that hangs is killed and reported.
Result RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    // Engaging env with a list and filling it from environ, minus PAVREL_MACHINE, keeps a value
    // set in the shell running the tests from pointing the tool at some other machine.
    // FindsTheMachineThroughTheEnvironment relies on its absence to get status 2.
    platform::testing::ChildProcess::Options options;
    options.env.emplace();
    for (char** e = environ; *e; ++e) {
        if (!std::string_view(*e).starts_with("PAVREL_MACHINE="))
            options.env->push_back(*e);
    }
    // Caller-supplied entries go after the copied ones, which is how a test hands the child its
    // own PAVREL_MACHINE.
    options.env->insert(options.env->end(), env.begin(), env.end());
    platform::testing::ChildProcess tool(PAVREL_MACHINE_TOOL, args, options);
    Result result;
    // When the child never started, status stays -1 and err names the reason, so every assertion
    // that prints err shows why.
    if (!tool.Started()) {
        result.err = "cannot start the tool";
        return result;
    }
    // A status of -1 from Wait, or a child ended by a signal (WIFEXITED false), leaves
    // result.status at -1. No expectation of 0, 1 or 2 can then pass.
    const int status = tool.Wait(std::chrono::seconds(30));
    if (status != -1 && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    // Output is collected even after a timeout, so a failure report shows what the tool printed
    // before it was stopped.
    result.out = tool.Output();
    result.err = tool.ErrorOutput();
    return result;
}

// Each test gets a fresh folder under the system temporary directory. m_machine is only a path
// inside it, and nothing here creates the machine: every test that needs one runs init first.
class MachineToolTest : public ::testing::Test {
  protected:
    MachineToolTest() {
        // mkdtemp replaces the trailing XXXXXX in place, so the writable buffer of pattern ends up
        // holding the created folder's name. EXPECT rather than ASSERT is used because fatal
        // assertions cannot be used in a constructor.
        std::string pattern = (fs::temp_directory_path() / "pavrel-tool-XXXXXX").string();
        EXPECT_TRUE(::mkdtemp(pattern.data()));
        m_root = pattern;
        m_machine = m_root / "machine";
    }
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    ~MachineToolTest() override {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    // Taking args by value lets the --machine prefix be inserted. Every fixture run therefore
    // targets this test's machine, whatever the environment holds.
    Result Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--machine", m_machine.string()});
        return RunTool(args);
    }

    // Everything a command could change: the database's contents and the files on the drive.
    std::string Snapshot() {
        // Exit statuses are ignored here; only printed text counts. Two snapshots compare equal
        // only when show, both registry listings and the set of file paths are identical.
        std::ostringstream out;
        out << Run({"show"}).out;
        for (const char* key : {"HKLM\\SOFTWARE", "HKU"})
            out << Run({"reg", "list", key}).out;
        std::error_code ec;
        // With the error_code overload, a missing drive folder yields an empty listing instead of
        // an exception. Only paths are recorded, not file contents.
        for (const auto& entry : fs::recursive_directory_iterator(m_machine / "drive", ec)) {
            out << entry.path().string() << "\n";
        }
        return out.str();
    }

    fs::path m_root;
    fs::path m_machine;
};

// The name is given in lower case and expected back as SCHOOL. The vista choice is expected to
// appear with its full build and service pack string.
TEST_F(MachineToolTest, SetsUpAMachineWithAUserWhoLogsOn) {
    Result init = Run({"init", "--os", "vista", "--codepage", "936", "--name", "school"});
    ASSERT_EQ(init.status, 0) << init.err;
    Result add = Run({"useradd", "anna", "--admin", "--uid", "4242"});
    ASSERT_EQ(add.status, 0) << add.err;
    ASSERT_EQ(Run({"useradd", "ben"}).status, 0);
    Result logon = Run({"logon", "anna"});
    ASSERT_EQ(logon.status, 0) << logon.err;

    Result show = Run({"show"});
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("SCHOOL"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("vista (6.0.6002 Service Pack 2)"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("936"), std::string::npos) << show.out;
    std::istringstream lines(show.out);
    std::string line;
    std::string annaLine;
    std::string benLine;
    // The spaces around each name keep, say, a path containing "anna" from being taken for the
    // account's line. Each user is expected on a line of their own.
    while (std::getline(lines, line)) {
        if (line.find(" anna ") != std::string::npos)
            annaLine = line;
        if (line.find(" ben ") != std::string::npos)
            benLine = line;
    }
    EXPECT_NE(annaLine.find("admin"), std::string::npos) << annaLine;
    EXPECT_NE(annaLine.find("4242"), std::string::npos) << annaLine;
    EXPECT_NE(annaLine.find("logged on"), std::string::npos) << annaLine;
    EXPECT_NE(benLine.find("logged off"), std::string::npos) << benLine;
    // The SID is cut from the first S-1-5-21- to the end of anna's line, so it must be the last
    // thing on that line. While she is logged on, show lists her hive's _Classes companion on its
    // own indented line.
    std::string sid = annaLine.substr(annaLine.find("S-1-5-21-"));
    EXPECT_NE(show.out.find("  " + sid + "_Classes\n"), std::string::npos) << show.out;

    // The per-user Shell Folders key in her hive must already hold a Local AppData path under her
    // profile.
    Result local = Run(
        {"reg", "get",
         "HKU\\" + sid + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
         "Local AppData"});
    ASSERT_EQ(local.status, 0) << local.err;
    EXPECT_EQ(local.out, "C:\\Users\\anna\\AppData\\Local\n");

    ASSERT_EQ(Run({"logoff", "anna"}).status, 0);
    // Logging off removes the _Classes entry from show.
    EXPECT_EQ(Run({"show"}).out.find(sid + "_Classes"), std::string::npos);
}

// Values round-trip through set and get. DWORDs accept hex input and print in decimal: 0x10 reads
// back as 16.
TEST_F(MachineToolTest, SetsAndGetsRegistryValues) {
    ASSERT_EQ(Run({"init"}).status, 0);
    const std::string key = "HKLM\\Software\\Tavrin\\Pavlib";
    ASSERT_EQ(
        Run({"reg", "set", key, "CfgPath", "--sz", "C:\\Program Files\\Tavrin\\Pavlib\\"}).status,
        0);
    ASSERT_EQ(Run({"reg", "set", key, "Level", "--dword", "0x10"}).status, 0);
    // A negative DWORD is stored in 32 bits, so -1 prints as 4294967295.
    ASSERT_EQ(Run({"reg", "set", key, "Minus", "--dword", "-1"}).status, 0);
    EXPECT_EQ(Run({"reg", "get", key, "CfgPath"}).out, "C:\\Program Files\\Tavrin\\Pavlib\\\n");
    // Key and value names match regardless of case, and forward slashes are accepted as
    // separators.
    EXPECT_EQ(Run({"reg", "get", "hklm/SOFTWARE/tavrin/pavlib", "level"}).out, "16\n");
    EXPECT_EQ(Run({"reg", "get", key, "Minus"}).out, "4294967295\n");

    Result list = Run({"reg", "list", "HKLM\\Software\\Tavrin"});
    ASSERT_EQ(list.status, 0);
    // In a listing, a subkey appears indented with a trailing backslash. A value appears as name,
    // type and data separated by two spaces.
    EXPECT_NE(list.out.find("  Pavlib\\\n"), std::string::npos) << list.out;
    list = Run({"reg", "list", key});
    EXPECT_NE(list.out.find("  Level  REG_DWORD  16\n"), std::string::npos) << list.out;

    Result missing = Run({"reg", "get", key, "NoSuchValue"});
    // A well-formed request that cannot be carried out exits 1; bad arguments exit 2, as the other
    // tests show.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
}

TEST_F(MachineToolTest, FindsTheMachineThroughTheEnvironment) {
    ASSERT_EQ(Run({"init", "--os", "7"}).status, 0);
    // Without --machine, the tool finds the folder through PAVREL_MACHINE; choosing "7" at init
    // shows build 6.1.7601.
    Result show = RunTool({"show"}, {"PAVREL_MACHINE=" + m_machine.string()});
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("6.1.7601"), std::string::npos) << show.out;

    // RunTool strips PAVREL_MACHINE, so this run names no machine at all: the tool exits 2 and its
    // message mentions the variable.
    Result none = RunTool({"show"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("PAVREL_MACHINE"), std::string::npos) << none.err;
}

// Every argument list below must be rejected with status 2 and a message prefixed by the tool's
// name, and the snapshot must be unchanged afterwards. Examples include a DWORD of 4294967296, one
// past the 32-bit maximum, and a set with both --dword and --sz.
TEST_F(MachineToolTest, BadArgumentsChangeNothing) {
    ASSERT_EQ(Run({"init"}).status, 0);
    ASSERT_EQ(Run({"useradd", "anna"}).status, 0);
    const std::string before = Snapshot();
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"init", "--os", "win98"},
        {"useradd"},
        {"useradd", "ben", "--uid", "abc"},
        {"useradd", "ben", "--uid"},
        {"useradd", "ben", "--root"},
        {"useradd", "ben", "carl"},
        {"logon"},
        {"logoff", "anna", "now"},
        {"show", "all"},
        {"reg"},
        {"reg", "delete", "HKLM\\Software"},
        {"reg", "set", "HKLM\\Software\\Tavrin", "X"},
        {"reg", "set", "HKLM\\Software\\Tavrin", "X", "--dword", "1", "--sz", "a"},
        {"reg", "set", "HKLM\\Software\\Tavrin", "X", "--dword", "4294967296"},
        {"reg", "set", "HKXX\\Software", "X", "--dword", "1"},
        {"reg", "get", "HKLM\\Software"},
        {"preset"},
        {"preset", "laptop"},
        {"ec", "radio", "on"},
        {"ec", "backlight", "bright"},
        {"preset", "jmicron", "two-wired"},
    };
    for (const auto& args : bad) {
        Result result = Run(args);
        std::string joined;
        // The joined arguments identify which list failed in the report.
        for (const auto& a : args)
            joined += a + " ";
        EXPECT_EQ(result.status, 2) << joined << result.err;
        EXPECT_NE(result.err.find("pavrel-machine: "), std::string::npos) << joined;
    }
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(MachineToolTest, ShowsTheDeviceTreeAndSwitchesItsPreset) {
    ASSERT_EQ(Run({"init"}).status, 0);
    Result show = Run({"show"});
    // A fresh machine reports the notebook preset, with each device's class and state in brackets
    // before its quoted name.
    EXPECT_NE(show.out.find("devices (preset notebook)"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("[Net, started]  \"Realtek RTL8101E"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("[DiskDrive, not present]"), std::string::npos) << show.out;
    Result preset = Run({"preset", "wireless-off"});
    ASSERT_EQ(preset.status, 0) << preset.err;
    // The preset command prints the device tree it produces, so its own output is checked before
    // show confirms the preset name.
    EXPECT_NE(preset.out.find("[Net, problem 29]  \"Atheros"), std::string::npos) << preset.out;
    EXPECT_NE(Run({"show"}).out.find("devices (preset wireless-off)"), std::string::npos);
}

// Each invalid init must exit 2 without leaving machine.db behind. Options are therefore checked
// before anything is written. The long name has seventeen characters.
TEST_F(MachineToolTest, BadInitOptionsCreateNoMachine) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"init", "--codepage", "99999"},
                                               {"init", "--name", "no spaces"},
                                               {"init", "--name", "a-name-of-sixteen"},
                                               {"init", "--os"}}) {
        Result result = Run(args);
        EXPECT_EQ(result.status, 2) << args.back() << result.err;
        EXPECT_FALSE(fs::exists(m_machine / "machine.db")) << args.back();
    }
}

// Every case here is well formed but impossible: init on a folder that already holds a machine, a
// second user named ANNA after anna (names compare regardless of case), logging off a user who is
// not logged on, and logging on an unknown one.
TEST_F(MachineToolTest, ReportsCommandsThatCannotBeCarriedOut) {
    ASSERT_EQ(Run({"init"}).status, 0);
    Result again = Run({"init"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already holds a machine"), std::string::npos) << again.err;
    ASSERT_EQ(Run({"useradd", "anna"}).status, 0);
    Result twice = Run({"useradd", "ANNA"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("exists"), std::string::npos) << twice.err;
    EXPECT_EQ(Run({"logoff", "anna"}).status, 1);
    EXPECT_EQ(Run({"logon", "nobody"}).status, 1);
}

// Steps run in order against one machine, so each expectation depends on the earlier ones. An
// empty printed string always matches, because find("") returns 0; those steps only check for
// status 0.
TEST_F(MachineToolTest, ShowsAndSetsTheGraphicsDriversPolicies) {
    ASSERT_EQ(Run({"init"}).status, 0);
    // One command of the sequence and text its output must contain.
    struct Step {
        std::vector<std::string> args;
        std::string printed;  // a line the command prints
    };
    // clang-format off
    const Step steps[] = {
        {{"graphics"},                                  "graphics zorbe  on\ngraphics luxa   first off, second off\ngraphics glimr  on, level 2\n"},
        {{"graphics", "zorbe", "off"},                  "graphics zorbe  off\n"},
        {{"graphics", "luxa", "on", "off"},             "graphics luxa   first on, second off\n"},
        {{"graphics", "glimr", "on", "--level", "16"},  "graphics glimr  on, level 16\n"},
        {{"graphics", "glimr", "off"},                  "graphics glimr  off, level 16\n"},
        {{"graphics", "error", "get", "luxa", "24"},    ""},
        {{"graphics", "error", "open", "20"},           ""},
        {{"graphics"},                                  "graphics error get luxa -> 24\ngraphics error open -> 20\n"},
        {{"graphics", "error", "get", "luxa", "0"},     ""},
        {{"show"},                                      "graphics error open -> 20\n"},
        {{"graphics", "error", "clear"},                ""},
    };
    // clang-format on
    for (const auto& step : steps) {
        std::string joined;
        for (const auto& a : step.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        Result result = Run(step.args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find(step.printed), std::string::npos) << result.out;
    }
    // After error clear, the listing holds no error lines at all. Earlier, setting luxa's get
    // error to 0 had already removed that one entry, leaving only open -> 20 in show.
    EXPECT_EQ(Run({"graphics"}).out.find("error"), std::string::npos);
    // Reading the classes through HKCR.
    ASSERT_EQ(Run({"reg", "set", "HKCR\\Test.Class\\CLSID", "", "--sz", "{x}"}).status, 0);
    // A value written through HKCR is read back under HKLM\SOFTWARE\Classes, and the empty string
    // names the key's default value.
    EXPECT_EQ(Run({"reg", "get", "HKLM\\SOFTWARE\\Classes\\Test.Class\\CLSID", ""}).out, "{x}\n");
}

// Malformed graphics commands, such as luxa with one switch or a non-numeric level, must exit 2
// and leave the graphics listing exactly as before.
TEST_F(MachineToolTest, BadGraphicsArgumentsChangeNothing) {
    ASSERT_EQ(Run({"init"}).status, 0);
    std::string before = Run({"graphics"}).out;
    // clang-format off
    const std::vector<std::vector<std::string>> bad = {
        {"graphics", "zorbe"},
        {"graphics", "zorbe", "maybe"},
        {"graphics", "luxa", "on"},
        {"graphics", "glimr", "on", "--level", "1048576"},
        {"graphics", "glimr", "on", "--level", "x"},
        {"graphics", "other", "on"},
        {"graphics", "error", "read", "1"},
        {"graphics", "error", "open", "luxa", "1"},
        {"graphics", "error", "get", "mars", "1"},
        {"graphics", "error", "get"},
        {"graphics", "error", "clear", "now"},
    };
    // clang-format on
    for (const auto& args : bad) {
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        Result result = Run(args);
        EXPECT_EQ(result.status, 2) << joined << result.err;
    }
    EXPECT_EQ(Run({"graphics"}).out, before);
}

// The cases run in order on one machine. The shown line is checked even after a failed command,
// which proves a failure kept the earlier state: "HD Audio maybe" exits 2 while HD Audio still
// shows off.
TEST_F(MachineToolTest, ShowsAndSetsTheHardware) {
    ASSERT_EQ(Run({"init"}).status, 0);
    Result show = Run({"show"});
    EXPECT_NE(show.out.find("driver     \\\\.\\pavlibebl installed"), std::string::npos)
        << show.out;
    EXPECT_NE(show.out.find("processor  4 cores, ratios 6 to 12"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("  HD Audio           on    PCI 0:27.0"), std::string::npos)
        << show.out;

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* shown;  // a line of show afterwards, or null
    };
    // clang-format off
    const std::vector<Case> cases = {
        {{"hub", "HD Audio", "off"},          0, "  HD Audio           off   PCI 0:27.0"},
        {{"hub", "Thermal Throttle", "off"},  0, "  Thermal Throttle   off"},
        {{"hub", "HD Audio", "maybe"},        2, "  HD Audio           off"},
        {{"hub", "Sound Blaster", "off"},     1, nullptr},
        {{"cpu", "--ratio", "8"},             0, "  core 3   ratio 8, voltage id 24, duty 8/8"},
        {{"cpu", "--ratio", "40"},            1, "  core 3   ratio 8"},
        {{"cpu", "--ratios", "7"},            2, nullptr},
        {{"cpu", "--cores", "2"},             0, "processor  2 cores"},
        {{"driver", "off"},                   0, "driver     not installed"},
        {{"driver", "gone"},                  2, "driver     not installed"},
        {{"ec", "backlight", "3"},            0, "  backlight  level 3 of 7"},
        {{"ec", "backlight", "8"},            1, "  backlight  level 3 of 7"},
        {{"ec", "3g", "absent"},              0, "  3g         not fitted"},
        {{"ec", "bluetooth", "fitted"},       0, "  bluetooth  off"},
        {{"ec", "wireless", "off"},           0, "  wireless   off"},
        {{"ec", "wireless", "2"},             1, "  wireless   off"},
        {{"ec", "log"},                       0, nullptr},
        {{"preset", "no-modem"},              0, "  wireless   on"},
        {{"preset", "desktop"},               0, "battery 1  absent"},
        // The second battery starts at exactly 60 % and discharges, so a slow run sees 59 %.
        {{"preset", "two-batteries"},         0, "battery 2  present, "},
        {{"preset", "charging"},              0, "battery 1  present, 40%"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The first and last arguments name the case in the trace.
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        Result result = Run(c.args);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        if (c.shown) {
            std::string after = Run({"show"}).out;
            EXPECT_NE(after.find(c.shown), std::string::npos) << after;
        }
    }
}

// The notebook and its accounts are the service's and the administrators': a limited user's run
// of the tool is refused before it changes anything, even where his account's kind would let the
// layer try, and an administrator's run changes the notebook through his access to machine.db.
TEST_F(MachineToolTest, OnlyTheServiceAndAnAdministratorChangeTheNotebook) {
    // Creating Linux accounts and running the tool under their uids need root, which this macro
    // requires.
    PAVREL_REQUIRE_ROOT();
    std::string why;
    auto anna = platform::testing::LinuxUser::Create("a", &why);
    ASSERT_TRUE(anna) << why;
    auto carl = platform::testing::LinuxUser::Create("c", &why);
    ASSERT_TRUE(carl) << why;
    ASSERT_EQ(Run({"init"}).status, 0);
    ASSERT_EQ(Run({"install"}).status, 0);
    // The uids tie the tool's users to the real accounts just created, so a run under anna's uid
    // is a run by the limited user anna.
    ASSERT_EQ(Run({"useradd", "anna", "--uid", std::to_string(anna->Uid())}).status, 0);
    ASSERT_EQ(Run({"useradd", "carl", "--admin", "--uid", std::to_string(carl->Uid())}).status, 0);
    // Other users reach the machine folder through the temporary folder around it.
    ASSERT_EQ(::chmod(m_root.c_str(), 0755), 0);
    // Runs the tool under the given account, with the same --machine prefix as Run, and keeps only
    // the exit code.
    auto runAs = [&](const platform::testing::LinuxUser& user, std::vector<std::string> args) {
        args.insert(args.begin(), {"--machine", m_machine.string()});
        return platform::testing::RunAsUser(user.Uid(), user.Gid(), PAVREL_MACHINE_TOOL, args)
            .exitCode;
    };
    const std::string before = Snapshot();
    // clang-format off
    const std::vector<std::vector<std::string>> refused = {
        {"ac", "off"},
        {"battery", "1", "--percent", "5"},
        {"ec", "backlight", "3"},
        {"driver", "off"},
        {"useradd", "eve", "--admin"},
        {"logon", "anna"},
        {"install"},
        {"reg", "set", "HKLM\\SOFTWARE\\Tavrin\\Pavlib", "CfgPath", "--sz", "/tmp"},
    };
    // clang-format on
    for (const auto& args : refused) {
        SCOPED_TRACE(args.front());
        // Refusal counts as a command that cannot be carried out, so it exits 1, not 2: every list
        // here is otherwise valid.
        EXPECT_EQ(runAs(*anna, args), 1);
    }
    EXPECT_EQ(Snapshot(), before);
    // carl is an administrator, so his change takes effect and root's show sees mains off.
    EXPECT_EQ(runAs(*carl, {"ac", "off"}), 0);
    EXPECT_NE(Run({"show"}).out.find("mains      off"), std::string::npos);
    EXPECT_EQ(runAs(*carl, {"battery", "1", "--percent", "40"}), 0);
    // Root, the machine's owner here, keeps every command.
    EXPECT_EQ(Run({"useradd", "eve"}).status, 0);
    EXPECT_EQ(Run({"install"}).status, 0);
}

TEST_F(MachineToolTest, DisablesAndEnablesAdaptersInTheDeviceManager) {
    ASSERT_EQ(Run({"init"}).status, 0);
    Result show = Run({"show"});
    // Each adapter is listed by role with its state and quoted device name.
    EXPECT_NE(show.out.find("adapter wired: enabled  \"Realtek"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("adapter 3g: enabled  \"HUAWEI"), std::string::npos) << show.out;

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* shown;  // a line of show afterwards, or null
    };
    // A device instance path; the case below shows that the tool accepts it in place of an adapter
    // name.
    const std::string wireless = "PCI\\VEN_168C&DEV_001C&SUBSYS_3067103C&REV_01\\4&33D4C5A&0&00E2";
    // clang-format off
    const std::vector<Case> cases = {
        {{"device", "wireless", "off"},       0, "adapter wireless: disabled in the device manager"},
        {{"device", "WIRED", "off"},          0, "adapter wired: disabled in the device manager"},
        {{"device", "wired", "maybe"},        2, "adapter wired: disabled in the device manager"},
        {{"device", "wired"},                 2, nullptr},
        {{"device", "bluetooth", "off"},      1, "adapter 3g: enabled"},
        {{"device", wireless, "on"},          0, "adapter wireless: enabled"},
        {{"device", "wired", "on"},           0, "adapter wired: enabled"},
        {{"ec", "3g", "off"},                 0, "adapter 3g: off the bus"},
        {{"device", "3g", "off"},             1, "adapter 3g: off the bus"},
        {{"preset", "two-wired"},             0, nullptr},
        {{"device", "wired", "off"},          0, nullptr},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Every case has at least two arguments, so args[1] always exists.
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
        Result result = Run(c.args);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        if (c.shown) {
            std::string after = Run({"show"}).out;
            EXPECT_NE(after.find(c.shown), std::string::npos) << after;
        }
    }
    // Both wired adapters of the preset went off, and nothing else.
    Result listed = Run({"device"});
    EXPECT_EQ(listed.status, 0);
    std::size_t nDisabled = 0;
    // Searching again from at + 1 steps past the start of each match, so no match is counted
    // twice. The two-wired preset's two wired adapters should give exactly 2.
    for (std::size_t at = 0;
         (at = listed.out.find("adapter wired: disabled", at)) != std::string::npos; ++at)
        ++nDisabled;
    EXPECT_EQ(nDisabled, 2u) << listed.out;
    EXPECT_NE(listed.out.find("adapter wireless: enabled"), std::string::npos) << listed.out;
}

}  // namespace
