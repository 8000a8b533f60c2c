// The tray application beside a trivial Qt Widgets program, both on Qt's offscreen platform: the
// time from the start of the process to its icon in the notification area (the trivial program:
// to its running event loop), the resident memory then, and the processor time used and the
// wake-ups of its threads while idle for a minute. Pavra runs on a machine with a fresh
// installation and no 3G modem, a logged-on user on mains power, a service host with Wattplug and
// the scheme service. Its first start after the installation (which makes the built-in schemes
// and sets the user's flags) is measured apart from its later starts: each first start has a
// machine of its own. Run by hand:
//   build/bench/tray_bench --benchmark_repetitions=3

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "host_process.h"
#include "pavlib_install/installer.h"
#include "platform/accounts.h"
#include "platform/identity.h"
#include "platform/notebook_presets.h"
#include "scheme_service_process.h"
#include "temp_machine.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "tray_bench: %s\n", message.c_str());
    std::abort();
}

// One machine for the whole run, with the services running.
struct System {
    System() {
        if (!platform::RunAsServiceAccount())
            Fail("cannot act as the service");
        std::string why;
        if (!pavlib_install::Install(pavlib_install::BuiltPrograms(), nullptr, &why))
            Fail(why);
        platform::Account account;
        if (platform::machine_admin::AddAccount(L"anna", platform::AccountKind::Administrator,
                                                static_cast<unsigned>(::getuid()), &why,
                                                &account) != platform::ERROR_SUCCESS ||
            platform::machine_admin::Logon(L"anna", &why) != platform::ERROR_SUCCESS)
            Fail(why);
        std::filesystem::create_directories(machine.Drive("temp1234567890"));
        // Without the modem no scheme switches a device off on mains power, so no device
        // dialog holds up the start.
        if (!platform::notebook::SwitchNotebookPreset(L"no-modem", &why))
            Fail(why);
        host = std::make_unique<mirel::testing::HostProcess>(
            std::vector<std::filesystem::path>{WATTPLUG_LIBRARY});
        service = std::make_unique<schemesvc::testing::SchemeServiceProcess>();
        if (!host->Started() || !service->Started())
            Fail("the services did not start");
    }
    std::filesystem::path Log() const { return machine.Drive("temp1234567890/pavra.log"); }

    platform::testing::TempMachine machine;
    // Whether the tray has started on this machine, so that its first run is behind it.
    bool started = false;
    std::unique_ptr<mirel::testing::HostProcess> host;
    std::unique_ptr<schemesvc::testing::SchemeServiceProcess> service;
};

// Made by the first benchmark that needs it and ended by main, so that its host and scheme
// service stop with the run.
std::unique_ptr<System> g_system;

System& TheSystem() {
    if (!g_system)
        g_system = std::make_unique<System>();
    return *g_system;
}

bool FileHas(const std::filesystem::path& file, const std::string& text) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str().find(text) != std::string::npos;
}

// User and system time of the process, in clock ticks.
long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15)
            ticks += std::stol(field);
    }
    return ticks;
}

// How often the process's threads gave up the processor of their own accord: each wait that
// ended is one wake-up.
long VoluntarySwitches(pid_t pid) {
    long switches = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                switches += std::stol(line.substr(24));
        }
    }
    return switches;
}

enum class Program { Pavra, Trivial };

// Starts the program and waits until it is ready: its icon shown, or its loop running.
std::unique_ptr<platform::testing::ChildProcess> StartReady(Program program, double* seconds) {
    System& system = TheSystem();
    const std::filesystem::path ready = system.machine.Folder() / "trivial-ready";
    std::filesystem::remove(system.Log());
    std::filesystem::remove(ready);
    platform::testing::ChildProcess::Options options;
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry)
        env.emplace_back(*entry);
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    options.env = env;
    const auto start = Clock::now();
    auto child = program == Program::Pavra
                     ? std::make_unique<platform::testing::ChildProcess>(
                           PAVRA_PROGRAM, std::vector<std::string>{}, options)
                     : std::make_unique<platform::testing::ChildProcess>(
                           TRIVIAL_PROGRAM, std::vector<std::string>{ready.string()}, options);
    for (;;) {
        const bool done = program == Program::Pavra ? FileHas(system.Log(), "g_pDummyDlg hwnd")
                                                    : std::filesystem::exists(ready);
        if (done)
            break;
        if (Clock::now() - start > 60s)
            Fail("the program did not get ready");
        std::this_thread::sleep_for(1ms);
    }
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (program == Program::Pavra)
        system.started = true;
    return child;
}

// The first start after an installation: every iteration gets a new machine, whose services are
// up before the clock starts.
void BM_FirstStart(benchmark::State& state) {
    long kib = 0;
    for (auto _ : state) {
        g_system.reset();
        TheSystem();
        double seconds = 0;
        auto child = StartReady(Program::Pavra, &seconds);
        state.SetIterationTime(seconds);
        kib = platform::testing::ResidentKiB(child->Pid());
        child->Stop();
    }
    state.counters["resident_MiB"] = static_cast<double>(kib) / 1024.0;
}

// A later start: the tray has run on the machine before (an untimed start first, where it has
// not).
void BM_StartToReady(benchmark::State& state, Program program) {
    if (program == Program::Pavra && !TheSystem().started) {
        double seconds = 0;
        StartReady(Program::Pavra, &seconds)->Stop();
    }
    long kib = 0;
    for (auto _ : state) {
        double seconds = 0;
        auto child = StartReady(program, &seconds);
        state.SetIterationTime(seconds);
        kib = platform::testing::ResidentKiB(child->Pid());
        child->Stop();
    }
    state.counters["resident_MiB"] = static_cast<double>(kib) / 1024.0;
}

void BM_IdleMinute(benchmark::State& state, Program program) {
    double percent = 0;
    double wakeups = 0;
    for (auto _ : state) {
        double seconds = 0;
        auto child = StartReady(program, &seconds);
        std::this_thread::sleep_for(2s);
        const long before = CpuTicks(child->Pid());
        const long switchesBefore = VoluntarySwitches(child->Pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(60s);
        const long used = CpuTicks(child->Pid()) - before;
        wakeups = static_cast<double>(VoluntarySwitches(child->Pid()) - switchesBefore);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        percent =
            100.0 * static_cast<double>(used) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / wall;
        child->Stop();
    }
    state.counters["cpu_percent"] = percent;
    state.counters["wakeups_per_minute"] = wakeups;
}

BENCHMARK(BM_FirstStart)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_StartToReady, Pavra, Program::Pavra)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_StartToReady, TrivialQt, Program::Trivial)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_IdleMinute, Pavra, Program::Pavra)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleMinute, TrivialQt, Program::Trivial)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_system.reset();
    return 0;
}
