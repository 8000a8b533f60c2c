// Setting up the user-interface layer in a process.
//
// The toolkit (Qt Widgets) allows widgets on one thread only. InitializeUi makes the calling
// thread, which must be the thread of the process's QApplication, the user-interface thread: every
// window of the process lives there, and calls from other threads are carried out there. It also
// gives the process the desktop's look, opens the account's window station (so that other processes
// find and reach this process's windows) and turns the end of the desktop session into
// WM_QUERYENDSESSION and WM_ENDSESSION.
//
// Application (application.h) does all of this for a program; tests call it themselves after
// making their QApplication.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace platform::ui {

struct UiOptions {
    // Serve the account's window station, so that other processes find this process's windows.
    bool windowStation = true;
    // Turn SIGTERM and the session manager's logout into the end-session messages.
    bool sessionEnd = true;
};

// False when there is no QApplication or it lives on another thread.
[[nodiscard]] bool InitializeUi(const UiOptions& options = UiOptions{});

// Destroys the remaining windows and notification icons, answers every caller that still waits
// for the user-interface thread, and closes the window station. Called on the user-interface
// thread before the QApplication goes.
void ShutdownUi();

// A thread that the user-interface thread is about to wait for (a worker joined at exit) must not
// be left waiting for the user-interface thread in turn: RefuseRequestsFrom answers every call
// that thread waits for there (a send, a modal dialog, any function carried out on the
// user-interface thread) without running it, and refuses its later calls, which then fail as
// they do without a user-interface thread (ERROR_INVALID_THREAD_ID). A call already running on
// the user-interface thread is not interrupted. AcceptRequestsFrom lifts the refusal, for a thread
// id that a new thread may get again.
void RefuseRequestsFrom(std::thread::id thread);
void AcceptRequestsFrom(std::thread::id thread);

bool IsUiThread();

// Handles messages and toolkit events on the user-interface thread until done() holds or the time
// limit passes; true when done() held. For tests and start-up code that waits for something that
// messages bring about; the limit is a bound, not a measure.
[[nodiscard]] bool PumpMessagesUntil(const std::function<bool()>& done,
                                     std::chrono::milliseconds limit);

// Handles what is pending now, without waiting.
void PumpPendingMessages();

}  // namespace platform::ui
