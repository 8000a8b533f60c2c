// The round trip of the scheme requests from a client through mirel-host and the Wattplug plugin
// to the host's answer, on an XP and on a Vista machine with a fresh installation, a logged on
// user with 1, 10 or 50 schemes of their own (the last one active) and a running scheme service:
// GET_ACTIVE_SCHEME (the engine looks at Windows' active scheme), QUERY_SCHEME_ALL (every value of
// a scheme and the user's profile values), APPLY_SCHEME (the policy copy, Windows' switch and the
// scheme service's apply) to its answer and to the SCHEME_APPLIED event at a watching client, and
// ADD_SCHEME_ALL, also on a class's machine of 50 users with 10 schemes each; GET_POWER_INFO and
// GET_BATTERY_INFO, which the tray application polls. Beside them, the bare round trip through the
// host: a request the plugin answers without touching the machine; and the throughput of
// APPLY_SCHEME from 1, 4 and 16 clients at once, each on its own connection, which take turns on
// the scheme service's boards. Beside each wall time, cpu_us is the processor time that the host
// and the scheme service spent from each request's send to its answer: on a machine shared with
// other work it moves far less than the wall time. Run with repetitions to get medians:
//   build/bench/handlers_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client_call.h"
#include "frame_io.h"
#include "host_process.h"
#include "mirel/plugin.h"
#include "mirel/records.h"
#include "pavlib_install/installer.h"
#include "platform/accounts.h"
#include "platform/codepage.h"
#include "platform/identity.h"
#include "scheme_service_process.h"
#include "temp_machine.h"

namespace {

using namespace mirel;

template <class RECORD>
std::vector<std::byte> BytesOf(const RECORD& record) {
    std::vector<std::byte> bytes(sizeof(RECORD));
    std::memcpy(bytes.data(), &record, sizeof(RECORD));
    return bytes;
}

platform::MachineOptions OptionsFor(platform::WindowsVersion os) {
    platform::MachineOptions options;
    options.os = os;
    return options;
}

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "handlers_bench: %s\n", message.c_str());
    std::abort();
}

// The plugin's event after the scheme service has applied a scheme.
constexpr char kSchemeApplied[] = "SCHEME_APPLIED";

PM_Power_Scheme_Data_ALL BenchScheme(int basedOn, int number) {
    PM_Power_Scheme_Data_ALL record;
    std::memset(&record, 0, sizeof(record));
    std::snprintf(record.name, sizeof(record.name), "Bench %d", number);
    record.id = basedOn;
    const std::int32_t ac[PM_ITEM_COUNT] = {75, 5, 1, 2, 300, 600, 1, 1, 0};
    const std::int32_t dc[PM_ITEM_COUNT] = {50, 3, 2, 0, 120, 300, 0, 0, 1};
    std::memcpy(record.AC, ac, sizeof(ac));
    std::memcpy(record.DC, dc, sizeof(dc));
    record.IfShow = 1;
    return record;
}

// The processor time the host and the scheme service have used so far, in nanoseconds.
class ServerClocks {
  public:
    ServerClocks(pid_t host, pid_t service) {
        for (pid_t pid : {host, service}) {
            clockid_t clock{};
            if (pid > 0 && ::clock_getcpuclockid(pid, &clock) == 0)
                m_clocks.push_back(clock);
        }
    }
    std::int64_t Now() const {
        std::int64_t total = 0;
        for (clockid_t clock : m_clocks) {
            timespec time{};
            if (::clock_gettime(clock, &time) == 0)
                total += static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
        }
        return total;
    }

  private:
    std::vector<clockid_t> m_clocks;
};

void ReportCpu(benchmark::State& state, std::int64_t nanoseconds) {
    if (state.iterations() > 0)
        state.counters["cpu_us"] =
            static_cast<double>(nanoseconds) / 1000.0 / static_cast<double>(state.iterations());
}

