// Kernel objects across two processes: how long a waiter in another process takes to wake up after
// SetEvent, the round trip of an exchange over two inter-process boards (paste under the board's
// semaphore, set the event, the other side waits, reads and answers), and a bare pipe ping-pong
// measured in the same run for comparison.
//
// The program starts a copy of itself as the peer ("--peer"), which serves each exchange on its own
// thread, and the pipe ping-pong on its standard input and output. Every benchmark reports, besides
// Google Benchmark's mean, the median of its single iterations as the counter "median_us".
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/identity.h"
#include "platform/sync.h"
#include "temp_machine.h"

extern char** environ;

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

constexpr DWORD kBoardTimeoutMs = 1000;
constexpr long kBoardBytes = 1024;

// The one-way latency's clock readings, shared by both processes.
struct ClockPage {
    std::int64_t sentAt;
    std::int64_t latency;
};

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// One inter-process board: a manual-reset event, a mapping and a semaphore (1 = free, 0 = held).
class Board {
  public:
    Board(const std::wstring& name, bool create) {
        auto full = [&](const wchar_t* kind) {
            return L"Global\\" + std::wstring(kind) + name + L"0";
        };
        if (create) {
            m_event = CreateEventW(nullptr, TRUE, FALSE, full(L"IPB_Event").c_str());
            m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                           kBoardBytes, full(L"IPB_Map").c_str());
            m_semaphore = CreateSemaphoreW(nullptr, 1, 0x7FFFFFFF, full(L"IPB_Semaphore").c_str());
        } else {
            m_event = OpenEventW(EVENT_ALL_ACCESS, FALSE, full(L"IPB_Event").c_str());
            m_mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, full(L"IPB_Map").c_str());
            m_semaphore =
                OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, full(L"IPB_Semaphore").c_str());
        }
    }
    bool Valid() const { return m_event && m_mapping && m_semaphore; }

    bool Paste(long offset, const void* data, long length) {
        return Copy(offset, const_cast<void*>(data), length, true);
    }
    bool Read(long offset, void* data, long length) { return Copy(offset, data, length, false); }
    HANDLE Event() const { return m_event; }

  private:
    // The probe: release the semaphore, noting the count before, and take it back. A count of 0
    // means that the other side holds the board.
    bool Free() {
        LONG previous = 0;
        ReleaseSemaphore(m_semaphore, 1, &previous);
        WaitForSingleObject(m_semaphore, kBoardTimeoutMs);
        return previous != 0;
    }

    bool Copy(long offset, void* data, long length, bool toBoard) {
        if (!Free() || WaitForSingleObject(m_semaphore, kBoardTimeoutMs) != WAIT_OBJECT_0) {
            return false;
        }
        auto* view = static_cast<char*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0,
                                                      static_cast<SIZE_T>(offset + length)));
        if (view) {
            if (toBoard) {
                std::memcpy(view + offset, data, static_cast<std::size_t>(length));
            } else {
                std::memcpy(data, view + offset, static_cast<std::size_t>(length));
            }
            UnmapViewOfFile(view);
        }
        ReleaseSemaphore(m_semaphore, 1, nullptr);
        return view != nullptr;
    }

    HANDLE m_event = nullptr;
    HANDLE m_mapping = nullptr;
    HANDLE m_semaphore = nullptr;
};

struct Header {
    std::uint32_t code;
    std::uint32_t value;
    std::uint32_t payloadBytes;
};

// Both processes' view of the shared objects.
struct Objects {
    explicit Objects(bool create)
        : ping(create ? CreateEventW(nullptr, FALSE, FALSE, L"Global\\BenchPing")
                      : OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Global\\BenchPing")),
          pong(create ? CreateEventW(nullptr, FALSE, FALSE, L"Global\\BenchPong")
                      : OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Global\\BenchPong")),
          clockMapping(create
                           ? CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                sizeof(ClockPage), L"Global\\BenchClock")
                           : OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, L"Global\\BenchClock")),
          clock(static_cast<ClockPage*>(
              MapViewOfFile(clockMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ClockPage)))),
          parameters(L"BENCH_IPB_PARA", create),
          results(L"BENCH_IPB_RSLT", create) {}

    bool Valid() const { return ping && pong && clock && parameters.Valid() && results.Valid(); }

    HANDLE ping;
    HANDLE pong;
    HANDLE clockMapping;
    ClockPage* clock;
    Board parameters;
    Board results;
};

Objects* g_objects = nullptr;
int g_toPeer = -1;
int g_fromPeer = -1;

// --- the peer
// -------------------------------------------------------------------------------------

