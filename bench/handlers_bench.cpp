// The round trip of three scheme requests from a client through mirel-host and the Wattplug
// plugin to the host's answer, on an XP and on a Vista machine with a fresh installation, a logged
// on user and a running scheme service: GET_ACTIVE_SCHEME (the engine looks at Windows' active
// scheme), QUERY_SCHEME_ALL (every value of a scheme and the user's profile values) and
// APPLY_SCHEME (the policy copy, Windows' switch and the scheme service's apply). Run with
// repetitions to get medians:
//   build/bench/handlers_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client_call.h"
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

// One machine with its scheme service and host, and a scheme of the user's to query and apply.
struct Stage {
    explicit Stage(platform::WindowsVersion os) : machine(OptionsFor(os)) {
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
        int active = AskInt("GET_ACTIVE_SCHEME", {});
        PM_Power_Scheme_Data_ALL record;
        std::memset(&record, 0, sizeof(record));
        std::strcpy(record.name, "Bench");
        record.id = active;
        const std::int32_t ac[PM_ITEM_COUNT] = {75, 5, 1, 2, 300, 600, 1, 1, 0};
        const std::int32_t dc[PM_ITEM_COUNT] = {50, 3, 2, 0, 120, 300, 0, 0, 1};
        std::memcpy(record.AC, ac, sizeof(ac));
        std::memcpy(record.DC, dc, sizeof(dc));
        record.IfShow = 1;
        scheme = AskInt("ADD_SCHEME_ALL", BytesOf(record));
        if (scheme < 0)
            Fail("cannot add a scheme");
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
    int scheme = -1;
};

// One stage at a time: the benchmarks of a Windows version run one after the other, and the
// stage of the other version goes before the next is made (a process has one current machine).
std::unique_ptr<Stage> g_stage;
platform::WindowsVersion g_stageOs = platform::WindowsVersion::Xp;

Stage& StageFor(platform::WindowsVersion os) {
    if (!g_stage || g_stageOs != os) {
        g_stage.reset();
        g_stage = std::make_unique<Stage>(os);
        g_stageOs = os;
    }
    return *g_stage;
}

enum class Request { GetActiveScheme, QuerySchemeAll, ApplyScheme };

void RoundTrips(benchmark::State& state, platform::WindowsVersion os, Request which) {
    Stage& stage = StageFor(os);
    std::int32_t scheme = stage.scheme;
    std::vector<std::byte> params;
    RequestSpec request;
    switch (which) {
        case Request::GetActiveScheme:
            request.name = "GET_ACTIVE_SCHEME";
            request.resultCapacity = 4;
            break;
        case Request::QuerySchemeAll:
            request.name = "QUERY_SCHEME_ALL";
            params = BytesOf(scheme);
            request.resultCapacity = sizeof(PM_Power_Scheme_Data_ALL);
            break;
        case Request::ApplyScheme:
            request.name = "APPLY_SCHEME";
            params = BytesOf(scheme);
            request.resultCapacity = 4;
            break;
    }
    request.params = params;
    Reply reply;
    for (auto _ : state) {
        if (Call(stage.connection.Get(), request, reply) != CallStatus::Ok ||
            reply.status != MIREL_OPERATION_SUCCESS) {
            state.SkipWithError("the request failed");
            break;
        }
        benchmark::DoNotOptimize(reply.result.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void Register(const char* name, platform::WindowsVersion os, Request which) {
    benchmark::RegisterBenchmark(name, [os, which](benchmark::State& state) {
        RoundTrips(state, os, which);
    })->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Register("BM_GetActiveScheme/Xp", platform::WindowsVersion::Xp, Request::GetActiveScheme);
    Register("BM_QuerySchemeAll/Xp", platform::WindowsVersion::Xp, Request::QuerySchemeAll);
    Register("BM_ApplyScheme/Xp", platform::WindowsVersion::Xp, Request::ApplyScheme);
    Register("BM_GetActiveScheme/Vista", platform::WindowsVersion::Vista, Request::GetActiveScheme);
    Register("BM_QuerySchemeAll/Vista", platform::WindowsVersion::Vista, Request::QuerySchemeAll);
    Register("BM_ApplyScheme/Vista", platform::WindowsVersion::Vista, Request::ApplyScheme);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_stage.reset();
    return 0;
}