// One machine with its scheme service and host, the user's schemes, the last of which is active
// and is queried and applied, and a second connection that watches the events.
struct Stage {
    // users: how many users besides the measured one have `schemes` schemes each on the machine.
    Stage(platform::WindowsVersion os, int schemes, int users = 0) : machine(OptionsFor(os)) {
        std::string why;
        if (!platform::RunAsServiceAccount())
            Fail("cannot act as the service account");
        if (!pavlib_install::Install(pavlib_install::BuiltPrograms(), nullptr, &why))
            Fail(why);
        platform::Account account;
        if (platform::machine_admin::AddAccount(L"anna", platform::AccountKind::Limited,
                                                std::nullopt, &why,
                                                &account) != platform::ERROR_SUCCESS ||
            platform::machine_admin::Logon(L"anna", &why) != platform::ERROR_SUCCESS)
            Fail(why);
        user = platform::WideToAnsi(account.domain + L"\\" + account.name);
        service = std::make_unique<schemesvc::testing::SchemeServiceProcess>();
        if (!service->Started())
            Fail(service->Log());
        host = std::make_unique<testing::HostProcess>(
            std::vector<std::filesystem::path>{WATTPLUG_LIBRARY},
            std::vector<std::string>{"--allow-peer-account"});
        if (!host->Started())
            Fail(host->Log());

        connection = host->Connect();
        if (!connection || AssumeAccount(connection.Get(), user) != CallStatus::Ok)
            Fail("cannot connect");
        basedOn = AskInt("GET_ACTIVE_SCHEME", {});
        for (int i = 0; i < schemes; ++i) {
            scheme = AskInt("ADD_SCHEME_ALL", BytesOf(BenchScheme(basedOn, i)));
            if (scheme < 0)
                Fail("cannot add a scheme");
        }
        for (int u = 0; u < users; ++u)
            AddOtherUser(u, schemes);
        if (AskInt("APPLY_SCHEME", BytesOf(std::int32_t{scheme})) < 0)
            Fail("cannot apply the scheme");
        watcher = host->Connect();
        if (!watcher || AssumeAccount(watcher.Get(), user) != CallStatus::Ok ||
            Subscribe(watcher.Get()) != CallStatus::Ok)
            Fail("cannot watch the events");
    }

    // Another user of the machine with schemes of his own in the shared files.
    void AddOtherUser(int u, int schemes) {
        std::string why;
        std::wstring name = L"pupil" + std::to_wstring(u);
        platform::Account account;
        if (platform::machine_admin::AddAccount(name, platform::AccountKind::Limited, std::nullopt,
                                                &why, &account) != platform::ERROR_SUCCESS ||
            platform::machine_admin::Logon(name, &why) != platform::ERROR_SUCCESS)
            Fail(why);
        UniqueFd other = host->Connect();
        std::string otherUser = platform::WideToAnsi(account.domain + L"\\" + account.name);
        if (!other || AssumeAccount(other.Get(), otherUser) != CallStatus::Ok)
            Fail("cannot connect as another user");
        for (int i = 0; i < schemes; ++i) {
            RequestSpec request;
            request.name = "ADD_SCHEME_ALL";
            auto params = BytesOf(BenchScheme(basedOn, 100 * (u + 1) + i));
            request.params = params;
            request.resultCapacity = 4;
            Reply reply;
            if (Call(other.Get(), request, reply) != CallStatus::Ok ||
                reply.status != MIREL_OPERATION_SUCCESS)
                Fail("another user cannot add a scheme");
        }
    }

    // Waits for the next SCHEME_APPLIED event at the watcher.
    void AwaitApplied() {
        Frame frame;
        for (;;) {
            if (ReadFrame(watcher.Get(), frame, 5000) != ReadStatus::Ok ||
                frame.type != wire::FrameType::Event ||
                frame.payload.size() < sizeof(wire::EventHead))
                Fail("no SCHEME_APPLIED event");
            wire::EventHead head{};
            std::memcpy(&head, frame.payload.data(), sizeof(head));
            if (std::strncmp(head.name, kSchemeApplied, sizeof(head.name)) == 0)
                return;
        }
    }

    // Takes every event that has come or comes within a second. Applies at once may be told by
    // one event: the notification is a signal, not a count.
    void DrainApplied() {
        Frame frame;
        while (ReadFrame(watcher.Get(), frame, 5000, 1000) == ReadStatus::Ok) {
        }
    }

    int AskInt(const char* name, const std::vector<std::byte>& params) {
        RequestSpec request;
        request.name = name;
        request.params = params;
        request.resultCapacity = 4;
        Reply reply;
        if (Call(connection.Get(), request, reply) != CallStatus::Ok ||
            reply.status != MIREL_OPERATION_SUCCESS || reply.result.size() != 4)
            Fail(std::string(name) + " failed");
        std::int32_t value = 0;
        std::memcpy(&value, reply.result.data(), 4);
        return value;
    }

    platform::testing::TempMachine machine;
    std::string user;
    std::unique_ptr<schemesvc::testing::SchemeServiceProcess> service;
    std::unique_ptr<testing::HostProcess> host;
    UniqueFd connection;
    UniqueFd watcher;
    int basedOn = -1;
    int scheme = -1;
};

// One stage at a time: the benchmarks of a stage run one after the other, and a stage goes before
// the next is made (a process has one current machine).
std::unique_ptr<Stage> g_stage;
platform::WindowsVersion g_stageOs = platform::WindowsVersion::Xp;
int g_stageSchemes = 0;
int g_stageUsers = 0;
std::mutex g_stageMutex;

