// The notice balloon: its picture per battery state, the fade, the link to the device notice, the
// auto-hide and its place per edition; the device texts and the battery pictures on their own.

#include <gmock/gmock.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <cstdlib>

#include "Balloon2Dlg.h"
#include "TrayDialogSupport.h"
#include "platform/embedded_controller.h"
#include "platform/sync.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"
#include "ui_images.h"

// Each suite gets a label: the balloon suite, whose fixture has a service host, is marked process,
// and the text suite, on the plain tray fixture, is marked unit.
PAVREL_SUITE_LABELS(Balloon2DlgTest, process);
PAVREL_SUITE_LABELS(BalloonTextTest, unit);

namespace {

using namespace platform;
using namespace std::chrono_literals;
using pavra_test::PixelAt;
using pavra_test::TakePicture;
using pavra_test::TrayWindowHostTest;
using pavra_test::TrayWindowTest;
using ::testing::HasSubstr;

// Compares each of the three channels of the COLORREF with the QColor and allows a difference of
// up to 3 per channel, so a pixel read back from a blended window can still match the source
// bitmap; for example (100,200,50) against (102,197,50) is near, against (104,200,50) it is not.
bool Near(COLORREF cr, const QColor& color) {
    return std::abs(GetRValue(cr) - color.red()) <= 3 &&
           std::abs(GetGValue(cr) - color.green()) <= 3 &&
           std::abs(GetBValue(cr) - color.blue()) <= 3;
}

// --- the battery pictures and the device texts --------------------------------------------------

using BalloonTextTest = TrayWindowTest;

// The buckets are not all ten wide: 1–10, 11–20, 21–30, 31–40 and 41–50, 51–60, then 61–75, 76–85,
// 86–95 and 96–100, each upper bound inclusive; 0, negatives and anything above 100 give 0.
TEST_F(BalloonTextTest, TheBatteryPictureFollowsThePercentInTenths) {
    // clang-format off
    const struct { int nPercent; int nId; } cases[] = {
        {-1, 0}, {0, 0}, {1, 2162}, {10, 2162}, {11, 2171}, {20, 2171}, {21, 2170}, {30, 2170},
        {31, 2169}, {41, 2168}, {50, 2168}, {51, 2167}, {60, 2167}, {61, 2166}, {75, 2166},
        {76, 2165}, {85, 2165}, {86, 2164}, {95, 2164}, {96, 2163}, {100, 2163}, {101, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nPercent);
        EXPECT_EQ(GetBatteryBitmapId(c.nPercent), c.nId);
    }
}

// SetDeviceListStr replaces its argument with the description of each entry whose value is 0,
// joined by ", ", in list order, or reversed when g_bRTLEdition is set; values 1 and -1 both count
// as not off, so "none off" gives an empty string.
TEST_F(BalloonTextTest, TheDeviceTextNamesTheDevicesThatAreOffInListOrderOrReversedRightToLeft) {
    // clang-format off
    const struct { const char* szName; int bRTL; int nWifi; int nLan; int n3G; const wchar_t* szText; } cases[] = {
        {"none off",             0,  1,  1, -1, L""},
        {"one off",              0,  1,  0,  1, L"Wired network"},
        {"all off",              0,  0,  0,  0, L"Wireless network, Wired network, 3G modem"},
        {"all off, right-left",  1,  0,  0,  0, L"3G modem, Wired network, Wireless network"},
        {"two off, right-left",  1,  0,  1,  0, L"3G modem, Wireless network"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // The edition flag and the device list are globals that SetDeviceListStr reads, so every
        // case sets both before the call.
        g_bRTLEdition = c.bRTL;
        // The second field of each entry is the value tested for 0, the third the section name and
        // the fourth the description that goes into the text, as the log line below shows.
        g_DeviceList = {{6, c.nWifi, L"Wifi", L"Wireless network"},
                        {7, c.nLan, L"LANStatus", L"Wired network"},
                        {8, c.n3G, L"3G", L"3G modem"}};
        // A non-empty start value shows the call overwrites the string rather than appending to
        // it, including the empty result of "none off".
        std::wstring sText = L"left over";
        SetDeviceListStr(sText);
        EXPECT_EQ(sText, c.szText);
    }
    // The function logs the entries it reads; the "none off" and "two off, right-left" cases have
    // the wired entry at 1, and the check finds that line in the shared log.
    EXPECT_THAT(ReadLog(), HasSubstr("SetDeviceListStr: tmpDevDesp.sSecName=LANStatus, "
                                     "sDescName=Wired network, nValue=1"));
}

// --- the notice on a machine with a service host -------------------------------------------------

class Balloon2DlgTest : public TrayWindowHostTest {
  protected:
    // Host setup runs first; when it has failed fatally the setting, the scheme and the balloon
    // are not attempted, since all of them need the host.
    void SetUp() override {
        TrayWindowHostTest::SetUp();
        if (HasFatalFailure())
            return;
        // The notice's timers and fade-out run at a hundredth of their time.
        ASSERT_TRUE(m_machine.Get().SetSetting(kSleepPercentSetting, L"1"));
        // The scheme must answer 1; it is set up before the device list is reset and the balloon
        // window is created.
        ASSERT_EQ(CSchemeEx::Initialize(), 1);
        // All three entries start at -1. The balloon fills the wireless and modem entries from the
        // controller when it builds the notice; the wired entry keeps whatever a test stores.
        g_DeviceList = {{6, -1, L"Wifi", L"Wireless network"},
                        {7, -1, L"LANStatus", L"Wired network"},
                        {8, -1, L"3G", L"3G modem"}};
        // Both radios on, so by default no device is off and the link has no clickable area.
        SetRadios(1, 1);
        ASSERT_TRUE(g_Balloon.Create(110));
    }

    // Hides and destroys the global balloon before the host goes down, so that the next SetUp can
    // call Create on it again.
    void TearDown() override {
        HideBalloon();
        g_Balloon.DestroyWindow();
        TrayWindowHostTest::TearDown();
    }

    // The radios' switches in the embedded controller, 1 on, 0 off.
    void SetRadios(DWORD nWifi, DWORD n3G) {
        // The controller items are changed from inside AsService; a failed ASSERT in the lambda
        // leaves only the lambda, not SetRadios or the test.
        AsService([&] {
            ASSERT_TRUE(notebook::ChangeEcItem(notebook::kEcWireless, {.value = nWifi}));
            ASSERT_TRUE(notebook::ChangeEcItem(notebook::kEcModem, {.value = n3G}));
        });
    }

    // Writes straight into the balloon's members without any power reading; SetBalloonContent then
    // builds the title, body, icon and colour from them. nCount defaults to one battery.
    static void SetStatus(int nStatus, int nPercent, int nSeconds, int nCount = 1) {
        g_Balloon.m_nPowerStatus = nStatus;
        g_Balloon.m_nPercent = nPercent;
        g_Balloon.m_nSeconds = nSeconds;
        g_Balloon.m_nBatteryCount = nCount;
    }

    // What the hidden window does when the pointer rests on the tray icon: the battery notice,
    // fading in. Answers once the fade is complete (the auto-hide timer then runs).
    static bool ShowAndFadeIn() {
        // Kind 1 is the battery notice; the click test reads m_nKind as 1 again after the link
        // returns from the device notice.
        g_Balloon.SetBalloonContent(1);
        // Clears the fade accumulator only; the blend alpha is left as it is, so a fade cut short
        // by a hide carries on from where it stopped.
        g_Balloon.m_nFadeAcc = 0;
        // Timer 3 steps the fade with a 1 ms period; the hiding test drives the same steps by
        // sending WM_TIMER 3 itself.
        g_Balloon.SetTimer(3, 1);
        g_Balloon.ShowWindow(SW_SHOW);
        // Pumps messages until the fade flag is set or 5 s pass; with the scaled timers the whole
        // fade takes a small fraction of that.
        return ui::PumpMessagesUntil([] { return g_Balloon.m_bFadeComplete; }, 5s);
    }

    // The link's screen rectangle moved into the balloon's client coordinates with its size kept;
    // a width of 0 means the link has no clickable area.
    static RECT LinkRect() {
        RECT rc;
        g_Balloon.m_link.GetWindowRect(&rc);
        POINT topLeft{rc.left, rc.top};
        g_Balloon.ScreenToClient(&topLeft);
        return RECT{topLeft.x, topLeft.y, topLeft.x + rc.right - rc.left,
                    topLeft.y + rc.bottom - rc.top};
    }

    // QTest needs the Qt widget behind the balloon: it is the visible top-level widget whose
    // top-left equals the balloon's window origin, or null when none matches, as when the balloon
    // is hidden.
    static QWidget* BalloonWidget() {
        RECT rc;
        g_Balloon.GetWindowRect(&rc);
        for (QWidget* pWidget : QApplication::topLevelWidgets()) {
            if (pWidget->isVisible() && pWidget->geometry().topLeft() == QPoint(rc.left, rc.top))
                return pWidget;
        }
        return nullptr;
    }
};

TEST_F(Balloon2DlgTest, TheBatteryNoticeShowsPercentIconAndTitleColourByState) {
    // The background resource is read once; after each fade one pixel of the shown notice is
    // compared with it.
    const QImage background = platform::testing::BitmapImage(LoadResBitmap(2242));
    ASSERT_FALSE(background.isNull());
    // clang-format off
    const struct { const char* szName; int nStatus; int nPercent; int nIcon; COLORREF crTitle; std::wstring sTitle; } cases[] = {
        {"battery-7",    2,  7,   2162, 0x0000FF, LoadResString(431) + L"7%"},
        {"battery-0",    2,  0,   2172, 0x0000FF, LoadResString(431) + L"0%"},
        {"battery-none", 2,  -1,  0,    0x0000FF, LoadResString(431) + L"-1%"},
        {"battery-45",   2,  45,  2168, 0xBE5014, LoadResString(431) + L"45%"},
        {"charging-80",  4,  80,  2165, 0xBE5014, LoadResString(429) + L"80%"},
        {"mains",        1,  100, 2178, 0xBE5014, LoadResString(425)},
        {"no-state",     -1, -1,  2167, 0xBE5014, LoadResString(432)},
    };
    // clang-format on
    for (const auto& c : cases) {
        // On-battery cases take title string 431 plus the raw percent (even "-1%"), charging takes
        // 429 plus the percent, mains 425 alone and no state 432. Zero percent gets its own icon
        // 2172 although GetBatteryBitmapId(0) answers 0, while -1 keeps icon 0. The three cases at
        // 7% and below share one title colour; 45% and the rest share the other.
        SCOPED_TRACE(c.szName);
        // Each case starts from a hidden balloon so that ShowAndFadeIn runs a complete fade for
        // it.
        HideBalloon();
        SetStatus(c.nStatus, c.nPercent, 5400);
        ASSERT_TRUE(ShowAndFadeIn());
        EXPECT_EQ(g_Balloon.m_nIconId, c.nIcon);
        EXPECT_EQ(g_Balloon.m_crTitle, c.crTitle);
        EXPECT_EQ(g_Balloon.m_sTitle, c.sTitle);
        // The notice keeps the same 300 by 92 size in every state.
        EXPECT_EQ(g_Balloon.m_nWidth, 300);
        EXPECT_EQ(g_Balloon.m_nHeight, 92);
        const QImage picture =
            TakePicture(g_Balloon.GetSafeHwnd(), std::string("balloon-") + c.szName);
        // The fade has built up the whole picture: the background shows as it is.
        EXPECT_TRUE(Near(PixelAt(picture, 150, 4), background.pixelColor(150, 4)));
    }
}

// The fade must blend copies onto the screen and leave m_bmpBack untouched, and its summed steps
// must not leave text edges darker than a single DrawBalloon call.
TEST_F(Balloon2DlgTest, TheFadeBuildsTheNoticeOnceOverAnUntouchedBackground) {
    SetStatus(2, 45, 5400);
    ASSERT_TRUE(ShowAndFadeIn());
    const QImage faded = TakePicture(g_Balloon.GetSafeHwnd(), "balloon-faded");
    // Each step drew on a copy: the background itself is still the library's picture.
    const QImage background = platform::testing::BitmapImage(g_Balloon.m_bmpBack);
    // Both images are converted to RGB32 before the comparison, so a difference in format or alpha
    // channel alone does not fail it.
    const QImage library = platform::testing::BitmapImage(LoadResBitmap(2242));
    EXPECT_TRUE(background.convertToFormat(QImage::Format_RGB32) ==
                library.convertToFormat(QImage::Format_RGB32));
    // The blends add up to the notice drawn once: text edges no darker than in one drawing.
    g_Balloon.DrawBalloon();
    const QImage drawn = TakePicture(g_Balloon.GetSafeHwnd(), "balloon-drawn");
    ASSERT_EQ(faded.size(), drawn.size());
    // Counts pixels where the faded picture is more than 6 grey levels darker than the one drawn
    // directly; for example grey 120 faded against 130 drawn counts, 125 against 130 does not.
    int nDarker = 0;
    for (int y = 0; y < faded.height(); ++y) {
        for (int x = 0; x < faded.width(); ++x) {
            if (qGray(faded.pixel(x, y)) + 6 < qGray(drawn.pixel(x, y)))
                ++nDarker;
        }
    }
    EXPECT_EQ(nDarker, 0);
}

// On battery the body is the time span followed by string 430; when charging with the flag cleared
// it is string 481 followed by the time span.
TEST_F(Balloon2DlgTest, OnBatteryTheBodyIsTheTimeLeftAndChargingItsFormByTheFlag) {
    SetStatus(2, 50, 5400);
    g_Balloon.SetBalloonContent(1);
    EXPECT_EQ(g_Balloon.m_sBody, FormatTimeSpan(5400) + LoadResString(430));
    SetStatus(4, 50, 5400);
    // ClearShowUseTimeFlag must answer 1 before the charging content is built, since the charging
    // body depends on that flag.
    ASSERT_EQ(ClearShowUseTimeFlag(), 1);
    g_Balloon.SetBalloonContent(1);
    EXPECT_EQ(g_Balloon.m_sBody, LoadResString(481) + FormatTimeSpan(5400));
}

TEST_F(Balloon2DlgTest, TheLinkIsDrawnAndClickableOnlyWhileAWirelessDeviceIsOff) {
    SetStatus(2, 70, 3600);
    ASSERT_TRUE(ShowAndFadeIn());
    // With both radios on, the link rectangle is zero wide, so a click on the balloon cannot reach
    // it.
    RECT rc = LinkRect();
    EXPECT_EQ(rc.right - rc.left, 0) << "no clickable area with every radio on";
    TakePicture(g_Balloon.GetSafeHwnd(), "balloon-no-link");

    HideBalloon();
    // Wireless off and modem on: building the notice reads the controller again, which adds the
    // link area.
    SetRadios(0, 1);
    ASSERT_TRUE(ShowAndFadeIn());
    // The link sits at client (50,61) and is 240 by 20; reading the controller has also written 0
    // into the wireless entry at the front of the global list.
    rc = LinkRect();
    EXPECT_EQ(rc.left, 50);
    EXPECT_EQ(rc.top, 61);
    EXPECT_EQ(rc.right - rc.left, 240);
    EXPECT_EQ(rc.bottom - rc.top, 20);
    TakePicture(g_Balloon.GetSafeHwnd(), "balloon-link");
    // The device asked is stored back in the list.
    EXPECT_EQ(static_cast<int>(g_DeviceList.front().nValue), 0);
}

// With both radios and the wired entry at 0, all three descriptions are expected in the device
// notice.
TEST_F(Balloon2DlgTest, AClickOnTheLinkShowsTheDevicesThatAreOffAndAnotherGoesBack) {
    SetRadios(0, 0);
    // The wired network's state is the scheme's, which the balloon does not ask.
    std::next(g_DeviceList.begin())->nValue = 0;
    SetStatus(2, 70, 3600);
    ASSERT_TRUE(ShowAndFadeIn());

    // A button-up inside the link switches the balloon to the device notice, kind 0, with icon
    // 2177, title string 137 and the off devices as body; (5,5) is in the link's own coordinates.
    g_Balloon.m_link.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(g_Balloon.m_nKind, 0);
    EXPECT_EQ(g_Balloon.m_nIconId, 2177);
    EXPECT_EQ(g_Balloon.m_sTitle, LoadResString(137));
    EXPECT_EQ(g_Balloon.m_sBody, L"Wireless network, Wired network, 3G modem");
    // The link keeps its 240-pixel width on the device notice, which lets the second click below
    // switch back.
    const RECT rc = LinkRect();
    EXPECT_EQ(rc.right - rc.left, 240);
    // Lets the repaint from the switch run before the picture is taken.
    ui::PumpPendingMessages();
    TakePicture(g_Balloon.GetSafeHwnd(), "balloon-devices");

    // The second click returns to kind 1 and rebuilds the battery title from the stored status,
    // 431 plus "70%".
    g_Balloon.m_link.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(g_Balloon.m_nKind, 1);
    EXPECT_EQ(g_Balloon.m_sTitle, LoadResString(431) + L"70%");
}

TEST_F(Balloon2DlgTest, RightToLeftTheDeviceNoticeListsTheNamesInReverse) {
    g_bRTLEdition = 1;
    SetRadios(0, 0);
    SetStatus(2, 70, 3600);
    ASSERT_TRUE(ShowAndFadeIn());
    g_Balloon.m_link.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    // The wired entry is still -1 from SetUp, so only the two radios are off, and right-to-left
    // they are listed modem first.
    EXPECT_EQ(g_Balloon.m_sBody, L"3G modem, Wireless network");
    ui::PumpPendingMessages();
    TakePicture(g_Balloon.GetSafeHwnd(), "balloon-devices-rtl");
}

TEST_F(Balloon2DlgTest, TheNoticeSitsAboveTheNotificationAreaOnTheEditionsSide) {
    // Left-to-right the 300-wide balloon ends 18 pixels before the work area's right edge, so a
    // right edge of 1920 gives x 1602; right-to-left it starts at x 18. In both cases the top is
    // 92 + 7 above the work area's bottom.
    const RECT rcWork = GetWorkAreaOrZero();
    // clang-format off
    const struct { int bRTL; int x; } cases[] = {
        {0, rcWork.right - 300 - 18},
        {1, 18},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bRTL);
        g_bRTLEdition = c.bRTL;
        SetStatus(1, 100, -1);
        // SetBalloonContent alone places and sizes the window but does not show it, as the
        // visibility check below confirms.
        g_Balloon.SetBalloonContent(1);
        RECT rc;
        g_Balloon.GetWindowRect(&rc);
        EXPECT_EQ(rc.left, c.x);
        EXPECT_EQ(rc.top, rcWork.bottom - 92 - 7);
        EXPECT_EQ(rc.right - rc.left, 300);
        // The window is 93 high, one pixel more than m_nHeight of 92.
        EXPECT_EQ(rc.bottom - rc.top, 93);
        EXPECT_TRUE(GetWindowLongW(g_Balloon.GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
        EXPECT_FALSE(g_Balloon.IsWindowVisible());
    }
}

TEST_F(Balloon2DlgTest, TheEditionsShowTheSameNoticeAtMirroredPlacesAboveTheTray) {
    const RECT rcWork = GetWorkAreaOrZero();
    RECT rcShown[2] = {};
    for (int bRTL : {0, 1}) {
        SCOPED_TRACE(bRTL);
        g_bRTLEdition = bRTL;
        SetStatus(2, 70, 3600);
        ASSERT_TRUE(ShowAndFadeIn());
        ui::PumpPendingMessages();
        TakePicture(g_Balloon.GetSafeHwnd(), bRTL ? "balloon-battery-rtl" : "balloon-battery-std");
        // The rectangles are kept by edition index and compared after both editions have been
        // shown.
        g_Balloon.GetWindowRect(&rcShown[bRTL]);
        HideBalloon();
    }
    // The global flag is put back to left-to-right so that later tests are not affected.
    g_bRTLEdition = 0;
    // For the mirror check, the right-to-left gap to the work area's left edge must equal the
    // left-to-right gap to its right edge: with a work area of 0 to 1920 and a left-to-right right
    // edge of 1902, the right-to-left left edge must be 18.
    EXPECT_EQ(rcShown[1].left - rcWork.left, rcWork.right - rcShown[0].right);
    EXPECT_EQ(rcShown[1].top, rcShown[0].top);
    EXPECT_EQ(rcShown[1].right - rcShown[1].left, rcShown[0].right - rcShown[0].left);
}

// The device notice swaps in an edition-specific background, 2174 left-to-right and the battery
// notice's 2242 right-to-left, and its body starts further right in the right-to-left edition.
TEST_F(Balloon2DlgTest, TheDeviceNoticeHasTheEditionsBackgroundAndBody) {
    // clang-format off
    const struct { int bRTL; UINT nBack; int nBodyFrom; int nBodyTo; const char* szPicture; } cases[] = {
        {0, 2174, 38, 44, "balloon-devices-std"},
        {1, 2242, 90, 96, "balloon-devices-rtl"},
    };
    // clang-format on
    SetRadios(0, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szPicture);
        g_bRTLEdition = c.bRTL;
        HideBalloon();
        SetStatus(2, 70, 3600);
        ASSERT_TRUE(ShowAndFadeIn());
        // The click switches to the device notice; the pump lets it repaint before the background
        // and picture are checked.
        g_Balloon.m_link.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        ui::PumpPendingMessages();
        EXPECT_TRUE(platform::testing::BitmapImage(g_Balloon.m_bmpBack)
                        .convertToFormat(QImage::Format_RGB32) ==
                    platform::testing::BitmapImage(LoadResBitmap(c.nBack))
                        .convertToFormat(QImage::Format_RGB32));
        const QImage picture = TakePicture(g_Balloon.GetSafeHwnd(), c.szPicture);
        // The body's first orange column (the names), right of the notice's icon.
        int nLeft = picture.width();
        // Scans rows 42 to 82 from column 38 for pixels with red above 150 and blue below 100;
        // narrowing the column bound to nLeft keeps only candidates left of the best found so far,
        // so nLeft ends at the leftmost match or at the picture width if none is found.
        for (int y = 42; y < 83; ++y) {
            for (int x = 38; x < nLeft; ++x) {
                const QRgb rgb = picture.pixel(x, y);
                if (qRed(rgb) > 150 && qBlue(rgb) < 100)
                    nLeft = x;
            }
        }
        // The first body column must fall within 38–44 left-to-right and within 90–96
        // right-to-left.
        EXPECT_GE(nLeft, c.nBodyFrom);
        EXPECT_LE(nLeft, c.nBodyTo);
    }
    // The edition flag is reset for the tests that follow.
    g_bRTLEdition = 0;
}

TEST_F(Balloon2DlgTest, ThePointerOverTheNoticeKeepsItAndLeavingHidesItAfterTheDelayAndTheFade) {
    SetStatus(2, 70, 3600);
    ASSERT_TRUE(ShowAndFadeIn());
    // Without the widget the simulated pointer moves have nothing to target, so the test stops
    // here.
    QWidget* pWidget = BalloonWidget();
    ASSERT_NE(pWidget, nullptr);
    // The pointer rests inside the balloon at (150,20); while it stays there, the auto-hide must
    // not fire even within 300 ms, many times the scaled delay and fade.
    QTest::mouseMove(pWidget, QPoint(150, 20));
    ui::PumpPendingMessages();
    // Many times the (scaled) delay and fade: still there while the pointer stays.
    EXPECT_FALSE(ui::PumpMessagesUntil([] { return !g_Balloon.IsWindowVisible(); }, 300ms));
    // The pointer goes away: hidden 4 s plus the 1 s fade later (a hundredth of that here).
    QTest::mouseMove(pWidget, QPoint(-50, -50));
    // After the pointer moves outside, WM_MOUSELEAVE is sent to the balloon itself; the scaled 4 s
    // delay plus 1 s fade, about 50 ms, must then hide it well within 5 s.
    g_Balloon.SendMessage(WM_MOUSELEAVE);
    EXPECT_TRUE(ui::PumpMessagesUntil([] { return !g_Balloon.IsWindowVisible(); }, 5s));
}

TEST_F(Balloon2DlgTest, HidingStopsTheFadeWhichGoesOnFromThereNextTime) {
    SetStatus(2, 70, 3600);
    g_Balloon.SetBalloonContent(1);
    // The window is shown without starting timer 3, so each step below comes only from the
    // WM_TIMER 3 messages that are sent.
    g_Balloon.m_nFadeAcc = 0;
    g_Balloon.ShowWindow(SW_SHOW);
    for (int i = 0; i < 10; ++i)
        g_Balloon.SendMessage(WM_TIMER, 3);
    const int nAlpha = g_Balloon.m_blend.SourceConstantAlpha;
    // After ten steps the alpha must be past 10, the value at which a fresh fade would begin.
    EXPECT_GT(nAlpha, 10);
    HideBalloon();
    EXPECT_FALSE(g_Balloon.IsWindowVisible());
    // The content is rebuilt and the accumulator cleared, but the alpha is not; one step must then
    // leave it at the stored value, which shows the hide froze the fade instead of restarting it.
    g_Balloon.SetBalloonContent(1);
    g_Balloon.m_nFadeAcc = 0;
    g_Balloon.SendMessage(WM_TIMER, 3);
    // A fade from the start would begin at alpha 10.
    EXPECT_EQ(g_Balloon.m_blend.SourceConstantAlpha, nAlpha);
    // Finish this fade, so that the next test starts from 0.
    ASSERT_TRUE(ShowAndFadeIn());
}

}  // namespace
