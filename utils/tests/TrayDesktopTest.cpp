// The real tray program on a real X11 desktop: an X server with a system tray, the service host
// with the plugin library and the scheme service on a machine with a fresh installation, and the
// pointer and keyboard driven through XTest as a user would. The desktop test skips only where
// Xvfb is missing and PAVREL_REQUIRE_X11 is not set (CI sets it).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "TrayTestSupport.h"
#include "child_process.h"
#include "deadlines.h"
#include "linux_users.h"
#include "platform/power_status.h"
#include "platform/registry.h"
#include "scheme_service_process.h"
#include "test_accounts.h"
#include "test_labels.h"
#include "x11_desktop.h"

PAVREL_SUITE_LABELS(TrayDesktopTest, process, x11);

namespace {

using namespace std::chrono_literals;
using platform::testing::ChildProcess;
using platform::testing::ScreenRect;
using platform::testing::X11Desktop;

// Waits for a condition that another process brings about: up to `wait` on a plain build, longer
// under a sanitizer. Each look runs a program, so it looks seldom.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds wait = 30s) {
    return platform::testing::WaitUntil(condition, wait, 50ms);
}

class TrayDesktopTest : public pavra_test::TrayHostTest {
  protected:
    // The installation records the built tray program, which these tests start.
    TrayDesktopTest() : TrayHostTest({}, true) {
        // A teacher, who may make schemes.
        m_userKind = platform::AccountKind::Administrator;
    }

    void SetUp() override {
        m_desktop = std::make_unique<X11Desktop>();
        PAVREL_REQUIRE_DESKTOP(*m_desktop);
        TrayHostTest::SetUp();
        if (HasFatalFailure())
            return;
        // On mains power no scheme switches a device off, so no device dialog comes first.
        ASSERT_TRUE(platform::notebook::SetAcOnline(true));
        m_service = std::make_unique<schemesvc::testing::SchemeServiceProcess>();
        ASSERT_TRUE(m_service->Started()) << m_service->Log();
    }

    void TearDown() override {
        if (m_tray) {
            m_tray->Stop();
            if (HasFailure())
                std::fprintf(stderr, "tray: %s\nlog: %s\n", m_tray->ErrorOutput().c_str(),
                             ReadLog().c_str());
        }
        m_tray.reset();
        m_service.reset();
        TrayHostTest::TearDown();
        m_desktop.reset();
    }

