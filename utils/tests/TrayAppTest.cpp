// The tray application itself: the icon rules, the cursor watcher, the hidden window's menu and
// clicks, the per-user start, the power-status poll, and the start-up of the program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "Balloon2Dlg.h"
#include "DummyDlg.h"
#include "PavraApp.h"
#include "PavraGlobals.h"
#include "PavraTray.h"
#include "TrayDialogSupport.h"
#include "child_process.h"
#include "mirel/pm.h"
#include "platform/handles.h"
#include "platform/machine.h"
#include "platform/module_table.h"
#include "platform/paths.h"
#include "platform/power_status.h"
#include "platform/sync.h"
#include "platform/ui/menus.h"
#include "platform/ui/shell.h"
#include "platform/ui/system.h"
#include "scheme_service_process.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(CursorWatcherTest, process, threads);
PAVREL_SUITE_LABELS(DummyDlgTest, process);
PAVREL_TEST_LABELS(DummyDlgTest,
                   UnpluggingChangesTheIconWithinOnePollAndOffersTheDevicesTheSchemeSwitchesOff,
                   process, threads);
PAVREL_TEST_LABELS(DummyDlgTest, TheWindowGoesCleanlyWithAPollInFlight, process, threads);
PAVREL_TEST_LABELS(DummyDlgTest, AStopInThePauseEndsThePollThreadAtOnceWithoutAnotherPoll, process,
                   threads);
PAVREL_SUITE_LABELS(PavraRunTest, process);
PAVREL_SUITE_LABELS(PavraStartTest, process);
PAVREL_SUITE_LABELS(TrayIconRulesTest, unit);

namespace pavra_test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// A hidden window that records the tray notifications and requests posted to it.
class Recorder : public platform::ui::Window {
  public:
    // The class name and title let other code find this window. Given DUMMY_WINDOW_TITLE, it is
    // taken for a running tray's window. Each handler only records the message and answers 0.
    explicit Recorder(const wchar_t* szTitle = L"Recorder") {
        EXPECT_TRUE(CreateEx(0, L"TrayTestRecorder", szTitle, platform::WS_POPUP,
                             platform::RECT{0, 0, 10, 10}, nullptr, 0));
        for (platform::UINT nMessage : {WM_TRAY_NOTIFY, WM_DUMMY_REQUEST}) {
            OnMessage(nMessage, [this, nMessage](platform::WPARAM w, platform::LPARAM l) {
                received.push_back({nMessage, w, l});
                return platform::LRESULT{0};
            });
        }
    }
    struct Received {
        platform::UINT nMessage;
        platform::WPARAM wParam;
        platform::LPARAM lParam;
    };
    // Matches on the message and lParam only, because a tray notification carries the mouse
    // message in lParam.
    int Count(platform::UINT nMessage, platform::LPARAM lParam) const {
        int n = 0;
        for (const Received& r : received)
            n += r.nMessage == nMessage && r.lParam == lParam ? 1 : 0;
        return n;
    }
    std::vector<Received> received;
};

// Closes every device dialog that shows, with Cancel, and counts them.
class DeviceDialogCloser {
  public:
    // The Qt timer fires only while the test pumps messages, so dialogs are closed only during a
    // pump. m_hLast keeps one dialog from being counted twice while its Cancel is still being
    // handled.
    DeviceDialogCloser() : m_sTitle(LoadResString(483)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            platform::HWND hWnd = platform::FindWindowW(platform::kDialogClass, m_sTitle.c_str());
            if (hWnd != nullptr && platform::IsWindowVisible(hWnd) && hWnd != m_hLast) {
                m_hLast = hWnd;
                ++m_nClosed;
                ClickButton(hWnd, platform::IDCANCEL);
            }
        });
        m_timer.start(10);
    }
    int Closed() const { return m_nClosed; }

  private:
    std::wstring m_sTitle;
    QTimer m_timer;
    platform::HWND m_hLast = nullptr;
    int m_nClosed = 0;
};

void Pump(std::chrono::milliseconds limit) {
    (void)platform::ui::PumpMessagesUntil([] { return false; }, limit);
}

TEST(TrayIconRulesTest, TheIconFollowsThePowerSourceAndTheBatteryLevel) {
    struct Case {
        int nStatus;
        int nPercent;
        int nIcon;
    };
    // clang-format off
    const Case cases[] = {
        {1, 80, TRAY_ICON_MAINS},   {4, 80, TRAY_ICON_CHARGING},
        {2, -1, TRAY_ICON_LOW},     {2, 29, TRAY_ICON_LOW},      {2, 30, TRAY_ICON_MIDDLE},
        {2, 59, TRAY_ICON_MIDDLE},  {2, 60, TRAY_ICON_HIGH},     {2, 100, TRAY_ICON_HIGH},
        {0, 50, TRAY_ICON_UNKNOWN}, {-1, 50, TRAY_ICON_UNKNOWN}, {3, 50, TRAY_ICON_UNKNOWN},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nStatus << " at " << c.nPercent << " %");
        EXPECT_EQ(TrayIconIdFor(c.nStatus, c.nPercent), c.nIcon);
    }
}

