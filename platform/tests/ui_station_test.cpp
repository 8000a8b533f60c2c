// Windows of other processes of the account: finding them by title, posting and sending to them,
// removing their notification icons, ending their session; and a station that keeps serving when
// a peer breaks the protocol.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "child_process.h"
#include "platform/runtime_folder.h"
#include "platform/text.h"
#include "platform/ui/desktop_session.h"
#include "platform/ui/shell.h"
#include "platform/ui/ui.h"
#include "platform/ui/window.h"
#include "platform/ui/window_functions.h"
#include "platform/unix_socket.h"
#include "station.h"
#include "temp_machine.h"
#include "test_labels.h"
#include "ui_child.h"

PAVREL_SUITE_LABELS(UiStationDeepFolderTest, process);
PAVREL_SUITE_LABELS(UiStationTest, process);

using namespace platform;
using namespace platform::ui;

namespace {

// The three requests lie above WM_USER, clear of the system's messages; ChildWindow answers them
// and the tests post or send them by number.
constexpr UINT WM_CHILD_POST = WM_USER + 7;
constexpr UINT WM_CHILD_SEND = WM_USER + 8;
constexpr UINT WM_CHILD_ICONS = WM_USER + 9;

// Flushing after each line lets the parent read it at once, since standard output to a pipe is
// otherwise held in a buffer until it fills or the process ends.
void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The second process's window: it says what reaches it on its standard output.
class ChildWindow : public Window {
  public:
    ChildWindow() {
        // A post whose wparam is zero is reported first and then ends the child's message loop, so
        // the tests use "post 0 ..." to make the child say "bye" and exit.
        OnMessage(WM_CHILD_POST, [](WPARAM w, LPARAM l) -> LRESULT {
            Say("post " + std::to_string(w) + " " + std::to_string(l));
            if (w == 0) {
                PostQuitMessage(0);
            }
            return 0;
        });
        // The answer is three times the wparam, so the sender can check that a result came back
        // across processes: 14 gives 42, 5 gives 15.
        OnMessage(WM_CHILD_SEND,
                  [](WPARAM w, LPARAM) -> LRESULT { return static_cast<LRESULT>(w * 3); });
        // Reports how many notification icons this process still holds, after the parent has
        // removed one from outside.
        OnMessage(WM_CHILD_ICONS, [](WPARAM, LPARAM) -> LRESULT {
            Say("icons " + std::to_string(NotifyIcons().size()));
            return 0;
        });
    }

  protected:
    // Agrees to end the session; the tests expect "query" before "end 1" and then "bye".
    BOOL OnQueryEndSession() override {
        Say("query");
        return TRUE;
    }
    void OnEndSession(BOOL ending) override { Say("end " + std::to_string(ending)); }
};

}  // namespace

// Exit code 2 means a role other than "window" or a failed start of the UI, 3 a window or power
// meter that could not be made, and 0 a message loop that ended; the offscreen platform needs no
// display.
int RunUiChild(const std::string& role, int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    (void)platform::UsePrivateRuntimeFolder();
    QApplication app(argc, argv);
    UiOptions options;
    options.sessionEnd = false;
    if (role != "window" || !InitializeUi(options)) {
        return 2;
    }
    // The title comes from the environment that Child::WithTitle builds, with "Child" when none is
    // set.
    const char* title = std::getenv("UI_CHILD_TITLE");
    ChildWindow window;
    if (!window.CreateEx(0, L"StationChild", FromUtf8(title != nullptr ? title : "Child").c_str(),
                         WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0) ||
        CreateSystemPowerMeter() == nullptr) {
        return 3;
    }
    // "ready" comes only after the window and the power meter exist, and every test waits for it
    // before looking for windows.
    Say("ready");
    MSG msg;
    // GetMessageW gives 0 on the quit request and -1 on an error, and either ends the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageW(&msg);
    }
    Say("bye");
    ShutdownUi();
    return 0;
}

namespace {

using namespace std::chrono_literals;

// A second process of the test program in the role of a window owner.
class Child {
  public:
    // Starts this same executable again through /proc/self/exe with the window role, so the child
    // is a separate process of the same account.
    explicit Child(const std::string& title)
        : m_process("/proc/self/exe", {"--ui-child=window"}, WithTitle(title)) {}

    int Pid() const { return m_process.Pid(); }

    // The next line the child says, or none when it says nothing within the limit.
    std::optional<std::string> Line(std::chrono::milliseconds limit = 15s) {
        return m_process.ReadOutputLine(limit);
    }