    // Starts the tray program, as the Linux user `user` when one is given, and waits until its
    // icon has settled in the tray.
    void StartTray(const platform::testing::LinuxUser* user = nullptr) {
        ChildProcess::Options options;
        options.env = m_desktop->Environment();
        const std::string sTray = pavlib_install::BuiltPrograms().tray.string();
        // setpriv takes the user's identity and then becomes the tray program, under its pid.
        m_tray = user ? std::make_unique<ChildProcess>(
                            "/usr/bin/setpriv",
                            std::vector<std::string>{"--reuid=" + std::to_string(user->Uid()),
                                                     "--regid=" + std::to_string(user->Gid()),
                                                     "--clear-groups", sTray},
                            options)
                      : std::make_unique<ChildProcess>(sTray, std::vector<std::string>{}, options);
        ASSERT_TRUE(m_tray->Started());
        // The tray takes the icon in and then finds it a place; the place counts once it stays.
        std::optional<ScreenRect> last;
        int nSteady = 0;
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::optional<ScreenRect> now = DockedIcon(*m_desktop, "Pavra");
                const bool bSame = now && last && now->x == last->x && now->y == last->y &&
                                   now->width == last->width && now->height == last->height;
                nSteady = bSame ? nSteady + 1 : 0;
                if (!now)
                    AnswerDeviceDialog();
                last = now;
                return nSteady >= 5 || !m_tray->Running();
            },
            25s))
            << "the icon never settled in the tray";
        ASSERT_TRUE(m_tray->Running());
        m_icon = *last;
    }

    // The start-up may first offer the devices the active scheme switches off; the user takes
    // the offer with Return, the pointer on the dialog.
    void AnswerDeviceDialog() {
        const std::optional<std::string> found = m_desktop->Run(
            "xdotool", {"search", "--onlyvisible", "--name", "^Devices Switched Off$"});
        std::istringstream ids(found.value_or(""));
        std::string id;
        if (ids >> id)
            (void)m_desktop->Run("xdotool",
                                 {"mousemove", "--window", id, "20", "20", "key", "Return"});
    }

    // The tray program's windows that show.
    std::set<std::string> ShownWindows() const {
        std::set<std::string> ids;
        const std::optional<std::string> found = m_desktop->Run(
            "xdotool", {"search", "--onlyvisible", "--pid", std::to_string(m_tray->Pid())});
        std::istringstream words(found.value_or(""));
        std::string id;
        while (words >> id)
            ids.insert(id);
        return ids;
    }

    // Waits for a window of the program that was not there before; its id, or empty.
    std::string WaitForNewWindow(const std::set<std::string>& before) {
        std::string sNew;
        WaitUntil(
            [&] {
                for (const std::string& id : ShownWindows()) {
                    if (before.count(id) == 0) {
                        sNew = id;
                        return true;
                    }
                }
                return false;
            },
            30s);
        return sNew;
    }

    void Input(const std::vector<std::string>& args) {
        ASSERT_TRUE(m_desktop->Run("xdotool", args).has_value());
    }
    void PointAtIcon() {
        Input({"mousemove", std::to_string(m_icon.x + m_icon.width / 2),
               std::to_string(m_icon.y + m_icon.height / 2)});
    }

    // A picture of the whole screen, for review.
    void Screenshot(const std::string& sName) {
        std::filesystem::create_directories(PAVRA_SCREENSHOTS);
        EXPECT_TRUE(m_desktop->Run(PAVREL_SCREENSHOT_TOOL,
                                   {std::string(PAVRA_SCREENSHOTS "/") + sName + ".png"}))
            << sName;
    }

    // The user right-clicks the icon, the pointer coming to it just before (too briefly for the
    // balloon), and the menu shows.
    // The pointer then goes into the menu: the keyboard's input follows it there when no window
    // holds the focus (as after a dialog closed).
    void OpenMenu() {
        const std::set<std::string> before = ShownWindows();
        Input({"mousemove", std::to_string(m_icon.x + m_icon.width / 2),
               std::to_string(m_icon.y + m_icon.height / 2), "click", "3"});
        const std::string sMenu = WaitForNewWindow(before);
        ASSERT_FALSE(sMenu.empty()) << "no menu came on the click";
        Input({"mousemove", "--window", sMenu, "20", "20"});
    }

    // The main dialog from the menu: from the end of the menu, the keyboard reaches Exit and then
    // the main dialog's item. Its window's id.
    std::string OpenMainDialog() {
        OpenMenu();
        if (HasFatalFailure())
            return "";
        Input({"key", "Up", "Up", "Return"});
        const std::string sMain = WaitForWindowTitled("Tavrin Power Manager");
        EXPECT_FALSE(sMain.empty()) << "no main dialog came from the menu";
        return sMain;
    }

    // A window that shows with that title; empty when none does.
    std::string WindowTitled(const std::string& sTitle) const {
        const std::optional<std::string> found =
            m_desktop->Run("xdotool", {"search", "--onlyvisible", "--name", "^" + sTitle + "$"});
        std::istringstream ids(found.value_or(""));
        std::string sId;
        ids >> sId;
        return sId;
    }
    // Waits for a window with that title to show; its id, or empty.
    std::string WaitForWindowTitled(const std::string& sTitle) const {
        std::string sId;
        WaitUntil([&] { return !(sId = WindowTitled(sTitle)).empty(); });
        return sId;
    }

    // Waits until the window holds the X input focus: keys go to the window that holds it, and a
    // window just shown takes it only when its program gets round to it (late on a busy machine),
    // so keys typed before then would go elsewhere.
    void WaitForFocus(const std::string& sWindow) {
        ASSERT_TRUE(WaitUntil([&] {
            std::istringstream words(m_desktop->Run("xdotool", {"getwindowfocus"}).value_or(""));
            std::string sId;
            return words >> sId && sId == sWindow;
        })) << "the window never took the keyboard's focus";
    }

    // The user clicks at x, y of the window.
    void ClickIn(const std::string& sWindow, int x, int y) {
        Input(
            {"mousemove", "--window", sWindow, std::to_string(x), std::to_string(y), "click", "1"});
    }

    static int ActiveScheme() {
        int nId = -1;
        Mirel_GetActivePwrScheme(&nId);
        return nId;
    }

    std::unique_ptr<X11Desktop> m_desktop;
    std::unique_ptr<schemesvc::testing::SchemeServiceProcess> m_service;
    std::unique_ptr<ChildProcess> m_tray;
    ScreenRect m_icon;
    // A Linux user of a test's own, removed after his programs have ended.
    std::unique_ptr<platform::testing::LinuxUser> m_pupil;
};