TEST(TrayIconRulesTest, MainsAndChargingAreOnePowerSourceAndTheFirstReadingIsAChange) {
    struct Case {
        int nOld;
        int nNew;
        bool bChange;
    };
    // clang-format off
    const Case cases[] = {
        {2, 2, false}, {2, 1, true},  {2, 4, true},  {2, -1, true}, {2, 0, true},
        {0, 0, true},  {0, 1, true},  {0, 2, true},
        {1, 2, true},  {4, 2, true},  {-1, 2, true},
        {1, 4, false}, {4, 1, false}, {1, -1, false}, {-1, 4, false}, {1, 0, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nOld << " -> " << c.nNew);
        EXPECT_EQ(IsPowerSourceChange(c.nOld, c.nNew), c.bChange);
    }
}

TEST(TrayIconRulesTest, SetIconAddsChangesAndRemovesAndAddsAgainAfterAFailedChange) {
    Recorder owner;
    CTray tray;
    // Handle and callback message are set by hand, as the start-up would.
    tray.m_nid.hWnd = owner.GetSafeHwnd();
    tray.m_nid.uCallbackMessage = WM_TRAY_NOTIFY;
    auto shown = [&] {
        for (const platform::ui::NotifyIconInfo& icon : platform::ui::NotifyIcons()) {
            if (icon.window == owner.GetSafeHwnd() && icon.id == TRAY_ICON_ID)
                return true;
        }
        return false;
    };
    // Nothing shown: removing calls nothing and answers TRUE.
    EXPECT_TRUE(tray.SetIcon(nullptr));
    EXPECT_FALSE(shown());
    platform::HICON hIcon = platform::LoadIconW(nullptr, platform::IDI_APPLICATION);
    ASSERT_NE(hIcon, nullptr);
    EXPECT_TRUE(tray.SetIcon(hIcon));
    EXPECT_TRUE(shown());
    // After adding, only the icon and the callback message are marked; no tooltip flag is set.
    EXPECT_EQ(tray.m_nid.uFlags, platform::NIF_ICON | platform::NIF_MESSAGE);
    // With the icon present, this call is a modify and succeeds.
    EXPECT_TRUE(tray.SetIcon(hIcon));
    // The shell lost the icon: the change fails and forgets it, the next call adds it again.
    platform::NOTIFYICONDATAW remove = tray.m_nid;
    // The icon is deleted directly, bypassing the tray object, as if the shell had lost it.
    ASSERT_TRUE(platform::Shell_NotifyIconW(platform::NIM_DELETE, &remove));
    EXPECT_FALSE(tray.SetIcon(hIcon));
    EXPECT_EQ(tray.m_nid.hIcon, nullptr);
    EXPECT_TRUE(tray.SetIcon(hIcon));
    EXPECT_TRUE(shown());
    EXPECT_TRUE(tray.SetIcon(nullptr));
    EXPECT_FALSE(shown());
}

TEST(CursorWatcherTest, ACursorRestingOnTheIconGivesOneHoverAndLeavingItOneLeave) {
    Recorder owner;
    CMsgTrayPos watcher;
    // The fields are filled by hand, as the start-up would, so the watcher reports to the
    // recorder.
    watcher.m_hWnd = owner.GetSafeHwnd();
    watcher.m_uID = TRAY_ICON_ID;
    watcher.m_uMsg = WM_TRAY_NOTIFY;
    ASSERT_TRUE(platform::SetCursorPos(100, 100));
    // Two moves in a row still give a single hover.
    watcher.OnMouseMove();
    watcher.OnMouseMove();
    // Resting: the watcher looks several times and sees no leave.
    Pump(1000ms);
    EXPECT_EQ(owner.Count(WM_TRAY_NOTIFY, platform::WM_MOUSEHOVER), 1);
    EXPECT_EQ(owner.Count(WM_TRAY_NOTIFY, platform::WM_MOUSELEAVE), 0);
    ASSERT_TRUE(platform::SetCursorPos(300, 300));
    EXPECT_TRUE(platform::ui::PumpMessagesUntil(
        [&] { return owner.Count(WM_TRAY_NOTIFY, platform::WM_MOUSELEAVE) > 0; }, 5s));
    // Another 900 ms shows that the leave is reported once, not on every look.
    Pump(900ms);
    EXPECT_EQ(owner.Count(WM_TRAY_NOTIFY, platform::WM_MOUSELEAVE), 1);
    // A new stay on the icon gives a new hover.
    watcher.OnMouseMove();
    // After a leave, the next move counts as a new stay.
    Pump(50ms);
    EXPECT_EQ(owner.Count(WM_TRAY_NOTIFY, platform::WM_MOUSEHOVER), 2);
}

