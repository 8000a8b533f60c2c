// A notification icon in a real X11 system tray: an X server (Xvfb) with a tray (trayer), the icon
// docked there, and the pointer moved and clicked on it (xdotool) as a user would. The test skips
// only when Xvfb cannot start and PAVREL_REQUIRE_X11 is not set; a missing tray or pointer tool is
// a failure.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"
#include "platform/ui/system.h"
#include "platform/ui/ui.h"
#include "platform/ui/window.h"
#include "platform/ui/window_functions.h"

namespace platform::ui {
namespace {

using namespace std::chrono_literals;

constexpr UINT WM_TRAY = WM_USER;

using platform::testing::ChildProcess;

// A program of the desktop, with the programs it starts in its process group.
std::unique_ptr<ChildProcess> StartProgram(const std::string& program,
                                           const std::vector<std::string>& args) {
    ChildProcess::Options options;
    options.ownProcessGroup = true;
    return std::make_unique<ChildProcess>(program, args, options);
}

// Starts an X server and answers its display number, or none with the reason.
std::optional<int> StartXvfb(std::unique_ptr<ChildProcess>* server, std::string* why) {
    int fds[2];
    if (pipe(fds) != 0) {
        *why = "no pipe";
        return std::nullopt;
    }
    // The server writes its display number to the descriptor once it accepts clients.
    *server = StartProgram("Xvfb", {"-displayfd", std::to_string(fds[1]), "-screen", "0",
                                    "640x480x24", "-nolisten", "tcp", "-noreset"});
    close(fds[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{fds[0], POLLIN, 0};
        if (poll(&fd, 1, 100) > 0) {
            char chunk[32];
            const ssize_t n = read(fds[0], chunk, sizeof(chunk));
            if (n <= 0) {
                break;
            }
            text.append(chunk, static_cast<std::size_t>(n));
            if (text.find('\n') != std::string::npos) {
                close(fds[0]);
                return std::stoi(text);
            }
        }
        if (!(*server)->Running()) {
            break;
        }
    }
    close(fds[0]);
    *why = "Xvfb did not start (is it installed?)";
    return std::nullopt;
}

class TrayWindow : public Window {
  public:
    TrayWindow() {
        EXPECT_TRUE(
            CreateEx(0, L"TestTrayX11", L"Tray test", WS_POPUP, RECT{0, 0, 1, 1}, nullptr, 0));
        OnMessage(WM_TRAY, [this](WPARAM id, LPARAM mouse) -> LRESULT {
            if (id == 1) {
                seen.push_back(static_cast<UINT>(mouse));
            }
            return 0;
        });
    }
    bool Saw(UINT mouse) const { return std::find(seen.begin(), seen.end(), mouse) != seen.end(); }
    std::vector<UINT> seen;
};

bool Pointer(const std::vector<std::string>& args) {
    ChildProcess tool("xdotool", args);
    return tool.Wait(20s) == 0;
}

TEST(UiTrayX11Test, ATrayIconTakesRealMouseInputOnAnX11Desktop) {
    std::unique_ptr<ChildProcess> server;
    std::string why;
    const std::optional<int> display = StartXvfb(&server, &why);
    if (!display) {
        // A developer's machine may have no X server; CI has one and says so (scripts/test).
        if (std::getenv("PAVREL_REQUIRE_X11") != nullptr) {
            FAIL() << why;
        }
        GTEST_SKIP() << why;
    }
    setenv("DISPLAY", (":" + std::to_string(*display)).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::unique_ptr<ChildProcess> tray =
        StartProgram("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                "--width", "120", "--height", "32", "--SetDockType", "true"});
    {
        int argc = 1;
        char name[] = "ui_tray_x11_test";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        UiOptions options;
        options.windowStation = false;
        options.sessionEnd = false;
        ASSERT_TRUE(InitializeUi(options));
        {
            TrayWindow window;
            NOTIFYICONDATAW data;
            data.hWnd = window.GetSafeHwnd();
            data.uID = 1;
            data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
            data.uCallbackMessage = WM_TRAY;
            data.hIcon = LoadIconW(nullptr, IDI_EXCLAMATION);
            ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));

            // The tray may start after the icon; the icon docks when it does.
            NOTIFYICONIDENTIFIER identifier;
            identifier.hWnd = window.GetSafeHwnd();
            identifier.uID = 1;
            // The tray takes the icon in and then finds it a place; the place counts once it
            // stays the same while events come and go.
            RECT where{};
            RECT last{};
            int steady = 0;
            ASSERT_TRUE(PumpMessagesUntil(
                [&] {
                    RECT now{};
                    const bool shown = Shell_NotifyIconGetRect(&identifier, &now) == S_OK &&
                                       now.right > now.left && now.left >= 0 && now.top >= 0 &&
                                       now.right <= GetSystemMetrics(SM_CXSCREEN) &&
                                       now.bottom <= GetSystemMetrics(SM_CYSCREEN);
                    const bool same = shown && now.left == last.left && now.top == last.top &&
                                      now.right == last.right && now.bottom == last.bottom;
                    steady = same ? steady + 1 : 0;
                    last = now;
                    where = now;
                    return steady >= 10;
                },
                30s))
                << "the icon never settled in the tray (is trayer installed and running?)";
            EXPECT_TRUE(tray->Running());
            // A picture of the tray with the icon in it, for review.
            QGuiApplication::primaryScreen()
                ->grabWindow(0, where.left - 60, where.top - 8, 140, 40)
                .save(QStringLiteral(UI_SCREENSHOTS "/tray-x11.png"));
            const int x = (where.left + where.right) / 2;
            const int y = (where.top + where.bottom) / 2;

            ASSERT_TRUE(Pointer({"mousemove", std::to_string(x), std::to_string(y)}));
            ASSERT_TRUE(PumpMessagesUntil([&] { return window.Saw(WM_MOUSEMOVE); }, 15s));
            POINT cursor{};
            ASSERT_TRUE(GetCursorPos(&cursor));
            EXPECT_EQ(cursor.x, x);
            EXPECT_EQ(cursor.y, y);

            ASSERT_TRUE(Pointer({"click", "1"}));
            ASSERT_TRUE(PumpMessagesUntil([&] { return window.Saw(WM_LBUTTONUP); }, 15s));
            EXPECT_TRUE(window.Saw(WM_LBUTTONDOWN));

            ASSERT_TRUE(Pointer({"click", "3"}));
            ASSERT_TRUE(PumpMessagesUntil([&] { return window.Saw(WM_RBUTTONUP); }, 15s));

            ASSERT_TRUE(Pointer({"click", "--repeat", "2", "--delay", "60", "1"}));
            ASSERT_TRUE(PumpMessagesUntil([&] { return window.Saw(WM_LBUTTONDBLCLK); }, 15s));

            EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
        }
        ShutdownUi();
    }
    tray->Stop();
    server->Stop();
}

}  // namespace
}  // namespace platform::ui

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