int RunPeer() {
    if (!RunAsServiceAccount())
        return 1;
    static Objects objects(false);
    if (!objects.Valid())
        return 1;
    std::thread([] {
        for (;;) {
            WaitForSingleObject(objects.ping, INFINITE);
            objects.clock->latency = NowNs() - objects.clock->sentAt;
            SetEvent(objects.pong);
        }
    }).detach();
    std::thread([] {
        for (;;) {
            WaitForSingleObject(objects.parameters.Event(), INFINITE);
            ResetEvent(objects.parameters.Event());
            Header request{};
            wchar_t payload[64] = {};
            objects.parameters.Read(0, &request, sizeof request);
            objects.parameters.Read(
                12, payload,
                static_cast<long>(std::min<std::size_t>(request.payloadBytes, sizeof payload)));
            Header answer{1, request.value, 0};
            objects.results.Paste(0, &answer, sizeof answer);
            SetEvent(objects.results.Event());
        }
    }).detach();
    char c = 'R';
    if (::write(1, &c, 1) != 1)
        return 1;
    while (::read(0, &c, 1) == 1) {
        if (::write(1, &c, 1) != 1)
            return 1;
    }
    ::_exit(0);  // the serving threads end with the process
}

// --- the benchmarks
// -------------------------------------------------------------------------------

void ReportMedian(benchmark::State& state, std::vector<double>& samplesNs) {
    if (samplesNs.empty())
        return;
    std::nth_element(samplesNs.begin(), samplesNs.begin() + samplesNs.size() / 2, samplesNs.end());
    state.counters["median_us"] = samplesNs[samplesNs.size() / 2] / 1000.0;
}

void BM_SetEventToWakeUp(benchmark::State& state) {
    std::vector<double> samples;
    for (auto _ : state) {
        g_objects->clock->sentAt = NowNs();
        SetEvent(g_objects->ping);
        if (WaitForSingleObject(g_objects->pong, 5000) != WAIT_OBJECT_0) {
            state.SkipWithError("the peer did not answer");
            break;
        }
        auto latency = static_cast<double>(g_objects->clock->latency);
        samples.push_back(latency);
        state.SetIterationTime(latency / 1e9);
    }
    ReportMedian(state, samples);
}
BENCHMARK(BM_SetEventToWakeUp)->UseManualTime();

void BM_EventRoundTrip(benchmark::State& state) {
    std::vector<double> samples;
    for (auto _ : state) {
        auto start = Clock::now();
        SetEvent(g_objects->ping);
        if (WaitForSingleObject(g_objects->pong, 5000) != WAIT_OBJECT_0) {
            state.SkipWithError("the peer did not answer");
            break;
        }
        samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    ReportMedian(state, samples);
}
BENCHMARK(BM_EventRoundTrip);

// What the library's service call does: header and payload into the parameter board, the result
// board's event reset, the parameter board's event set, then the wait for the answer and its read.
void BM_BoardExchange(benchmark::State& state) {
    static const wchar_t kPayload[] = L"C:\\Documents and Settings\\anna\\Local Settings\\Tavrin";
    std::vector<double> samples;
    std::uint32_t value = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        Header request{3, ++value, sizeof kPayload / sizeof(wchar_t) * 2};
        Header answer{};
        bool ok = g_objects->parameters.Paste(0, &request, sizeof request) &&
                  g_objects->parameters.Paste(12, kPayload, sizeof kPayload) &&
                  ResetEvent(g_objects->results.Event()) &&
                  SetEvent(g_objects->parameters.Event()) &&
                  WaitForSingleObject(g_objects->results.Event(), 5000) == WAIT_OBJECT_0 &&
                  g_objects->results.Read(0, &answer, sizeof answer) && answer.code == 1 &&
                  answer.value == value;
        if (!ok) {
            state.SkipWithError("the exchange failed");
            break;
        }
        samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    ReportMedian(state, samples);
}
BENCHMARK(BM_BoardExchange);

void BM_PipePingPong(benchmark::State& state) {
    std::vector<double> samples;
    char c = 'p';
    for (auto _ : state) {
        auto start = Clock::now();
        if (::write(g_toPeer, &c, 1) != 1 || ::read(g_fromPeer, &c, 1) != 1) {
            state.SkipWithError("the pipe broke");
            break;
        }
        samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    ReportMedian(state, samples);
}
BENCHMARK(BM_PipePingPong);

// Starts the peer with its standard input and output on two pipes.
pid_t StartPeer() {
    int toPeer[2];
    int fromPeer[2];
    if (::pipe2(toPeer, O_CLOEXEC) != 0 || ::pipe2(fromPeer, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
    char self[] = "/proc/self/exe";
    char peer[] = "--peer";
    char* argv[] = {self, peer, nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toPeer[0]);
    ::close(fromPeer[1]);
    g_toPeer = toPeer[1];
    g_fromPeer = fromPeer[0];
    char ready = 0;
    if (rc != 0 || ::read(g_fromPeer, &ready, 1) != 1 || ready != 'R')
        return -1;
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--peer") == 0)
        return RunPeer();

    platform::testing::TempMachine machine;
    if (!RunAsServiceAccount()) {
        std::fprintf(stderr, "cannot run as the service account\n");
        return 1;
    }
    Objects objects(true);
    if (!objects.Valid()) {
        std::fprintf(stderr, "cannot create the objects: error %u\n", GetLastError());
        return 1;
    }
    g_objects = &objects;
    pid_t peer = StartPeer();
    if (peer < 0) {
        std::fprintf(stderr, "the peer did not start\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    ::close(g_toPeer);  // the peer ends at the end of its input
    int status = 0;
    ::waitpid(peer, &status, 0);
    return 0;
}