// The hidden window on a machine with a fresh installation, a service host and the scheme
// service; platform waits run at a hundredth of their length, so a poll comes every 100 ms.
// A teacher's, who may change a scheme's values directly.
class DummyDlgTest : public TraySchemeServiceTest {
  protected:
    void SetUp() override {
        TraySchemeServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        // The setting "1" runs platform waits at a hundredth of their length.
        ASSERT_TRUE(m_machine.Get().SetSetting(platform::kSleepPercentSetting, L"1"));
        // The global list is emptied so schemes from an earlier test do not carry over.
        g_SchemeList.clear();
    }
    void TearDown() override {
        if (HasFailure())
            std::fprintf(stderr, "host: %s\nscheme service: %s\n", m_host->Log().c_str(),
                         m_service ? m_service->Log().c_str() : "");
        // The menu observer's lambdas capture locals of the finished test, so the observer is
        // cleared before anything else.
        platform::ui::SetMenuShownObserver(nullptr);
        // The window goes before the base class's TearDown runs.
        m_pDlg.reset();
        g_pDummyDlg = nullptr;
        TraySchemeServiceTest::TearDown();
    }

    // The window as start-up makes it, up to the poll; without the per-user start the user keeps
    // Windows' own active scheme, and the service has less to do (the threaded tests run beside
    // slow checked services).
    CDummyDlg& MakeWindow(bool bUserStart = true) {
        m_pDlg = std::make_unique<CDummyDlg>();
        // Set before Create so code using the global, such as the exit timer in PavraRunTest,
        // finds this window.
        g_pDummyDlg = m_pDlg.get();
        EXPECT_TRUE(m_pDlg->Create(129, nullptr));
        // The title a second instance searches for.
        m_pDlg->SetWindowText(DUMMY_WINDOW_TITLE);
        if (bUserStart)
            EXPECT_EQ(m_pDlg->InitCfgFile(), 1);
        else
            EXPECT_EQ(CSchemeEx::Initialize(), 1);
        m_pDlg->DetectWirelessDevices();
        m_pDlg->LoadDeviceItemList();
        return *m_pDlg;
    }
    void Notify(platform::UINT nMouse) {
        // Posted like a shell notification, with the icon id in wParam and the mouse message in
        // lParam, so it is handled while the test pumps.
        platform::PostMessageW(m_pDlg->GetSafeHwnd(), WM_TRAY_NOTIFY, TRAY_ICON_ID, nMouse);
    }
    static int ActiveScheme() {
        // -1 remains if the call gives no scheme.
        int nId = -1;
        Mirel_GetActivePwrScheme(&nId);
        return nId;
    }
    // The commands of the menu's items, separators as 0xFFFFFFFF.
    static std::vector<platform::UINT> Commands(platform::HMENU hMenu) {
        std::vector<platform::UINT> ids;
        for (int i = 0; i < platform::GetMenuItemCount(hMenu); ++i)
            ids.push_back(platform::GetMenuItemID(hMenu, i));
        return ids;
    }

    std::unique_ptr<CDummyDlg> m_pDlg;
};

TEST_F(DummyDlgTest, TheFirstRunMakesTheThreeBuiltInSchemesAndTheClassSchemeActive) {
    MakeWindow();
    std::vector<PWRDESP> list;
    CSchemeEx().EnumPwrSchemes(list);
    ASSERT_EQ(list.size(), 3u);
    const std::wstring names[] = {LoadResString(413), LoadResString(414), LoadResString(415)};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].sName, names[i]);
        // The built-in schemes get icons 1, 2 and 3 in the listed order.
        EXPECT_EQ(GetSchemeIconNum(list[i].nSchemeID), static_cast<int>(i) + 1);
        EXPECT_EQ(m_pDlg->GetSchemeIfShow(list[i].nSchemeID), 1);
    }
    EXPECT_EQ(ActiveScheme(), list[0].nSchemeID);
    EXPECT_EQ(GetDevShowFlag(), 1);
    EXPECT_EQ(GetShowUseTimeFlag(), 0);
    EXPECT_THAT(ReadLog("pavra2.log"), HasSubstr("default=1,show=1,icon=3"));

    // A second start of the same user finds the schemes and makes no more.
    CDummyDlg again;
    // A second object on the same user runs the per-user start again without creating a window.
    EXPECT_EQ(again.InitCfgFile(), 1);
    CSchemeEx().EnumPwrSchemes(list);
    EXPECT_EQ(list.size(), 3u);
}

// The names of the user's listed schemes, each with how often it is listed.
std::map<std::wstring, int> ListedNames() {
    std::vector<PWRDESP> list;
    CSchemeEx().EnumPwrSchemes(list);
    std::map<std::wstring, int> names;
    for (const PWRDESP& entry : list)
        ++names[entry.sName];
    return names;
}

std::map<std::wstring, int> BuiltInNamesOnce() {
    return {{LoadResString(413), 1}, {LoadResString(414), 1}, {LoadResString(415), 1}};
}

using platform::testing::ChildProcess;