    // The exit code, or -1 when the child does not end within the limit (it is killed then).
    int Wait(std::chrono::milliseconds limit = 15s) {
        const int status = m_process.Wait(limit);
        // A timed-out wait gives -1, and so does a child ended by a signal, since WIFEXITED is
        // then false.
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    // This process's environment with the window's title for the child.
    static platform::testing::ChildProcess::Options WithTitle(const std::string& title) {
        platform::testing::ChildProcess::Options options;
        options.env.emplace();
        // Leaves out any inherited UI_CHILD_TITLE, so that the child sees exactly one: the title
        // given here.
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with("UI_CHILD_TITLE="))
                options.env->push_back(*entry);
        }
        options.env->push_back("UI_CHILD_TITLE=" + title);
        return options;
    }

    platform::testing::ChildProcess m_process;
};

class UiStationTest : public ::testing::Test {
  protected:
    platform::testing::TempMachine m_machine;
};

TEST_F(UiStationTest, AWindowOfAnotherProcessIsFoundByItsTitleAndTakesMessages) {
    Child child("Station Child One");
    ASSERT_EQ(child.Line(), "ready");
    // The title is searched in lower case against "Station Child One", so the search ignores case.
    const HWND window = FindWindowW(nullptr, L"station child one");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindow(window));
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    EXPECT_EQ(static_cast<int>(pid), child.Pid());
    EXPECT_EQ(FindWindowW(L"StationChild", nullptr), window);

    ASSERT_TRUE(PostMessageW(window, WM_CHILD_POST, 1234, -5));
    EXPECT_EQ(child.Line(), "post 1234 -5");
    EXPECT_EQ(SendMessageW(window, WM_CHILD_SEND, 14, 0), 42);
    // A text pointer means nothing in another process.
    EXPECT_FALSE(PostMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x")));
    // A posted message carrying a text pointer is refused at once with this error instead of being
    // delivered.
    EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);

    // A zero wparam ends the child's loop, so "bye" and exit code 0 follow.
    ASSERT_TRUE(PostMessageW(window, WM_CHILD_POST, 0, 0));
    EXPECT_EQ(child.Line(), "post 0 0");
    EXPECT_EQ(child.Line(), "bye");
    EXPECT_EQ(child.Wait(), 0);
    // Once the owner has exited, the handle is no longer a window and posting to it fails with an
    // invalid handle.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PostMessageW(window, WM_CHILD_POST, 1, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(FindWindowW(nullptr, L"Station Child One"), nullptr);
}

TEST_F(UiStationTest, TheDesktopsBatteryIconInAnotherProcessCanBeRemoved) {
    Child child("Station Child Two");
    ASSERT_EQ(child.Line(), "ready");
    const HWND meter = FindWindowW(L"SystemTray_Main", L"Power Meter");
    ASSERT_NE(meter, nullptr);
    NOTIFYICONDATAW data;
    data.hWnd = meter;
    data.uID = 1225;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = 1041;
    // Modify is refused while delete succeeds once; a second delete fails with ERROR_NOT_FOUND,
    // showing that the first removed the icon.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    const HWND window = FindWindowW(nullptr, L"Station Child Two");
    // The child then counts 0 icons, so the icon removed was held in the child's process.
    ASSERT_TRUE(PostMessageW(window, WM_CHILD_ICONS, 0, 0));
    EXPECT_EQ(child.Line(), "icons 0");
    // Ends the child; the post's result is not checked here.
    PostMessageW(window, WM_CHILD_POST, 0, 0);
    EXPECT_EQ(child.Line(), "post 0 0");
}