TEST_F(TrayDesktopTest, HoverShowsTheBalloonAClickTheMenuAndAChosenSchemeIsApplied) {
    StartTray();
    if (HasFatalFailure())
        return;
    // The tray gives the icon a square holder at least as large as the icon.
    EXPECT_EQ(m_icon.width, m_icon.height);
    EXPECT_GE(m_icon.width, 22);

    // The first run has made the built-in schemes; the first one is active.
    ASSERT_EQ(CSchemeEx::Initialize(), 1);
    std::vector<PWRDESP> list;
    ASSERT_TRUE(WaitUntil([&] { return CSchemeEx().EnumPwrSchemes(list) && list.size() >= 3; }));
    ASSERT_EQ(ActiveScheme(), list[0].nSchemeID);

    const std::set<std::string> idle = ShownWindows();
    PointAtIcon();
    const std::string sBalloon = WaitForNewWindow(idle);
    EXPECT_FALSE(sBalloon.empty()) << "no balloon came on the hover";

    std::set<std::string> before = ShownWindows();
    Input({"click", "3"});
    const std::string sMenu = WaitForNewWindow(before);
    ASSERT_FALSE(sMenu.empty()) << "no menu came on the click";
    Screenshot("desktop-tray-menu");

    // The battery item comes first and the separator is passed over: the second scheme is the
    // third item the keyboard reaches.
    Input({"key", "Down", "Down", "Down", "Return"});
    EXPECT_TRUE(WaitUntil([&] { return ActiveScheme() == list[1].nSchemeID; }));
    // The scheme service records the scheme it applied to the notebook.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return schemesvc::testing::RecordedSchemeId() ==
                   static_cast<std::uint32_t>(list[1].nSchemeID);
        },
        30s));
    EXPECT_TRUE(m_tray->Running());
}

TEST_F(TrayDesktopTest, ASchemeMadeInTheWizardShowsInTheMenuAndChosenThereIsApplied) {
    StartTray();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(CSchemeEx::Initialize(), 1);
    std::vector<PWRDESP> list;
    ASSERT_TRUE(WaitUntil([&] { return CSchemeEx().EnumPwrSchemes(list) && list.size() >= 3; }));

    const std::string sMain = OpenMainDialog();
    ASSERT_FALSE(sMain.empty());
    // New..., the name, Next > and Finish at their places in the windows.
    ClickIn(sMain, 507, 74);
    const std::string sWizard = WaitForWindowTitled("New Power Scheme");
    ASSERT_FALSE(sWizard.empty()) << "no wizard came on New";
    ClickIn(sWizard, 180, 73);
    WaitForFocus(sWizard);
    if (HasFatalFailure())
        return;
    Input({"type", "Evening"});
    // Each click a little aside of the last, so that none makes a double click. The buttons
    // stand 70 above the bottom of the sheet, which grows to 457 to show every row of the
    // installed configuration.
    for (const int x : {250, 270, 290})
        ClickIn(sWizard, x, 457 - 70 + 12);
    std::optional<PWRDESP> made;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (!CSchemeEx().EnumPwrSchemes(list))
                return false;
            for (const PWRDESP& scheme : list) {
                if (scheme.sName == L"Evening")
                    made = scheme;
            }
            return made.has_value();
        },
        30s))
        << "the wizard made no scheme";
    EXPECT_TRUE(WaitUntil([&] { return WindowTitled("New Power Scheme").empty(); }));
    Screenshot("desktop-main-dialog-new-scheme");
    // Cancel leaves the main dialog.
    ClickIn(sMain, 506, 402);
    ASSERT_TRUE(WaitUntil([&] { return WindowTitled("Tavrin Power Manager").empty(); }))
        << "the main dialog stayed";

    // The new scheme is the last one the menu lists; the menu's end is Exit and the main
    // dialog's item after a separator.
    OpenMenu();
    if (HasFatalFailure())
        return;
    Screenshot("desktop-tray-menu-new-scheme");
    Input({"key", "Up", "Up", "Up", "Return"});
    // The new scheme has the active scheme's values, which switch the modem off: the device
    // dialog comes first, and the user takes its offer.
    EXPECT_TRUE(WaitUntil(
        [&] {
            AnswerDeviceDialog();
            return ActiveScheme() == made->nSchemeID;
        },
        30s));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return schemesvc::testing::RecordedSchemeId() ==
                   static_cast<std::uint32_t>(made->nSchemeID);
        },
        30s));
    EXPECT_TRUE(m_tray->Running());
}