TEST_F(DummyDlgTest, ATrayKilledDuringItsFirstRunHasItFinishedByTheNextStart) {
    ASSERT_EQ(CSchemeEx::Initialize(), 1);
    ChildProcess::Options options;
    options.env = std::vector<std::string>{"QT_QPA_PLATFORM=offscreen",
                                           "PAVREL_MACHINE=" + m_machine.Folder().string()};
    // The child gets the same machine folder through the environment, so it works on this test's
    // machine.
    const std::filesystem::path tray = pavlib_install::BuiltPrograms().tray;
    // How long a whole first run of the program takes here: the kills fall inside it.
    const auto begin = std::chrono::steady_clock::now();
    {
        ChildProcess whole(tray, {}, options);
        ASSERT_TRUE(whole.Started());
        ASSERT_TRUE(platform::ui::PumpMessagesUntil(
            [&] {
                return GetFirstRunState() == FIRST_RUN_NONE && ListedNames() == BuiltInNamesOnce();
            },
            30s))
            << whole.ErrorOutput();
    }
    const auto firstRunMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - begin)
                                .count();
    // The fixed seed repeats the same kill moments on every run.
    std::mt19937 random(20261217);
    // Kill moments spread evenly from the start to the measured end of a full first run.
    std::uniform_int_distribution<long> moment(0, firstRunMs);
    for (int nRound = 0; nRound < 12; ++nRound) {
        // A fresh user again: no schemes of his own, so the next start is a first run.
        ASSERT_EQ(Mirel_ClearPwrScheme(0), 0);
        const long nKillMs = moment(random);
        SCOPED_TRACE("killed after " + std::to_string(nKillMs) + " ms");
        {
            ChildProcess cut(tray, {}, options);
            ASSERT_TRUE(cut.Started());
            std::this_thread::sleep_for(std::chrono::milliseconds(nKillMs));
            cut.Signal(SIGKILL);
            cut.Wait(10s);
        }
        CDummyDlg again;
        // The start in this process must finish any half-done first run: each built-in listed once
        // and the first-run state back to none.
        EXPECT_EQ(again.InitCfgFile(), 1);
        EXPECT_EQ(ListedNames(), BuiltInNamesOnce());
        EXPECT_EQ(GetFirstRunState(), FIRST_RUN_NONE);
    }
}

// The user's scheme profile on the drive.
std::filesystem::path ProfileFile() {
    CPavlibProfile profile;
    EXPECT_EQ(profile.Initialize(L"PavrelProfile.ini", nullptr, 0), 1);
    // An empty path if the profile's path has no host equivalent.
    return platform::ToHostPath(profile.GetFullPath()).value_or("");
}

std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST_F(DummyDlgTest, ASpoiltProfileKeepsTheUsersSchemes) {
    struct Spoilt {
        const char* szName;
        std::string (*spoil)(const std::string& good);
        bool bUnreadable;  // whether no entry of the last scheme can be read from it
    };
    // clang-format off
    const Spoilt cases[] = {
        {"cut to half",  [](const std::string& good) { return good.substr(0, good.size() / 2); },         true},
        {"random bytes", [](const std::string& good) {
             // The fixed seed gives the same bytes on every run.
             std::mt19937 random(7);
             std::string bytes(good.size(), '\0');
             for (char& c : bytes)
                 c = static_cast<char>(random() & 0xFF);
             return bytes;
         },                                                                                                 true},
        {"empty",        [](const std::string&) { return std::string(); },                                 true},
        {"UTF-16",       [](const std::string& good) {
             // The FF FE byte-order mark, then each byte followed by a zero byte: a UTF-16
             // little-endian copy of the text, which is still readable, so no log line is
             // expected.
             std::string wide = "\xFF\xFE";
             for (char c : good) {
                 wide += c;
                 wide += '\0';
             }
             return wide;
         },                                                                                                 false},
    };
    // clang-format on
    MakeWindow();
    PWRSCHEMEREC rec = SchemeToAdd(L"Lecture", 0);
    // An own scheme with its own icon, so the check also covers a scheme that is not built in.
    rec.IconNum = 5;
    ASSERT_GE(CSchemeEx().AddPwrSchemeAll(rec), 0);
    std::map<std::wstring, int> expected = BuiltInNamesOnce();
    expected[L"Lecture"] = 1;
    ASSERT_EQ(ListedNames(), expected);
    const std::filesystem::path profile = ProfileFile();
    // Snapshot with all four schemes; it is written back after each case so the cases do not build
    // on each other.
    const std::string good = FileBytes(profile);
    ASSERT_FALSE(good.empty());
    for (const Spoilt& spoilt : cases) {
        SCOPED_TRACE(spoilt.szName);
        WriteBytes(profile, spoilt.spoil(good));
        ClearLog();
        CDummyDlg again;
        EXPECT_EQ(again.InitCfgFile(), 1);
        EXPECT_EQ(ListedNames(), expected);
        std::vector<PWRDESP> list;
        CSchemeEx().EnumPwrSchemes(list);
        for (const PWRDESP& entry : list)
            EXPECT_EQ(again.GetSchemeIfShow(entry.nSchemeID), 1);
        if (spoilt.bUnreadable) {
            EXPECT_THAT(ReadLog(),
                        HasSubstr("The scheme profile PavrelProfile.ini cannot be read"));
        }
        WriteBytes(profile, good);
    }
}