TEST_F(UiStationTest, EndingTheDesktopSessionReachesTheAccountsWindows) {
    Child child("Station Child Three");
    ASSERT_EQ(child.Line(), "ready");
    // The count is at least one, the child's window among those reached.
    EXPECT_GE(EndDesktopSession(), 1);
    // The child hears the question first, then the end, and its loop stops after that.
    EXPECT_EQ(child.Line(), "query");
    EXPECT_EQ(child.Line(), "end 1");
    EXPECT_EQ(child.Line(), "bye");
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(UiStationTest, ABrokenRequestEndsOnlyItsOwnConnection) {
    Child child("Station Child Four");
    ASSERT_EQ(child.Line(), "ready");
    const auto folder = station::StationFolder();
    ASSERT_TRUE(folder);
    const std::filesystem::path socket = *folder / (std::to_string(child.Pid()) + ".sock");
    // Three malformed inputs: a short record, 40 bytes of 'x', and a single byte; each is written
    // whole and the write side is shut so that the station sees the end of input.
    for (const std::string& junk : {std::string("PVWS\x01\x00\x00\x00\xff\xff\xff\xff", 12),
                                    std::string(40, 'x'), std::string("P")}) {
        const UniqueFd fd = ConnectUnix(socket);
        ASSERT_TRUE(fd);
        ASSERT_EQ(write(fd.Get(), junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
        shutdown(fd.Get(), SHUT_WR);
        char answer[16];
        // The station closes the connection without an answer.
        EXPECT_LE(read(fd.Get(), answer, sizeof(answer)), 0);
    }
    // After all three, the window is still found and takes a post, so the station kept serving.
    const HWND window = FindWindowW(nullptr, L"Station Child Four");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PostMessageW(window, WM_CHILD_POST, 0, 7)) << GetLastError();
    EXPECT_EQ(child.Line(), "post 0 7");
}

TEST_F(UiStationTest, TheStationOfAProcessThatDiedIsCleanedAway) {
    // The forked process exits at once and is reaped, which leaves a pid that no running process
    // holds.
    const pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    waitpid(gone, nullptr, 0);
    const auto folder = station::StationFolder();
    ASSERT_TRUE(folder);
    const std::filesystem::path stale = *folder / (std::to_string(gone) + ".sock");
    // A socket that nobody listens on any more, as a crashed process leaves it.
    ASSERT_TRUE(ListenUnix(stale, 1));
    ASSERT_TRUE(std::filesystem::exists(stale));
    // A window search removes the dead process's socket as it goes, as the next check shows.
    EXPECT_EQ(FindWindowW(nullptr, L"Nobody"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(stale));
}

// A machine in a checkout a few folders deep: the station's sockets lie further down than a
// socket address can name.
class UiStationDeepFolderTest : public ::testing::Test {
  protected:
    // Makes the deep folder the folder of test machines while the machine is made in it.
    struct DeepTemp {
        // Keeps the current value of PAVREL_TEST_MACHINES so that Restore can put it back.
        DeepTemp() {
            const char* chosen = std::getenv("PAVREL_TEST_MACHINES");
            if (chosen != nullptr) {
                saved = chosen;
            }
            // The folder is named after this process's pid, and one 100-character segment below it
            // makes the path long.
            folder = std::filesystem::temp_directory_path() /
                     ("pavrel-deep-" + std::to_string(getpid())) / std::string(100, 'd');
            std::filesystem::create_directories(folder);
            setenv("PAVREL_TEST_MACHINES", folder.c_str(), 1);
        }
        void Restore() const {
            if (saved) {
                setenv("PAVREL_TEST_MACHINES", saved->c_str(), 1);
            } else {
                unsetenv("PAVREL_TEST_MACHINES");
            }
        }
        // Removes the pid folder, the parent of the deep one, so the whole tree goes.
        ~DeepTemp() {
            std::error_code ignored;
            std::filesystem::remove_all(folder.parent_path(), ignored);
        }
        std::optional<std::string> saved;
        std::filesystem::path folder;
    };

    // Members are made in order, m_temp before m_machine, so the machine is made while the
    // variable points to the deep folder; the constructor body runs after both and restores the
    // environment.
    UiStationDeepFolderTest() { m_temp.Restore(); }

    DeepTemp m_temp;
    platform::testing::TempMachine m_machine;
};

TEST_F(UiStationDeepFolderTest, WindowsAndTheSessionAreReachedThroughALongSocketPath) {
    const auto folder = station::StationFolder();
    ASSERT_TRUE(folder);
    // The folder alone is longer than a socket address can hold, so reaching the child proves that
    // the long path is handled.
    ASSERT_GT(folder->string().size(), sizeof(sockaddr_un::sun_path));
    Child child("Station Child Deep");
    ASSERT_EQ(child.Line(), "ready");
    const HWND window = FindWindowW(nullptr, L"Station Child Deep");
    ASSERT_NE(window, nullptr);
    // Three times 5 gives 15, as in ChildWindow's send handler.
    EXPECT_EQ(SendMessageW(window, WM_CHILD_SEND, 5, 0), 15);
    ASSERT_TRUE(PostMessageW(window, WM_CHILD_POST, 9, 1));
    EXPECT_EQ(child.Line(), "post 9 1");
    EXPECT_GE(EndDesktopSession(), 1);
    EXPECT_EQ(child.Line(), "query");
    EXPECT_EQ(child.Line(), "end 1");
    EXPECT_EQ(child.Line(), "bye");
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
