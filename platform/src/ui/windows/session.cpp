// Turning the end of the desktop session into WM_QUERYENDSESSION and WM_ENDSESSION.
//
// A session ends in one of three ways here: the desktop's session manager asks the program to
// save its data before a logout (the toolkit's commit-data request), the session's processes get
// SIGTERM or SIGHUP (the login manager ends the session, or the system shuts down), or another
// process of the account ends the session over the window station (the simulated desktop's
// logoff). Windows' applications learn all of these from the same two messages.

#include "session.h"

#include <fcntl.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <csignal>
#include <vector>

#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include "platform/ui/messages.h"
#include "platform/ui/window_functions.h"
#include "procedure.h"
#include "window_internal.h"

namespace platform::ui::detail {
namespace {

int g_signalPipe[2] = {-1, -1};
QSocketNotifier* g_notifier = nullptr;
QMetaObject::Connection g_commitConnection;
struct sigaction g_previousTerm {};
struct sigaction g_previousHup {};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(g_signalPipe[1], &byte, 1);
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> windows;
    for (const RecordPtr& record : WindowTable::Get().Snapshot()) {
        if (record->kind != WindowKind::Remote && !record->IsChild() && !record->destroying) {
            windows.push_back(record->hwnd);
        }
    }
    return windows;
}

}  // namespace

bool EndSessionNow(LPARAM flags, bool mayRefuse) {
    const std::vector<HWND> windows = TopLevelWindows();
    bool agreed = true;
    for (HWND hwnd : windows) {
        if (WindowTable::Get().FindLocal(hwnd) &&
            CallProcedure(hwnd, WM_QUERYENDSESSION, 0, flags) == 0) {
            agreed = false;
        }
    }
    const bool ending = agreed || !mayRefuse;
    for (HWND hwnd : windows) {
        if (WindowTable::Get().FindLocal(hwnd)) {
            CallProcedure(hwnd, WM_ENDSESSION, ending ? TRUE : FALSE, flags);
        }
    }
    if (ending) {
        // Windows ends a program after its windows have learnt that the session ends.
        PostQuitMessage(0);
    }
    return ending;
}

bool StartSessionWatch() {
    if (g_notifier != nullptr) {
        return true;
    }
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    g_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(g_notifier, &QSocketNotifier::activated, [] {
        char bytes[16];
        while (read(g_signalPipe[0], bytes, sizeof(bytes)) > 0) {
        }
        EndSessionNow(ENDSESSION_LOGOFF);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &g_previousTerm);
    sigaction(SIGHUP, &action, &g_previousHup);
#ifndef QT_NO_SESSIONMANAGER
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        g_commitConnection = QObject::connect(
            app, &QGuiApplication::commitDataRequest, [](QSessionManager& manager) {
                if (!EndSessionNow(ENDSESSION_LOGOFF, manager.allowsInteraction())) {
                    manager.cancel();
                }
            });
    }
#endif
    return true;
}

void StopSessionWatch() {
    if (g_notifier == nullptr) {
        return;
    }
    sigaction(SIGTERM, &g_previousTerm, nullptr);
    sigaction(SIGHUP, &g_previousHup, nullptr);
    QObject::disconnect(g_commitConnection);
    delete g_notifier;
    g_notifier = nullptr;
    close(g_signalPipe[0]);
    close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

}  // namespace platform::ui::detail