TEST_F(DummyDlgTest, ARightClickShowsTheShownSchemesWithTheActiveOneCheckedAndPicksOne) {
    MakeWindow();
    std::vector<PWRDESP> list;
    CSchemeEx().EnumPwrSchemes(list);
    ASSERT_EQ(list.size(), 3u);
    // Status 1 allows a scheme switch; statuses 0 and -1 are refused, as the next test shows.
    g_nPowerStatus = 1;
    // The switch goes without the device dialog.
    ASSERT_EQ(SetDevShowFlag(0), 1);
    std::vector<platform::UINT> shownCommands;
    platform::UINT nActiveState = 0;
    bool bReentered = false;
    // The observer runs while the menu is being tracked. It records the items, checks the active
    // scheme's mark, sends a second right click synchronously and picks the third scheme.
    platform::ui::SetMenuShownObserver([&](platform::HMENU hMenu) {
        shownCommands = Commands(hMenu);
        nActiveState = platform::GetMenuState(
            hMenu, ID_TRAY_SCHEME_FIRST + static_cast<platform::UINT>(list[0].nSchemeID),
            platform::MF_BYCOMMAND);
        EXPECT_TRUE(platform::ui::SaveTrackedMenuImage(ScreenshotPath("tray-menu")));
        // A second right click while the menu is open leaves that menu alone.
        platform::SendMessageW(m_pDlg->GetSafeHwnd(), WM_TRAY_NOTIFY, TRAY_ICON_ID,
                               platform::WM_RBUTTONUP);
        bReentered = platform::ui::TrackedPopupMenu() != hMenu || !platform::IsMenu(hMenu);
        platform::ui::ChooseTrackedMenuItem(ID_TRAY_SCHEME_FIRST +
                                            static_cast<platform::UINT>(list[2].nSchemeID));
    });
    Notify(platform::WM_RBUTTONUP);
    ASSERT_TRUE(
        platform::ui::PumpMessagesUntil([&] { return ActiveScheme() == list[2].nSchemeID; }, 10s));
    // GetMenuItemID answers 0xFFFFFFFF for a separator.
    const platform::UINT kSep = 0xFFFFFFFF;
    // Expected layout: battery item, separator, one item per scheme in enumeration order with the
    // command ID_TRAY_SCHEME_FIRST + scheme id, separator, main dialog, exit.
    std::vector<platform::UINT> expected = {ID_TRAY_BATTERY, kSep};
    for (const PWRDESP& entry : list)
        expected.push_back(ID_TRAY_SCHEME_FIRST + static_cast<platform::UINT>(entry.nSchemeID));
    expected.insert(expected.end(), {kSep, ID_TRAY_MAIN_DIALOG, ID_TRAY_EXIT});
    EXPECT_EQ(shownCommands, expected);
    EXPECT_NE(nActiveState & platform::MF_CHECKED, 0u);
    EXPECT_FALSE(bReentered);
}

TEST_F(DummyDlgTest, ASchemeSwitchWithoutAPowerStateSwitchesNothing) {
    MakeWindow();
    const int nActive = ActiveScheme();
    for (int nStatus : {0, -1}) {
        SCOPED_TRACE(nStatus);
        ClearLog();
        g_nPowerStatus = nStatus;
        // SendMessage is synchronous, so the log can be read right after. The command asks for
        // scheme id 1.
        m_pDlg->SendMessage(platform::WM_COMMAND, ID_TRAY_SCHEME_FIRST + 1, 0);
        EXPECT_THAT(ReadLog(), HasSubstr("Wrong Power Status during Scheme Switch"));
        EXPECT_EQ(ActiveScheme(), nActive);
    }
}

TEST_F(DummyDlgTest, ASingleClickShowsTheMenuAfterItsTimerAndADoubleClickOnlyTheMainDialog) {
    MakeWindow();
    int nMenus = 0;
    platform::ui::SetMenuShownObserver([&](platform::HMENU) {
        ++nMenus;
        platform::ui::DismissTrackedMenu();
    });
    // Sent, not posted, so the check right after shows that the handler does not open the menu
    // itself; a timer does that later.
    platform::SendMessageW(m_pDlg->GetSafeHwnd(), WM_TRAY_NOTIFY, TRAY_ICON_ID,
                           platform::WM_LBUTTONUP);
    EXPECT_EQ(nMenus, 0) << "the menu waits for the click timer";
    EXPECT_TRUE(platform::ui::PumpMessagesUntil([&] { return nMenus == 1; }, 5s));

    WhenShown closeMain(LoadResString(112),
                        [](platform::HWND hDialog) { ClickButton(hDialog, platform::IDOK); });
    // A click, a double click and a click in quick succession open only the main dialog; the timer
    // of the first click must not show the menu.
    Notify(platform::WM_LBUTTONUP);
    Notify(platform::WM_LBUTTONDBLCLK);
    Notify(platform::WM_LBUTTONUP);
    EXPECT_TRUE(platform::ui::PumpMessagesUntil([&] { return closeMain.Acted(); }, 5s));
    // After 400 ms no late timer has shown a second menu.
    Pump(400ms);
    EXPECT_EQ(nMenus, 1);
    EXPECT_EQ(m_pDlg->m_nClickState, 0);
}

