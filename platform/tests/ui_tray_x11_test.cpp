// A notification icon in a real X11 system tray: an X server (Xvfb) with a tray (trayer), the icon
// docked there, and the pointer moved and clicked on it (xdotool) as a user would. The test skips
// only when Xvfb cannot start and PAVREL_REQUIRE_X11 is not set; a missing tray or pointer tool is
// a failure.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/runtime_folder.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"
#include "platform/ui/system.h"
#include "platform/ui/ui.h"
#include "platform/ui/window.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"
#include "x11_desktop.h"

PAVREL_SUITE_LABELS(UiTrayX11Test, process, x11);

namespace platform::ui {
namespace {

using namespace std::chrono_literals;

constexpr UINT WM_TRAY = WM_USER;

using platform::testing::X11Desktop;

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

TEST(UiTrayX11Test, ATrayIconTakesRealMouseInputOnAnX11Desktop) {
    X11Desktop desktop;
    PAVREL_REQUIRE_DESKTOP(desktop);
    setenv("DISPLAY", desktop.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const auto pointer = [&](const std::vector<std::string>& args) {
        return desktop.Run("xdotool", args).has_value();
    };
    {
        int argc = 1;
        char name[] = "ui_tray_x11_test";
        char* argv[] = {name, nullptr};
        (void)platform::UsePrivateRuntimeFolder();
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
                << "the icon never settled in the tray (is trayer installed and running?): "
                << last.left << "," << last.top << " - " << last.right << "," << last.bottom;
            EXPECT_TRUE(desktop.TrayRunning());
            // The tray gives the icon a square holder at least as large as the icon.
            EXPECT_EQ(where.right - where.left, where.bottom - where.top);
            EXPECT_GE(where.right - where.left, 22);
            // A picture of the tray with the icon in it, for review.
            QGuiApplication::primaryScreen()
                ->grabWindow(0, where.left - 60, where.top - 8, 140, 40)
                .save(QStringLiteral(UI_SCREENSHOTS "/tray-x11.png"));
            const int x = (where.left + where.right) / 2;
            const int y = (where.top + where.bottom) / 2;

            ASSERT_TRUE(pointer({"mousemove", std::to_string(x), std::to_string(y)}));
            ASSERT_TRUE(PumpMessagesUntil([&] { return window.Saw(WM_MOUSEMOVE); }, 15s));
            POINT cursor{};
            ASSERT_TRUE(GetCursorPos(&cursor));
            EXPECT_EQ(cursor.x, x);
            EXPECT_EQ(cursor.y, y);

            ASSERT_TRUE(pointer({"click", "1"}));
            ASSERT_TRUE(PumpMessagesUntil([&] { return window.Saw(WM_LBUTTONUP); }, 15s));
            EXPECT_TRUE(window.Saw(WM_LBUTTONDOWN));

            ASSERT_TRUE(pointer({"click", "3"}));
            ASSERT_TRUE(PumpMessagesUntil([&] { return window.Saw(WM_RBUTTONUP); }, 15s));

            ASSERT_TRUE(pointer({"click", "--repeat", "2", "--delay", "60", "1"}));
            ASSERT_TRUE(PumpMessagesUntil([&] { return window.Saw(WM_LBUTTONDBLCLK); }, 15s));

            EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
        }
        ShutdownUi();
    }
}

}  // namespace
}  // namespace platform::ui

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const std::optional<int> listed = platform::testing::ListTestLabelsIfAsked(argc, argv))
        return *listed;
    return RUN_ALL_TESTS();
}
