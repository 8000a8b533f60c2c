// A real X11 desktop for tests: an X server (Xvfb) with a system tray (trayer) that docks
// notification icons, and the pointer and keyboard driven through the XTest extension (xdotool)
// as a user would. A developer's machine may lack Xvfb: the desktop then says why, and a test
// skips unless PAVREL_REQUIRE_X11 is set (CI), where it fails.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

namespace platform::testing {

class X11Desktop {
  public:
    // Starts the server and the tray and waits until the tray shows; Started() tells whether
    // both did, Why() why not.
    X11Desktop();
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    [[nodiscard]] bool Started() const { return m_started; }
    // Whether the X server itself runs: a desktop without one may be skipped locally.
    [[nodiscard]] bool HasServer() const { return m_server != nullptr && m_display >= 0; }
    [[nodiscard]] const std::string& Why() const { return m_why; }
    // ":N", for DISPLAY.
    [[nodiscard]] std::string Display() const { return ":" + std::to_string(m_display); }
    // Whether the tray program still runs.
    [[nodiscard]] bool TrayRunning() const;

    // This process's environment for a program on this desktop: DISPLAY names it, and a Qt
    // program shows on it.
    [[nodiscard]] std::vector<std::string> Environment() const;

    // Runs an X client tool (xdotool, xwininfo) on this display and answers its output, or none
    // when it failed.
    [[nodiscard]] std::optional<std::string> Run(const std::string& tool,
                                                 const std::vector<std::string>& args) const;

  private:
    std::unique_ptr<ChildProcess> m_server;
    std::unique_ptr<ChildProcess> m_tray;
    int m_display = -1;
    bool m_started = false;
    std::string m_why;
};

// A rectangle of the screen, in pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The place of the notification icon whose window is named `name` in the tray's panel, once it
// has been docked there; none while it is not.
[[nodiscard]] std::optional<ScreenRect> DockedIcon(const X11Desktop& desktop,
                                                   const std::string& name);

// The test's verdict on a desktop that could not start: a failure in CI (CI or PAVREL_REQUIRE_X11
// set, as for the other tests that need something of the machine) and when only the tray is
// missing, else a skip with the reason (the caller returns when this answers true).
#define PAVREL_REQUIRE_DESKTOP(desktop)                                                          \
    do {                                                                                         \
        if (!(desktop).Started()) {                                                              \
            if ((desktop).HasServer() || std::getenv("PAVREL_REQUIRE_X11") || std::getenv("CI")) \
                FAIL() << (desktop).Why();                                                       \
            GTEST_SKIP() << (desktop).Why();                                                     \
        }                                                                                        \
    } while (false)

}  // namespace platform::testing