TEST_F(DummyDlgTest, UnpluggingChangesTheIconWithinOnePollAndOffersTheDevicesTheSchemeSwitchesOff) {
    ASSERT_TRUE(platform::notebook::SetAcOnline(true));
    CDummyDlg& dlg = MakeWindow(false);
    const int nActive = ActiveScheme();
    // The class scheme turns the wireless network off on battery.
    SetSchemeVariable(nActive, 0, "Wifi", 0);
    DeviceDialogCloser closer;
    dlg.InitBatteryAgent();
    // Right after the start, the icon matches the current status as if the battery were full.
    EXPECT_EQ(dlg.m_nTrayIconId.load(), TrayIconIdFor(g_nPowerStatus.load(), 100));
    // Dialogs closed before this moment do not count for the unplugging.
    const int nBefore = closer.Closed();
    platform::notebook::BatteryChange change;
    change.percent = 45;
    // The level changes before the power source, so the poll that sees the unplug also reads 45 %,
    // which gives the middle icon.
    ASSERT_TRUE(platform::notebook::ChangeBattery(1, change));
    ASSERT_TRUE(platform::notebook::SetAcOnline(false));
    EXPECT_TRUE(platform::ui::PumpMessagesUntil(
        [&] { return dlg.m_nTrayIconId.load() == TRAY_ICON_MIDDLE && closer.Closed() > nBefore; },
        10s));
    EXPECT_EQ(g_nPowerStatus.load(), 2);
    // The scheme is applied again for the battery once the dialog is closed.
    EXPECT_TRUE(platform::ui::PumpMessagesUntil([&] { return ActiveScheme() == nActive; }, 5s));
    // The poll thread is stopped while the objects it uses are still alive.
    dlg.StopPollThread();
}

// The program ends while the poll thread is in the middle of its work: the thread is stopped
// and joined before the window goes.
TEST_F(DummyDlgTest, TheWindowGoesCleanlyWithAPollInFlight) {
    DeviceDialogCloser closer;
    CDummyDlg& dlg = MakeWindow(false);
    dlg.InitBatteryAgent();
    for (int i = 0; i < 3; ++i) {
        // Each switch is followed by a pump a little longer than one 100 ms poll, so a poll is
        // likely running when the window is destroyed.
        ASSERT_TRUE(platform::notebook::SetAcOnline(i % 2 == 0));
        Pump(120ms);
    }
    m_pDlg.reset();
    g_pDummyDlg = nullptr;
    // No icon is left after the window goes, so its removal ran during destruction.
    EXPECT_TRUE(platform::ui::NotifyIcons().empty());
}

// The poll thread waits its pause on the stop: a stop in the middle of a pause that lasts hours
// on this machine ends the thread at once, without another poll.
TEST_F(DummyDlgTest, AStopInThePauseEndsThePollThreadAtOnceWithoutAnotherPoll) {
    ASSERT_TRUE(platform::notebook::SetAcOnline(true));
    DeviceDialogCloser closer;
    CDummyDlg& dlg = MakeWindow(false);
    // Set after the window exists and before the poll thread starts, so the thread's pauses run at
    // 1000 times their length.
    ASSERT_TRUE(m_machine.Get().SetSetting(platform::kSleepPercentSetting, L"100000"));
    dlg.InitBatteryAgent();
    const int nStatus = g_nPowerStatus.load();
    ASSERT_TRUE(platform::notebook::SetAcOnline(false));
    Pump(50ms);
    dlg.StopPollThread();
    // The unplug is never seen: the stop ended the pause without another poll.
    EXPECT_EQ(g_nPowerStatus.load(), nStatus);
}

// The program's start-up on a machine with a fresh installation and no service host.
class PavraStartTest : public TrayWindowTest {
  protected:
    void SetUp() override {
        TrayWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // Zero stretches every platform wait to nothing, so the retried connection attempts end at
        // once.
        ASSERT_TRUE(m_machine.Get().SetSetting(platform::kSleepPercentSetting, L"0"));
        ClearLog();
    }
    void TearDown() override {
        g_pDummyDlg = nullptr;
        TrayWindowTest::TearDown();
    }
    // Runs the start-up and its end; sLogAtEnd gets the log as the start-up left it.
    platform::BOOL Start(CPavraApp& app, std::vector<std::wstring> args = {},
                         std::string* sLogAtEnd = nullptr) {
        app.SetArguments(std::move(args));
        // ExitInstance runs even when InitInstance fails, as the program's own end would.
        platform::BOOL bResult = app.InitInstance();
        if (sLogAtEnd != nullptr)
            *sLogAtEnd = ReadLog();
        app.ExitInstance();
        return bResult;
    }
};

