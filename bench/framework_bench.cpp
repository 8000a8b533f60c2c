// The round trip of one request from a client through mirel-host and the Wattplug plugin, with 1,
// 8 and 64 clients at once, beside the same exchange with a bare Unix-socket echo server. The host
// should add little to the bare round trip. Run with repetitions to get medians:
//   build/bench/framework_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "client_call.h"
#include "frame_io.h"
#include "host_process.h"
#include "mirel/plugin.h"
#include "platform/identity.h"
#include "socket_path.h"
#include "temp_machine.h"

namespace {

using namespace mirel;

// A request that goes the whole way: the host stamps and dispatches it, and the plugin looks the
// name up and answers it, without touching the machine's hardware or files.
constexpr char kRequestName[] = "POST_DOWN_INTERFACE";
constexpr std::uint32_t kCapacity = 4;

// A server that answers every Request frame with a Response of the size the host would send, with
// a thread per connection like the host, in a process of its own like the host.
[[noreturn]] void ServeEcho(UniqueFd listener) {
    for (;;) {
        int fd = ::accept(listener.Get(), nullptr, nullptr);
        if (fd < 0)
            continue;
        std::thread([fd] {
            UniqueFd own(fd);
            Frame frame;
            std::byte result[kCapacity] = {};
            wire::ResponseHead head{MIREL_REQUEST_UNKNOWN, 0, kCapacity};
            while (ReadFrame(fd, frame) == ReadStatus::Ok &&
                   WriteFrame(fd, wire::FrameType::Response,
                              {Bytes(head), Bytes(result, kCapacity)})) {
            }
        }).detach();
    }
}

class EchoProcess {
  public:
    explicit EchoProcess(const std::filesystem::path& path) : m_path(path) {
        UniqueFd listener = ListenUnix(path, 128);
        if (!listener)
            std::abort();
        m_pid = ::fork();
        if (m_pid == 0)
            ServeEcho(std::move(listener));
    }
    ~EchoProcess() {
        ::kill(m_pid, SIGKILL);
        testing::WaitChild(m_pid, std::chrono::seconds(5));
    }
    const std::filesystem::path& Path() const { return m_path; }

  private:
    std::filesystem::path m_path;
    pid_t m_pid = -1;
};

// One machine, one host and one echo server for the whole run.
struct Stage {
    Stage() {
        if (!platform::RunAsServiceAccount())
            std::abort();
        // The echo process is forked first, while this process has no other threads.
        echo = std::make_unique<EchoProcess>(machine.Get().RunFolder() / "echo.sock");
        host = std::make_unique<testing::HostProcess>(
            std::vector<std::filesystem::path>{WATTPLUG_LIBRARY},
            std::vector<std::string>{"--max-connections", "512"});
        if (!host->Started())
            std::abort();
        hostSocket = machine.Get().RunFolder() / wire::kSocketName;
    }
    platform::testing::TempMachine machine;
    std::unique_ptr<EchoProcess> echo;
    std::unique_ptr<testing::HostProcess> host;
    std::filesystem::path hostSocket;
};

Stage& TheStage() {
    static Stage stage;
    return stage;
}

void RoundTrips(benchmark::State& state, const std::filesystem::path& socket) {
    UniqueFd fd = ConnectUnix(socket);
    if (!fd) {
        state.SkipWithError("cannot connect");
        return;
    }
    RequestSpec request;
    request.name = kRequestName;
    request.resultCapacity = kCapacity;
    Reply reply;
    for (auto _ : state) {
        if (Call(fd.Get(), request, reply) != CallStatus::Ok) {
            state.SkipWithError("the exchange failed");
            break;
        }
        benchmark::DoNotOptimize(reply.status);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_HostRoundTrip(benchmark::State& state) {
    RoundTrips(state, TheStage().hostSocket);
}
void BM_BareEchoRoundTrip(benchmark::State& state) {
    RoundTrips(state, TheStage().echo->Path());
}

BENCHMARK(BM_BareEchoRoundTrip)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();
BENCHMARK(BM_HostRoundTrip)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    TheStage();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
