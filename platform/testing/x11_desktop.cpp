/*
 * Brings up a throwaway X desktop for tests out of child processes. StartServer launches Xvfb and
 * learns its display number through a pipe. The constructor then starts trayer with an environment
 * pointing at that display and polls xdotool until the tray's window is visible. Run runs any X
 * client tool with the same environment and returns its output, and DockedIcon uses it with
 * xwininfo to find an icon's window inside the tray's panel. The destructor stops the tray before
 * the server it shows on.
 */
#include "x11_desktop.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

// The process's own environment, which Environment copies for the children.
extern char** environ;

namespace platform::testing {
namespace {

using namespace std::chrono_literals;

// Starts an X server and answers its display number, or -1.
int StartServer(std::unique_ptr<ChildProcess>* server) {
    // fds[0] is read here; fds[1] is the descriptor whose number goes to the server on its command
    // line.
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    // The server writes its display number to the descriptor once it accepts clients.
    ChildProcess::Options options;
    options.ownProcessGroup = true;
    *server = std::make_unique<ChildProcess>(
        "Xvfb",
        std::vector<std::string>{"-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp", "-noreset"},
        options);
    // Once this end is closed only the server holds the write end, so its exit makes read return 0
    // and the loop stop.
    close(fds[1]);
    std::string text;
    // Waits up to 20 seconds in polls of 100 ms, and gives up early as soon as the server stops
    // running.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && (*server)->Running()) {
        pollfd fd{fds[0], POLLIN, 0};
        if (poll(&fd, 1, 100) > 0) {
            char chunk[32];
            const ssize_t n = read(fds[0], chunk, sizeof(chunk));
            if (n <= 0) {
                break;
            }
            text.append(chunk, static_cast<std::size_t>(n));
            // The display number ends with a newline, so chunks are gathered until one comes. stoi
            // then reads the leading digits: "1\n" gives display 1.
            if (text.find('\n') != std::string::npos) {
                close(fds[0]);
                return std::stoi(text);
            }
        }
    }
    close(fds[0]);
    // The server object is dropped on failure, so HasServer reports false and a local run may
    // skip.
    server->reset();
    return -1;
}

}  // namespace

X11Desktop::X11Desktop() {
    m_display = StartServer(&m_server);
    // Without a server the tray is never started and m_started stays false.
    if (m_display < 0) {
        m_why = "Xvfb did not start (is it installed?)";
        return;
    }
    ChildProcess::Options options;
    options.ownProcessGroup = true;
    // The tray gets DISPLAY for this server and the xcb platform, whatever this process was
    // started with.
    options.env = Environment();
    m_tray = std::make_unique<ChildProcess>(
        "trayer",
        std::vector<std::string>{"--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                 "--width", "120", "--height", "32", "--SetDockType", "true"},
        options);
    // Icons dock once the tray's panel shows.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Stops early when trayer exits, for example when it cannot open the display.
    while (std::chrono::steady_clock::now() < deadline && TrayRunning()) {
        const std::optional<std::string> found =
            Run("xdotool", {"search", "--onlyvisible", "--class", "trayer"});
        // xdotool prints the ids of the windows it finds. Any non-empty output means a visible
        // trayer window exists.
        if (found && !found->empty()) {
            m_started = true;
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    // Reached on time-out or when the tray exits. HasServer is true here, so
    // PAVREL_REQUIRE_DESKTOP fails rather than skips.
    m_why = "the tray (trayer) did not show on the X server (is it installed?)";
}

X11Desktop::~X11Desktop() {
    // The tray is stopped before the server it is a client of.
    if (m_tray) {
        m_tray->Stop();
    }
    if (m_server) {
        m_server->Stop();
    }
}

std::vector<std::string> X11Desktop::Environment() const {
    std::vector<std::string> env;
    // Copies every variable except DISPLAY and QT_QPA_PLATFORM, then appends this desktop's
    // values. A value set to another display or to offscreen therefore never appears twice or
    // wins.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0 &&
            std::strncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0) {
            env.emplace_back(*entry);
        }
    }
    env.push_back("DISPLAY=" + Display());
    env.push_back("QT_QPA_PLATFORM=xcb");
    return env;
}

bool X11Desktop::TrayRunning() const {
    return m_tray && m_tray->Running();
}

std::optional<std::string> X11Desktop::Run(const std::string& tool,
                                           const std::vector<std::string>& args) const {
    ChildProcess::Options options;
    options.env = Environment();
    ChildProcess child(tool, args, options);
    // A tool that does not start, or whose Wait does not answer 0, gives no output at all, not
    // partial output.
    if (!child.Started() || child.Wait(20s) != 0) {
        return std::nullopt;
    }
    return child.Output();
}

std::optional<ScreenRect> DockedIcon(const X11Desktop& desktop, const std::string& name) {
    // The pattern is anchored, so only windows named exactly "panel" are searched.
    const std::optional<std::string> panels =
        desktop.Run("xdotool", {"search", "--name", "^panel$"});
    if (!panels) {
        return std::nullopt;
    }
    std::istringstream ids(*panels);
    std::string panel;
    // Every window id from the search is tried in turn. A panel whose tree cannot be read is
    // skipped rather than ending the search.
    while (ids >> panel) {
        const std::optional<std::string> tree = desktop.Run("xwininfo", {"-tree", "-id", panel});
        if (!tree) {
            continue;
        }
        // A child's line: 0x1a00003 "Pavra": ("pavra" "Pavra")  22x22+0+0  +1000+740
        std::istringstream lines(*tree);
        std::string line;
        // Quoting the name makes it match a whole window name, not part of a longer one.
        const std::string quoted = "\"" + name + "\"";
        while (std::getline(lines, line)) {
            if (line.find(quoted) == std::string::npos) {
                continue;
            }
            std::istringstream words(line);
            std::vector<std::string> fields;
            std::string word;
            while (words >> word) {
                fields.push_back(word);
            }
            // A matching line needs at least the geometry and the absolute position as its last
            // two fields.
            if (fields.size() < 2) {
                continue;
            }
            ScreenRect rect;
            int rx = 0;
            int ry = 0;
            // The second-to-last field gives the size and the offset in the parent, e.g.
            // "22x22+0+0". The last field gives the position on the screen, e.g. "+1000+740".
            // Together they make x 1000, y 740, width 22 and height 22; the offset in the parent
            // is read and dropped.
            if (std::sscanf(fields[fields.size() - 2].c_str(), "%dx%d+%d+%d", &rect.width,
                            &rect.height, &rx, &ry) == 4 &&
                std::sscanf(fields.back().c_str(), "+%d+%d", &rect.x, &rect.y) == 2) {
                return rect;
            }
        }
    }
    // No panel had a line with the name and readable geometry, so the icon is not docked yet.
    return std::nullopt;
}

}  // namespace platform::testing