TEST_F(PavraStartTest, WithoutAResourceLibraryTheProgramTellsTheUserWhichFileItCannotRead) {
    const std::wstring sCfg = std::wstring(pavlib_install::kInstallFolder) + L"PavlibCfg.ini";
    // The configuration file is saved once and written back after each case.
    const std::filesystem::path cfgFile = platform::ToHostPath(sCfg).value();
    const std::string sGoodCfg = FileBytes(cfgFile);
    struct Spoilt {
        const char* szName;
        std::function<void()> spoil;
        const wchar_t* szMessage;  // what the user is told
        const char* szLog;         // the log line that names the file
    };
    // clang-format off
    const Spoilt cases[] = {
        {"no library named", [&] { SetInstalledValue(L"PavlibCfg.ini", L"PavraCfg", L"PavraResource", nullptr); },
         L"its configuration file C:\\Program Files\\Tavrin\\Pavlib\\PavlibCfg.ini cannot be read",
         "The configuration file C:\\Program Files\\Tavrin\\Pavlib\\PavlibCfg.ini names no [PavraCfg] PavraResource"},
        {"an empty name",    [&] { SetInstalledValue(L"PavlibCfg.ini", L"PavraCfg", L"PavraResource", L""); },
         L"its configuration file C:\\Program Files\\Tavrin\\Pavlib\\PavlibCfg.ini cannot be read",
         "The configuration file C:\\Program Files\\Tavrin\\Pavlib\\PavlibCfg.ini names no"},
        {"spoilt config",    [&] { WriteBytes(cfgFile, std::string("\x01\xFE\x80garbage\x00\x7F", 13)); },
         L"its configuration file C:\\Program Files\\Tavrin\\Pavlib\\PavlibCfg.ini cannot be read",
         "The configuration file C:\\Program Files\\Tavrin\\Pavlib\\PavlibCfg.ini"},
        {"missing library",  [&] { SetInstalledValue(L"PavlibCfg.ini", L"PavraCfg", L"PavraResource", L"Missing.dll"); },
         L"its resource library Missing.dll is missing or damaged",
         "The resource library Missing.dll cannot be loaded"},
    };
    // clang-format on
    for (const Spoilt& spoilt : cases) {
        SCOPED_TRACE(spoilt.szName);
        ClearLog();
        spoilt.spoil();
        std::wstring sShown;
        WhenShown box(L"Pavra", [&](platform::HWND hBox) {
            wchar_t szText[1024] = {};
            platform::GetWindowTextW(platform::GetDlgItem(hBox, 0xFFFF), szText, 1024);
            sShown = szText;
            ClickButton(hBox, platform::IDOK);
        });
        // A start that got past the library would end with the warning about the service.
        WhenShown started(LoadResString(112),
                          [](platform::HWND hDialog) { ClickButton(hDialog, platform::IDOK); });
        CPavraApp app;
        std::string sLog;
        EXPECT_FALSE(Start(app, {}, &sLog));
        // A failed load leaves no library handle.
        EXPECT_EQ(app.m_hResourceDll, nullptr);
        EXPECT_FALSE(started.Acted());
        EXPECT_TRUE(box.Acted());
        EXPECT_NE(sShown.find(spoilt.szMessage), std::wstring::npos)
            << platform::WideToAnsi(sShown);
        EXPECT_THAT(sLog, HasSubstr(spoilt.szLog));
        // Nothing else of the start ran, and the files the user has are untouched.
        EXPECT_THAT(sLog, Not(HasSubstr("Mirel_initialize")));
        WriteBytes(cfgFile, sGoodCfg);
    }
}

// A library this process has loaded stays loaded, so a spoilt one is tried by the program itself.
TEST_F(PavraStartTest, TheProgramTellsTheUserThatItsResourceLibraryIsSpoilt) {
    const std::wstring sLibrary = std::wstring(pavlib_install::kTrayFolder) + L"PavraResource.dll";
    const std::filesystem::path badLibrary = m_machine.Folder() / "spoilt-resources.so";
    ChildProcess::Options options;
    options.env = std::vector<std::string>{"QT_QPA_PLATFORM=offscreen",
                                           "PAVREL_MACHINE=" + m_machine.Folder().string()};
    // clang-format off
    const std::pair<const char*, std::string> cases[] = {
        {"empty",  ""},
        {"spoilt", std::string("\x7F" "ELF\x02\x01 not really a library")},
    };
    // clang-format on
    for (const auto& [szName, sBytes] : cases) {
        SCOPED_TRACE(szName);
        // Each case writes its bytes and registers them as the resource library's location; the
        // registration runs as the service.
        WriteBytes(badLibrary, sBytes);
        AsService([&] { ASSERT_TRUE(platform::RegisterModuleLocation(sLibrary, badLibrary)); });
        ClearLog();
        ChildProcess tray(pavlib_install::BuiltPrograms().tray, {}, options);
        ASSERT_TRUE(tray.Started());
        platform::HWND hBox = nullptr;
        EXPECT_TRUE(platform::ui::PumpMessagesUntil(
            [&] { return (hBox = platform::FindWindowW(platform::kDialogClass, L"Pavra")); }, 20s))
            << tray.ErrorOutput();
        EXPECT_THAT(ReadLog(),
                    HasSubstr("The resource library PavraResource.dll cannot be loaded"));
        EXPECT_THAT(ReadLog(), Not(HasSubstr("Mirel_initialize")));
        // The user reads the box and closes it; the program ends with a failure.
        if (hBox != nullptr)
            platform::PostMessageW(hBox, platform::WM_COMMAND, platform::IDOK, 0);
        const int nStatus = tray.Wait(20s);
        // A normal exit with status 1 is the failure after the box.
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 1) << nStatus;
    }
}

