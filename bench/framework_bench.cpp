// The round trip of one request from a client through mirel-host and the Wattplug plugin, with 1,
// 8 and 64 clients at once, beside the same exchange with a bare Unix-socket echo server in this
// process. The host should add little to the bare round trip. Run with repetitions to get medians:
//   build/bench/framework_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "client_call.h"
#include "frame_io.h"
#include "host_process.h"
#include "mirel/plugin.h"
#include "platform/identity.h"
#include "temp_machine.h"
#include "unix_socket.h"

namespace {

using namespace mirel;

// A request that goes the whole way: the host stamps and dispatches it, and the plugin looks the
// name up and answers it, without touching the machine's hardware or files.
constexpr char kRequestName[] = "POST_DOWN_INTERFACE";
constexpr std::uint32_t kCapacity = 4;

// A server that answers every Request frame with a Response of the size the host would send, on a
// thread per connection like the host.
class EchoServer {
public:
    explicit EchoServer(const std::filesystem::path& path) : m_path(path) {
        m_listener = ListenUnix(path, 128);
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~EchoServer() {
        m_stopping = true;
        ::shutdown(m_listener.Get(), SHUT_RDWR);
        m_acceptor.join();
        std::lock_guard lock(m_mutex);
        for (int fd : m_fds) ::shutdown(fd, SHUT_RDWR);
        for (auto& thread : m_threads) thread.join();
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    void Accept() {
        while (!m_stopping) {
            int fd = ::accept(m_listener.Get(), nullptr, nullptr);
            if (fd < 0) return;
            std::lock_guard lock(m_mutex);
            m_fds.push_back(fd);
            m_threads.emplace_back([fd] {
                UniqueFd own(fd);
                Frame frame;
                std::byte result[kCapacity] = {};
                while (ReadFrame(fd, frame) == ReadStatus::Ok) {
                    wire::ResponseHead head{MIREL_REQUEST_UNKNOWN, 0, kCapacity};
                    if (!WriteFrame(fd, wire::FrameType::Response, {Bytes(head), Bytes(result, kCapacity)})) {
                        break;
                    }
                }
            });
        }
    }
    std::filesystem::path m_path;
    UniqueFd m_listener;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_fds;
    std::vector<std::thread> m_threads;
};

// One machine, one host and one echo server for the whole run.
struct Stage {
    Stage() {
        if (!platform::RunAsServiceAccount()) std::abort();
        host = std::make_unique<testing::HostProcess>(
            std::vector<std::filesystem::path>{WATTPLUG_LIBRARY}, std::vector<std::string>{"--max-connections", "512"});
        if (!host->Started()) std::abort();
        hostSocket = machine.Get().RunFolder() / wire::kSocketName;
        echo = std::make_unique<EchoServer>(machine.Get().RunFolder() / "echo.sock");
    }
    platform::testing::TempMachine machine;
    std::unique_ptr<testing::HostProcess> host;
    std::filesystem::path hostSocket;
    std::unique_ptr<EchoServer> echo;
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

void BM_HostRoundTrip(benchmark::State& state) { RoundTrips(state, TheStage().hostSocket); }
void BM_BareEchoRoundTrip(benchmark::State& state) { RoundTrips(state, TheStage().echo->Path()); }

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