// A pupil's own tray, run as his own Linux user, whom the kernel keeps out of the machine's
// files: the option dialog's boxes change his own flags, and a scheme chosen from the menu is
// applied to the notebook.
TEST_F(TrayDesktopTest, APupilsOwnTrayTakesTheOptionDialogsFlagsAndSwitchesHisScheme) {
    PAVREL_REQUIRE_ROOT();
    std::string why;
    m_pupil = platform::testing::LinuxUser::Create("p", &why);
    ASSERT_TRUE(m_pupil) << why;
    platform::Account account;
    AsService([&] {
        account = platform::testing::AddTestAccount(L"pupil", platform::AccountKind::Limited,
                                                    m_pupil->Uid());
    });
    // His tray writes its log beside the others'.
    ASSERT_EQ(::chmod(LogFolder().c_str(), 01777), 0);
    ClearLog();
    StartTray(m_pupil.get());
    if (HasFatalFailure())
        return;

    // His first run has made the built-in schemes in his own list, which the host keeps.
    auto listed = [&](int nIndex) {
        int nValue = -1;
        AsService([&] {
            CPavlibProfile list;
            ASSERT_EQ(list.Initialize(L"UserSchemes.ini", nullptr, 0), 1);
            const std::wstring sKey = nIndex < 0 ? L"Number" : L"Scheme" + std::to_wstring(nIndex);
            nValue = static_cast<int>(platform::GetPrivateProfileIntW(
                account.sid.c_str(), sKey.c_str(), -1, list.GetFullPath()));
        });
        return nValue;
    };
    ASSERT_TRUE(WaitUntil([&] { return listed(-1) >= 3; })) << ReadLog();
    // His flags live in his own hive, which the service reads below HKEY_USERS.
    auto devShowFlag = [&] {
        platform::DWORD dwValue = 0xFFFFFFFF;
        AsService([&] {
            const std::wstring sKey = account.sid + L"\\Software\\Tavrin\\Pavra";
            platform::HKEY hKey = nullptr;
            if (platform::RegOpenKeyExW(platform::HKEY_USERS, sKey.c_str(), 0,
                                        platform::KEY_QUERY_VALUE,
                                        &hKey) != platform::ERROR_SUCCESS)
                return;
            platform::DWORD cbValue = sizeof(dwValue);
            platform::RegQueryValueExW(hKey, L"DevShowFlag", nullptr, nullptr,
                                       reinterpret_cast<platform::LPBYTE>(&dwValue), &cbValue);
            platform::RegCloseKey(hKey);
        });
        return dwValue;
    };
    const platform::DWORD dwBefore = devShowFlag();
    ASSERT_TRUE(dwBefore == 0 || dwBefore == 1) << dwBefore;

    // The main dialog from the menu, its Options button, and the device dialog's box ticked the
    // other way.
    const std::string sMain = OpenMainDialog();
    ASSERT_FALSE(sMain.empty());
    ClickIn(sMain, 88, 402);
    const std::string sOptions = WaitForWindowTitled("Options");
    ASSERT_FALSE(sOptions.empty()) << "no option dialog came on Options";
    ClickIn(sOptions, 26, 63);
    Screenshot("desktop-pupil-option-dialog");
    ClickIn(sOptions, 220, 110);
    ASSERT_TRUE(WaitUntil([&] { return WindowTitled("Options").empty(); }))
        << "the option dialog stayed";
    EXPECT_TRUE(WaitUntil([&] { return devShowFlag() == 1 - dwBefore; })) << devShowFlag();
    EXPECT_TRUE(WaitUntil([&] {
        return ReadLog().find("CSchemeOptionDlg: automatic start") != std::string::npos;
    })) << ReadLog();
    ClickIn(sMain, 506, 402);
    ASSERT_TRUE(WaitUntil([&] { return WindowTitled("Tavrin Power Manager").empty(); }))
        << "the main dialog stayed";

    // The last scheme of his list from the menu, whose end is Exit and the main dialog's item
    // after a separator.
    const int nLast = listed(listed(-1) - 1);
    ASSERT_GE(nLast, 0);
    OpenMenu();
    if (HasFatalFailure())
        return;
    Input({"key", "Up", "Up", "Up", "Return"});
    EXPECT_TRUE(WaitUntil(
        [&] {
            AnswerDeviceDialog();
            return schemesvc::testing::RecordedSchemeId() == static_cast<std::uint32_t>(nLast);
        },
        30s))
        << "applied " << schemesvc::testing::RecordedSchemeId().value_or(0) << ", not " << nLast
        << "\n"
        << ReadLog();
    EXPECT_TRUE(m_tray->Running());
}

}  // namespace