TEST_F(PavraStartTest, ASecondInstanceAsksTheFirstForTheMainDialogAndDoesNotConnect) {
    // The named mutex already exists, so the start sees a running first instance.
    platform::HANDLE hFirst = platform::CreateMutexW(nullptr, platform::FALSE, L"Pavra.exe");
    Recorder first(DUMMY_WINDOW_TITLE);
    CPavraApp app;
    // Even with the uninstall argument, a second instance clears nothing.
    EXPECT_FALSE(Start(app, {L"uninstall"}));
    EXPECT_TRUE(
        platform::ui::PumpMessagesUntil([&] { return first.Count(WM_DUMMY_REQUEST, 0) == 1; }, 5s));
    // The request carries the main-dialog code in wParam and 0 in lParam.
    EXPECT_EQ(first.received.back().wParam, DUMMY_REQUEST_MAIN_DIALOG);
    const std::string sLog = ReadLog();
    EXPECT_THAT(sLog, HasSubstr("Already exit Pavra."));
    EXPECT_THAT(sLog, Not(HasSubstr("Mirel_initialize")));
    EXPECT_THAT(sLog, Not(HasSubstr("CleanUpPavrel")));
    // Released so later tests see no first instance.
    platform::CloseHandle(hFirst);
}

TEST_F(PavraStartTest, ElevenFailedAttemptsEndWithTheWarning) {
    WhenShown warning(LoadResString(112),
                      [](platform::HWND hDialog) { ClickButton(hDialog, platform::IDOK); });
    CPavraApp app;
    EXPECT_FALSE(Start(app, {L"uninstall"}));
    EXPECT_TRUE(warning.Acted());
    const std::string sLog = ReadLog();
    std::size_t nFails = 0;
    // Each search resumes one past the last hit, so every occurrence is counted once.
    for (std::size_t at = sLog.find("Mirel_initialize Fail"); at != std::string::npos;
         at = sLog.find("Mirel_initialize Fail", at + 1))
        ++nFails;
    // With no service host, every attempt fails and the start gives up after eleven.
    EXPECT_EQ(nFails, 11u);
    EXPECT_THAT(sLog, Not(HasSubstr("CleanUpPavrel")));
}

// With a service host: the uninstall argument exactly, or a normal start that the exit command
// ends.
class PavraRunTest : public PavraStartTest {
  protected:
    // Clearing every user's schemes is for a teacher.
    PavraRunTest() { m_userKind = platform::AccountKind::Administrator; }

    void SetUp() override {
        PavraStartTest::SetUp();
        if (HasFatalFailure())
            return;
        m_host = std::make_unique<mirel::testing::HostProcess>(
            std::vector<std::filesystem::path>{WATTPLUG_LIBRARY});
        ASSERT_TRUE(m_host->Started()) << m_host->Log();
    }
    void TearDown() override {
        // Cleared before the host goes, so the host's end does not reach a handler set during the
        // test.
        Mirel_SetAbortHandler(nullptr);
        m_host.reset();
        PavraStartTest::TearDown();
    }
    std::unique_ptr<mirel::testing::HostProcess> m_host;
};

TEST_F(PavraRunTest, OnlyTheExactUninstallArgumentClearsAndEveryOtherStartsNormally) {
    struct Case {
        const wchar_t* szArgument;
        bool bUninstall;
    };
    // Only the exact, case-sensitive word clears; a capital letter or an extra character means a
    // normal start.
    const Case cases[] = {{L"uninstall", true}, {L"Uninstall", false}, {L"uninstallx", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.szArgument);
        ClearLog();
        // Reset for each round so every start connects anew.
        g_bMirelInit = 0;
        // A normal start runs its loop until the exit command of the menu.
        QTimer exit;
        // Every 50 ms the timer posts the exit command to the window if one exists, ending a
        // normal start's loop. An uninstall start returns before any window exists.
        QObject::connect(&exit, &QTimer::timeout, [] {
            if (CDummyDlg* pDlg = g_pDummyDlg.load())
                pDlg->PostMessage(platform::WM_COMMAND, ID_TRAY_EXIT, 0);
        });
        exit.start(50);
        CPavraApp app;
        EXPECT_EQ(Start(app, {c.szArgument}), c.bUninstall ? platform::TRUE : platform::FALSE);
        const std::string sLog = ReadLog();
        EXPECT_THAT(sLog, HasSubstr("enter cmdInfo.m_nShellCommand == cmdInfo.FileOpen "));
        if (c.bUninstall) {
            EXPECT_THAT(sLog, HasSubstr("CleanUpPavrel: return 1"));
            EXPECT_THAT(sLog, Not(HasSubstr("g_pDummyDlg hwnd")));
        } else {
            EXPECT_THAT(sLog, Not(HasSubstr("CleanUpPavrel")));
            EXPECT_THAT(sLog, HasSubstr("g_pDummyDlg hwnd = 0x"));
            EXPECT_THAT(sLog, HasSubstr("enter CDummyDlg::~CDummyDlg()"));
        }
        // Both paths leave the global empty once the start has ended.
        EXPECT_EQ(g_pDummyDlg.load(), nullptr);
    }
}

}  // namespace
}  // namespace pavra_test