Stage& StageFor(platform::WindowsVersion os, int schemes, int users = 0) {
    // The threads of a concurrent benchmark all ask; the first one makes the stage.
    std::lock_guard lock(g_stageMutex);
    if (!g_stage || g_stageOs != os || g_stageSchemes != schemes || g_stageUsers != users) {
        g_stage.reset();
        g_stage = std::make_unique<Stage>(os, schemes, users);
        g_stageOs = os;
        g_stageSchemes = schemes;
        g_stageUsers = users;
    }
    return *g_stage;
}

enum class Request {
    Bare,
    GetActiveScheme,
    QuerySchemeAll,
    ApplyScheme,
    ApplyToEvent,
    AddScheme,
    PowerInfo,
    BatteryInfo
};

// Each iteration adds a scheme and (untimed) deletes it again, so the count stays as it was.
void AddSchemes(benchmark::State& state, Stage& stage) {
    RequestSpec add;
    add.name = "ADD_SCHEME_ALL";
    add.resultCapacity = 4;
    RequestSpec remove;
    remove.name = "DELETE_SCHEME";
    remove.resultCapacity = 4;
    auto params = BytesOf(BenchScheme(stage.basedOn, 1000));
    add.params = params;
    Reply reply;
    ServerClocks clocks(stage.host->Pid(), stage.service->Pid());
    std::int64_t cpu = 0;
    for (auto _ : state) {
        const std::int64_t before = clocks.Now();
        if (Call(stage.connection.Get(), add, reply) != CallStatus::Ok ||
            reply.status != MIREL_OPERATION_SUCCESS || reply.result.size() != 4) {
            state.SkipWithError("the request failed");
            break;
        }
        cpu += clocks.Now() - before;
        state.PauseTiming();
        std::int32_t id = 0;
        std::memcpy(&id, reply.result.data(), 4);
        auto idBytes = BytesOf(id);
        remove.params = idBytes;
        if (Call(stage.connection.Get(), remove, reply) != CallStatus::Ok ||
            reply.status != MIREL_OPERATION_SUCCESS) {
            state.SkipWithError("the scheme cannot be deleted");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
    ReportCpu(state, cpu);
}

void RoundTrips(benchmark::State& state, platform::WindowsVersion os, int schemes, Request which,
                int users = 0) {
    Stage& stage = StageFor(os, schemes, users);
    if (which == Request::AddScheme)
        return AddSchemes(state, stage);
    std::int32_t scheme = stage.scheme;
    std::vector<std::byte> params;
    RequestSpec request;
    switch (which) {
        case Request::Bare:
            request.name = "POST_DOWN_INTERFACE";
            request.resultCapacity = 4;
            break;
        case Request::GetActiveScheme:
            request.name = "GET_ACTIVE_SCHEME";
            request.resultCapacity = 4;
            break;
        case Request::PowerInfo:
            request.name = "GET_POWER_INFO";
            request.resultCapacity = sizeof(PM_Power_Info_Data);
            break;
        case Request::BatteryInfo:
            request.name = "GET_BATTERY_INFO";
            params = BytesOf(std::int32_t{0});
            request.resultCapacity = sizeof(PM_Battery_Info_Data);
            break;
        case Request::QuerySchemeAll:
            request.name = "QUERY_SCHEME_ALL";
            params = BytesOf(scheme);
            request.resultCapacity = sizeof(PM_Power_Scheme_Data_ALL);
            break;
        case Request::ApplyScheme:
        case Request::ApplyToEvent:
        case Request::AddScheme:
            request.name = "APPLY_SCHEME";
            params = BytesOf(scheme);
            request.resultCapacity = 4;
            break;
    }
    request.params = params;
    Reply reply;
    ServerClocks clocks(stage.host->Pid(), stage.service->Pid());
    std::int64_t cpu = 0;
    for (auto _ : state) {
        const std::int64_t before = clocks.Now();
        // The bare request's answer is whatever the plugin says without the machine.
        if (Call(stage.connection.Get(), request, reply) != CallStatus::Ok ||
            (which != Request::Bare && reply.status != MIREL_OPERATION_SUCCESS)) {
            state.SkipWithError("the request failed");
            break;
        }
        cpu += clocks.Now() - before;
        // Every apply signals the event; the watcher takes each one, also when only the answer is
        // timed, so that none is left for the next benchmark.
        if (which == Request::ApplyScheme) {
            state.PauseTiming();
            stage.AwaitApplied();
            state.ResumeTiming();
        } else if (which == Request::ApplyToEvent) {
            stage.AwaitApplied();
        }
        benchmark::DoNotOptimize(reply.result.data());
    }
    state.SetItemsProcessed(state.iterations());
    ReportCpu(state, cpu);
}

// APPLY_SCHEME from state.threads() clients at once; the items are the applies of all of them.
// The applies' events are taken at the watcher afterwards, so that none is left for the next
// benchmark of the stage.

void ConcurrentApplies(benchmark::State& state, platform::WindowsVersion os, int schemes) {
    Stage& stage = StageFor(os, schemes);
    UniqueFd connection = stage.host->Connect();
    if (!connection || AssumeAccount(connection.Get(), stage.user) != CallStatus::Ok) {
        state.SkipWithError("cannot connect");
        return;
    }
    // The request refers to its parameters, which must outlive it.
    const std::vector<std::byte> params = BytesOf(static_cast<std::int32_t>(stage.scheme));
    RequestSpec request;
    request.name = "APPLY_SCHEME";
    request.params = params;
    request.resultCapacity = 4;
    Reply reply;
    for (auto _ : state) {
        if (Call(connection.Get(), request, reply) != CallStatus::Ok ||
            reply.status != MIREL_OPERATION_SUCCESS || reply.result.size() != 4) {
            state.SkipWithError("an apply failed");
            break;
        }
        // The answer is the scheme active before, or -1 when the apply failed.
        std::int32_t previous = -1;
        std::memcpy(&previous, reply.result.data(), 4);
        if (previous < 0) {
            state.SkipWithError("an apply was refused");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // The loop's end waits for every thread, so every apply has been answered here.
    if (state.thread_index() == 0)
        stage.DrainApplied();
}

void RegisterConcurrent(platform::WindowsVersion os, int schemes) {
    std::string name = std::string("BM_ConcurrentApplyScheme/") +
                       (os == platform::WindowsVersion::Xp ? "Xp" : "Vista") +
                       "/schemes:" + std::to_string(schemes);
    benchmark::RegisterBenchmark(
        name.c_str(),
        [os, schemes](benchmark::State& state) { ConcurrentApplies(state, os, schemes); })
        ->Threads(1)
        ->Threads(4)
        ->Threads(16)
        ->UseRealTime();
}

void Register(platform::WindowsVersion os, int schemes, const char* request, Request which) {
    std::string name = std::string("BM_") + request + "/" +
                       (os == platform::WindowsVersion::Xp ? "Xp" : "Vista") +
                       "/schemes:" + std::to_string(schemes);
    benchmark::RegisterBenchmark(name.c_str(), [os, schemes, which](benchmark::State& state) {
        RoundTrips(state, os, schemes, which);
    })->UseRealTime();
}

// The machine of a class: 49 other users with 10 schemes each, and the measured user with 10.
void RegisterManyUsers(platform::WindowsVersion os, const char* request, Request which) {
    std::string name = std::string("BM_") + request + "/" +
                       (os == platform::WindowsVersion::Xp ? "Xp" : "Vista") +
                       "/users:50/schemes:10";
    benchmark::RegisterBenchmark(name.c_str(), [os, which](benchmark::State& state) {
        RoundTrips(state, os, 10, which, 49);
    })->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (auto os : {platform::WindowsVersion::Xp, platform::WindowsVersion::Vista}) {
        for (int schemes : {1, 10, 50}) {
            Register(os, schemes, "BareRoundTrip", Request::Bare);
            Register(os, schemes, "GetActiveScheme", Request::GetActiveScheme);
            Register(os, schemes, "QuerySchemeAll", Request::QuerySchemeAll);
            Register(os, schemes, "ApplyScheme", Request::ApplyScheme);
            Register(os, schemes, "ApplySchemeToEvent", Request::ApplyToEvent);
            Register(os, schemes, "AddScheme", Request::AddScheme);
            // The tray application's poll: the power state, and a battery's record for its
            // dialog. The schemes play no part in them.
            if (schemes == 1) {
                Register(os, schemes, "GetPowerInfo", Request::PowerInfo);
                Register(os, schemes, "GetBatteryInfo", Request::BatteryInfo);
            }
        }
        RegisterConcurrent(os, 1);
        RegisterManyUsers(os, "BareRoundTrip", Request::Bare);
        RegisterManyUsers(os, "GetActiveScheme", Request::GetActiveScheme);
        RegisterManyUsers(os, "QuerySchemeAll", Request::QuerySchemeAll);
        RegisterManyUsers(os, "ApplyScheme", Request::ApplyScheme);
        RegisterManyUsers(os, "AddScheme", Request::AddScheme);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_stage.reset();
    return 0;
}
