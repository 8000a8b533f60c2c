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
#include <ctime>
#include <string>

#include "platform/identity.h"
#include "platform/machine.h"
#include "scheme_service.h"

namespace {

// How long one wait for a request lasts before the service looks for a stop signal.
constexpr platform::DWORD kWaitSliceMs = 100;

int Fail(const std::string& message) {
    std::fprintf(stderr, "pavlib-schemesvc: %s\n", message.c_str());
    return 1;
}

bool StopRequested(const sigset_t& stopSignals) {
    const timespec now{0, 0};
    return ::sigtimedwait(&stopSignals, nullptr, &now) > 0;
}

// Closes the descriptor when it goes.
class LockFile {
  public:
    explicit LockFile(int fd) : m_fd(fd) {}
    ~LockFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    bool Take() const { return m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0; }

  private:
    int m_fd;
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
    // One service per machine: the lock lives as long as the process, also when it crashes.
    LockFile lock(::open((machine->RunFolder() / "pavlib-schemesvc.lock").c_str(),
                         O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.Take())
        return Fail("another pavlib-schemesvc already serves " + machine->Folder().string());

    auto service = schemesvc::SchemeService::Open(&error);
    if (!service)
        return Fail(error);
    std::fprintf(stderr, "pavlib-schemesvc: serving\n");

    while (!StopRequested(stopSignals)) {
        std::string report;
        if (service->ServeOne(kWaitSliceMs, &report))
            std::fprintf(stderr, "pavlib-schemesvc: %s\n", report.c_str());
    }
    service.reset();
    std::fprintf(stderr, "pavlib-schemesvc: stopped\n");
    return 0;
}
