// pavlib-schemesvc: the scheme service. Runs as the service account, creates the two boards
// "PAVLIB_IPB_PARA" and "PAVLIB_IPB_RSLT" and answers the plugin's requests on them until SIGTERM
// or SIGINT.
//
//     pavlib-schemesvc
//
// It writes "pavlib-schemesvc: serving" to its error output once both boards stand, and one line
// per request after that.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/sync.h"
#include "platform/unique_fd.h"
#include "scheme_service.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "pavlib-schemesvc: %s\n", message.c_str());
    return 1;
}

// Takes the stop signals on a thread of its own and turns the first into the stop event, which
// the service waits on beside the request board's event: idle, the service sleeps.
class StopWatch {
  public:
    explicit StopWatch(const sigset_t& stopSignals)
        : m_signals(stopSignals),
          m_stop(platform::CreateEventW(nullptr, platform::TRUE, platform::FALSE, nullptr)) {
        if (m_stop)
            m_thread = std::thread([this] { Watch(); });
    }
    ~StopWatch() {
        if (m_thread.joinable()) {
            // Ends the watcher when the service stops for another reason.
            ::pthread_kill(m_thread.native_handle(), SIGTERM);
            m_thread.join();
        }
        if (m_stop)
            platform::CloseHandle(m_stop);
    }
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

    platform::HANDLE Event() const { return m_stop; }
    bool Requested() const {
        return platform::WaitForSingleObject(m_stop, 0) == platform::WAIT_OBJECT_0;
    }

  private:
    void Watch() {
        int signal = 0;
        while (::sigwait(&m_signals, &signal) != 0) {
        }
        platform::SetEvent(m_stop);
    }

    sigset_t m_signals;
    platform::HANDLE m_stop;
    std::thread m_thread;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "pavlib-schemesvc: unknown argument %s\nusage: pavlib-schemesvc\n",
                     argv[1]);
        return 2;
    }
    // The stop signals are taken from the queue between waits, so a request is never cut short.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::string error;
    platform::Machine* machine = platform::Machine::Current(&error);
    if (!machine)
        return Fail(error);
    if (!platform::RunAsServiceAccount()) {
        return Fail("uid " + std::to_string(::getuid()) +
                    " is not this machine's service uid; the scheme service runs as the service "
                    "account");
    }
    // An older machine folder takes the service's ownership at the service's first start.
    if (!platform::SecureMachineFiles(&error))
        return Fail(error);
    // One service per machine: the lock lives as long as the process, also when it crashes.
    const auto lockPath = machine->RunFolder() / "pavlib-schemesvc.lock";
    const platform::UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock) {
        return Fail("machine folder " + machine->Folder().string() +
                    " cannot be written: " + lockPath.string() + ": " + std::strerror(errno));
    }
    if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0)
        return Fail("another pavlib-schemesvc already serves " + machine->Folder().string());

    auto service = schemesvc::SchemeService::Open(&error);
    if (!service)
        return Fail(error);
    std::fprintf(stderr, "pavlib-schemesvc: serving\n");

    StopWatch stop(stopSignals);
    if (!stop.Event())
        return Fail("cannot create the stop event");
    while (!stop.Requested()) {
        std::string report;
        if (service->ServeOne(platform::INFINITE, &report, stop.Event()))
            std::fprintf(stderr, "pavlib-schemesvc: %s\n", report.c_str());
    }
    service.reset();
    std::fprintf(stderr, "pavlib-schemesvc: stopped\n");
    return 0;
}
