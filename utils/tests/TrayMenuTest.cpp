// The tray menu: its battery item's texts and picture per power state, the shown schemes with
// the active one checked and in orange, the short menu without the service, the right-to-left
// placement of the texts, and drawing that asks the service without a nested event loop.

#include <gmock/gmock.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <map>

#include "PavraGlobals.h"
#include "PavraTray.h"
#include "TrayDialogSupport.h"
#include "TrayMenu.h"
#include "mirel/pm.h"
#include "platform/power_status.h"
#include "platform/registry.h"
#include "platform/ui/menus.h"
#include "platform/ui/system.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(TrayMenuTest, process);
PAVREL_SUITE_LABELS(TrayMenuTextTest, unit);

namespace {

using namespace platform;
using pavra_test::PixelAt;
using pavra_test::ScreenshotPath;
using pavra_test::TrayWindowHostTest;
using pavra_test::TrayWindowTest;
using ::testing::HasSubstr;

constexpr COLORREF ORANGE = 0x12A8FF;

// Writes the globals the menu reads, so a test can set any power state without the service; the
// one test that needs the service's own reading calls RefreshPowerStatus instead.
void SetPowerStatus(int nStatus, int nPercent, int nSeconds, int nCount) {
    g_nPowerStatus = nStatus;
    g_nBatteryPercent = nPercent;
    g_nBatteryTime = nSeconds;
    g_nBatteryCount = nCount;
}

// Creates the key if it is missing and stores the flag as a DWORD. An ASSERT failing here returns
// only from this helper, so the calling test goes on.
void SetShowUseTimeFlag(DWORD nValue) {
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Tavrin\\Pavra", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(hKey, L"ShowUseTimeFlag", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&nValue), sizeof(nValue)),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
}

// The tray menu as the hidden window shows it, recording for each item what it was drawn with.
class RecordingMenu : public CCustomMenu {
  public:
    // The item's rectangle and the text colour left in the device context once the base class has
    // drawn it.
    struct Drawn {
        RECT rcItem;
        COLORREF crText;
    };
    // m_bDrawing is true only while the base class draws. The ticker test reads it to tell whether
    // a timer fired inside drawing. Each redraw of an item overwrites its entry, so m_drawn keeps
    // the latest drawing per command.
    void DrawItem(DRAWITEMSTRUCT* lpDIS) override {
        m_bDrawing = true;
        CCustomMenu::DrawItem(lpDIS);
        m_bDrawing = false;
        m_drawn[lpDIS->itemID] = Drawn{lpDIS->rcItem, GetTextColor(lpDIS->hDC)};
    }
    bool m_bDrawing = false;
    std::map<UINT, Drawn> m_drawn;
};

// The window the menu shows for: a plain window hands the menu's owner-draw requests on.
class MenuOwner : public ui::Window {
  public:
    // A 10 by 10 popup is enough, since it is never looked at and only owns the tracked menu.
    MenuOwner() {
        EXPECT_TRUE(CreateEx(0, L"TrayMenuOwner", L"Tray menu owner", WS_POPUP, RECT{0, 0, 10, 10},
                             nullptr, 0));
    }
};

// Shows the menu, lets look() act on it, saves its picture and dismisses it.
void ShowMenu(CCustomMenu& menu, const std::string& sPicture,
              const std::function<void()>& look = {}) {
    // The observer runs while TrackPopupMenu is still tracking. look() acts first, so its key
    // presses show in the saved picture. Dismissing then lets TrackPopupMenu return.
    MenuOwner owner;
    ui::SetMenuShownObserver([&](HMENU) {
        if (look)
            look();
        EXPECT_TRUE(ui::SaveTrackedMenuImage(ScreenshotPath(sPicture)));
        ui::DismissTrackedMenu();
    });
    EXPECT_TRUE(menu.TrackPopupMenu(0, 200, 150, &owner));
    // Cleared because the observer captures this call's locals, which end here.
    ui::SetMenuShownObserver(nullptr);
}

// Lists the commands in menu order; the tests expect 0xFFFFFFFF wherever a separator stands.
std::vector<UINT> Commands(HMENU hMenu) {
    std::vector<UINT> commands;
    for (int i = 0; i < GetMenuItemCount(hMenu); ++i)
        commands.push_back(GetMenuItemID(hMenu, i));
    return commands;
}

// --- the battery item ---------------------------------------------------------------------------

using TrayMenuTextTest = TrayWindowTest;

TEST_F(TrayMenuTextTest, TheBatteryItemShowsThePowerStateWithAPictureOnePercentLaterThanTheIcon) {
    // Every case uses 4500 seconds, so one formatted span serves them all. Discharging puts the
    // time before string 430, and charging puts it after 480 or 481.
    const std::wstring sTime = FormatTimeSpan(4500);
    // clang-format off
    const struct { const char* szName; int nStatus; int nPercent; int nCount; DWORD nFlag; std::wstring sLine1; std::wstring sLine2; int nBitmap; } cases[] = {
        {"mains, no battery",  1, -1, 0,  0, LoadResString(425), LoadResString(426), 2223},
        {"mains, unknown",     1, 90, -1, 0, LoadResString(425), LoadResString(427), 2223},
        {"mains, one battery", 1, 90, 1,  0, LoadResString(425), LoadResString(428), 2223},
        {"battery 30",         2, 30, 1,  0, LoadResString(431) + L"30%", sTime + LoadResString(430), 2226},
        {"battery none",       2, -1, 1,  0, LoadResString(431) + L"-1%", sTime + LoadResString(430), 2226},
        {"battery 31",         2, 31, 1,  0, LoadResString(431) + L"31%", sTime + LoadResString(430), 2227},
        {"battery 60",         2, 60, 1,  0, LoadResString(431) + L"60%", sTime + LoadResString(430), 2227},
        {"battery 61",         2, 61, 1,  0, LoadResString(431) + L"61%", sTime + LoadResString(430), 2225},
        {"charging, flag 0",   4, 50, 1,  0, LoadResString(429) + L"50%", LoadResString(481) + sTime, 2224},
        {"charging, flag 1",   4, 50, 1,  1, LoadResString(429) + L"50%", LoadResString(480) + sTime, 2224},
        {"no state",           -1, -1, 0, 0, LoadResString(432), L"", 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        // On mains the battery count alone picks the second line: 0 gives 426, -1 gives 427 and 1
        // gives 428. On battery the picture bands are 30 and below 2226, 31 to 60 2227, and 61 and
        // up 2225; -1 falls in the lowest band and is printed as "-1%".
        SCOPED_TRACE(c.szName);
        // The flag only changes the result while charging: 0 gives string 481 and 1 gives 480.
        SetShowUseTimeFlag(c.nFlag);
        SetPowerStatus(c.nStatus, c.nPercent, 4500, c.nCount);
        // A fresh menu for each case, so no text or bitmap carries over from the case before.
        CCustomMenu menu;
        menu.FormatBatteryMenuText();
        EXPECT_EQ(menu.m_sBatteryLine1, c.sLine1);
        EXPECT_EQ(menu.m_sBatteryLine2, c.sLine2);
        EXPECT_EQ(menu.m_nBatteryBitmap, c.nBitmap);
    }
}

TEST_F(TrayMenuTextTest, WithoutTheServiceTheMenuIsTheBatteryItemAndASeparator) {
    // A status of -1 gives string 432, an empty second line and bitmap 0.
    SetPowerStatus(-1, -1, -1, 0);
    RecordingMenu menu;
    // With no schemes to enumerate, BuildTrayMenu returns 0 and adds nothing after the battery
    // item's separator.
    EXPECT_EQ(BuildTrayMenu(menu), 0);
    EXPECT_EQ(Commands(menu), (std::vector<UINT>{ID_TRAY_BATTERY, 0xFFFFFFFF}));
    EXPECT_THAT(ReadLog(), HasSubstr("Enumerate power scheme Failed with error code.\r\n"));
    ShowMenu(menu, "tray-menu-offline");
    // Without a power state the battery item has only its background, and says why.
    EXPECT_EQ(menu.m_drawn.count(ID_TRAY_BATTERY), 1u);
    // Bitmap 0 loads no picture, so drawing logs the failure yet still draws the item.
    EXPECT_THAT(ReadLog(), HasSubstr("\r\n error load bmp "));
}

// --- with the service ---------------------------------------------------------------------------

class TrayMenuTest : public TrayWindowHostTest {
  protected:
    // Set in the constructor so it is in place before the base SetUp runs.
    TrayMenuTest() { m_userKind = AccountKind::Administrator; }

    void SetUp() override {
        TrayWindowHostTest::SetUp();
        // A fatal failure in the base SetUp returns only from it, so this stops before using a
        // host that did not start.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(CSchemeEx::Initialize(), 1);
        // Scheme n gets command 0x8020 + n, so Classroom is 0x8020 and the active scheme 1 is
        // 0x8021.
        WriteUserList({{0, L"Classroom"}, {1, L"Maximum Performance"}, {2, L"E-Reader"}});
        for (int n = 0; n < 3; ++n) {
            const std::wstring sSection = L"Scheme" + std::to_wstring(n);
            PutProfileInt(L"PavrelProfile.ini", sSection.c_str(), L"IconNum", n + 1);
            PutProfileInt(L"PavrelProfile.ini", sSection.c_str(), L"IfShow", 1);
        }
        // Any result from -1 up is accepted here; the next line checks that scheme 1 really became
        // active.
        ASSERT_GE(Mirel_SetActivePwrScheme(1), -1);
        ASSERT_EQ(CSchemeEx().GetActivePwrScheme(), 1);
        // Discharging at 45% lies in the 31 to 60 band, hence bitmap 2227 below.
        SetPowerStatus(2, 45, 5400, 1);
    }
};

TEST_F(TrayMenuTest, TheActiveSchemeIsCheckedAndOrangeAndTheOthersBlack) {
    RecordingMenu menu;
    ASSERT_EQ(BuildTrayMenu(menu), 1);
    EXPECT_EQ(Commands(menu),
              (std::vector<UINT>{ID_TRAY_BATTERY, 0xFFFFFFFF, 0x8020, 0x8021, 0x8022, 0xFFFFFFFF,
                                 ID_TRAY_MAIN_DIALOG, ID_TRAY_EXIT}));
    // clang-format off
    const struct { UINT nCommand; bool bChecked; COLORREF crText; } cases[] = {
        {0x8020, false, 0}, {0x8021, true, ORANGE}, {0x8022, false, 0},
        {ID_TRAY_MAIN_DIALOG, false, 0}, {ID_TRAY_EXIT, false, 0},
    };
    // clang-format on
    ShowMenu(menu, "tray-menu");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nCommand);
        // Only 0x8021, the active scheme, is checked and drawn in ORANGE. COLORREF keeps red in
        // the low byte, so 0x12A8FF is red FF, green A8, blue 12.
        EXPECT_EQ((GetMenuState(menu, c.nCommand, MF_BYCOMMAND) & MF_CHECKED) != 0, c.bChecked);
        ASSERT_EQ(menu.m_drawn.count(c.nCommand), 1u);
        EXPECT_EQ(menu.m_drawn[c.nCommand].crText, c.crText);
    }
    EXPECT_EQ(g_SchemeList.size(), 3u);
    EXPECT_EQ(menu.m_nBatteryBitmap, 2227);
    // The separators show their 2-pixel picture, which lives as long as the menu does.
    EXPECT_EQ(menu.m_drawn[0x8020].rcItem.top, menu.m_drawn[ID_TRAY_BATTERY].rcItem.bottom + 2);
    EXPECT_EQ(menu.m_drawn[ID_TRAY_MAIN_DIALOG].rcItem.top, menu.m_drawn[0x8022].rcItem.bottom + 2);
}

TEST_F(TrayMenuTest, TheChosenItemIsDrawnRaisedOnTheHighlight) {
    RecordingMenu menu;
    ASSERT_EQ(BuildTrayMenu(menu), 1);
    ShowMenu(menu, "tray-menu-selected", [&] {
        QWidget* pPopup = QApplication::activePopupWidget();
        ASSERT_NE(pPopup, nullptr);
        // The battery item, then the first scheme (the separator is passed over).
        QTest::keyClick(pPopup, Qt::Key_Down);
        QTest::keyClick(pPopup, Qt::Key_Down);
        // Pumped so the highlight is repainted before the picture is saved.
        ui::PumpPendingMessages();
    });
    QImage picture(QString::fromStdString(ScreenshotPath("tray-menu-selected").string()));
    ASSERT_FALSE(picture.isNull());
    const RECT rc = menu.m_drawn[0x8020].rcItem;
    // A raised item shows the highlight colour along its top row and the shadow colour along its
    // bottom row. The unselected 0x8022 stays white.
    EXPECT_EQ(PixelAt(picture, rc.right - 5, (rc.top + rc.bottom) / 2), 0xC3BCBEu);
    EXPECT_EQ(PixelAt(picture, rc.right - 5, rc.top), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(PixelAt(picture, rc.right - 5, rc.bottom - 1), GetSysColor(COLOR_BTNSHADOW));
    const RECT rcOther = menu.m_drawn[0x8022].rcItem;
    EXPECT_EQ(PixelAt(picture, rcOther.right - 5, (rcOther.top + rcOther.bottom) / 2), 0xFFFFFFu);
}

TEST_F(TrayMenuTest, AHiddenActiveSchemeLeavesNoItemChecked) {
    // Hiding scheme 1 drops 0x8021, and the check moves to no other item.
    PutProfileInt(L"PavrelProfile.ini", L"Scheme1", L"IfShow", 0);
    RecordingMenu menu;
    ASSERT_EQ(BuildTrayMenu(menu), 1);
    EXPECT_EQ(Commands(menu), (std::vector<UINT>{ID_TRAY_BATTERY, 0xFFFFFFFF, 0x8020, 0x8022,
                                                 0xFFFFFFFF, ID_TRAY_MAIN_DIALOG, ID_TRAY_EXIT}));
    for (UINT nCommand : Commands(menu)) {
        SCOPED_TRACE(nCommand);
        if (nCommand != 0xFFFFFFFF) {
            EXPECT_EQ(GetMenuState(menu, nCommand, MF_BYCOMMAND) & MF_CHECKED, 0u);
        }
    }
    ShowMenu(menu, "tray-menu-hidden-active");
}

TEST_F(TrayMenuTest, AtThirtyPercentTheMenuShowsTheLowBatteryPicture) {
    // 30% is the top of the lowest band, one below where 2227 starts.
    SetPowerStatus(2, 30, 1800, 1);
    RecordingMenu menu;
    ASSERT_EQ(BuildTrayMenu(menu), 1);
    ShowMenu(menu, "tray-menu-30");
    EXPECT_EQ(menu.m_nBatteryBitmap, 2226);
}

TEST_F(TrayMenuTest, AnEmptyBatteryThatPowersTheNotebookShowsZeroPercentAndNoTimeLeft) {
    // The simulated notebook runs from battery 1 at 0% with AC off. The poll then reports status 2
    // and 0%, and the time left formats as FormatTimeSpan(0).
    ASSERT_TRUE(notebook::SetAcOnline(false));
    notebook::BatteryChange change;
    change.percent = 0;
    change.rate = 2000;
    std::string sWhy;
    ASSERT_TRUE(notebook::ChangeBattery(1, change, &sWhy)) << sWhy;
    // What the poll reads from the service is what the menu draws.
    RefreshPowerStatus();
    EXPECT_EQ(g_nPowerStatus.load(), 2);
    EXPECT_EQ(g_nBatteryPercent.load(), 0);
    RecordingMenu menu;
    ASSERT_EQ(BuildTrayMenu(menu), 1);
    ShowMenu(menu, "tray-menu-empty");
    EXPECT_EQ(menu.m_sBatteryLine1, LoadResString(431) + L"0%");
    EXPECT_EQ(menu.m_sBatteryLine2, FormatTimeSpan(0) + LoadResString(430));
    EXPECT_EQ(menu.m_nBatteryBitmap, 2226);
}

TEST_F(TrayMenuTest, ChargingWithTheTimeFlagClearedTheSecondLineStartsWithItsFirstForm) {
    // This matches the "charging, flag 0" case in the table: the second line begins with string
    // 481.
    ASSERT_EQ(ClearShowUseTimeFlag(), 1);
    SetPowerStatus(4, 80, 1800, 1);
    RecordingMenu menu;
    ASSERT_EQ(BuildTrayMenu(menu), 1);
    ShowMenu(menu, "tray-menu-charging");
    EXPECT_EQ(menu.m_sBatteryLine2.rfind(LoadResString(481), 0), 0u);
}

TEST_F(TrayMenuTest, RightToLeftTheTextsEndBeforeTheRightEdgeAndThePicturesStay) {
    // clang-format off
    const struct { int bRTL; const char* szPicture; } cases[] = {
        {0, "tray-menu-ltr"},
        {1, "tray-menu-rtl"},
    };
    // clang-format on
    QImage pictures[2];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szPicture);
        // A global, so each case sets it before building. bRTL also indexes pictures, 0 for
        // left-to-right and 1 for right-to-left.
        g_bRTLEdition = c.bRTL;
        RecordingMenu menu;
        ASSERT_EQ(BuildTrayMenu(menu), 1);
        ShowMenu(menu, c.szPicture);
        QImage picture(QString::fromStdString(ScreenshotPath(c.szPicture).string()));
        ASSERT_FALSE(picture.isNull());
        pictures[c.bRTL] = picture.convertToFormat(QImage::Format_RGB32);
        const RECT rc = menu.m_drawn[ID_TRAY_EXIT].rcItem;
        // The darkest columns of the exit item's text (right of its icon).
        int nLeft = rc.right;
        // Starting inverted means that if no dark pixel is found, both bounds land on the far
        // edges and the checks below fail.
        int nRight = rc.left;
        for (int y = rc.top; y < rc.bottom; ++y) {
            // The scan starts 15 + 32 + 2 = 49 pixels in, right of the icon. Any pixel with gray
            // below 100 counts as text.
            for (int x = rc.left + 15 + 32 + 2; x < rc.right; ++x) {
                if (qGray(picture.pixel(x, y)) < 100) {
                    nLeft = std::min(nLeft, x);
                    nRight = std::max(nRight, x);
                }
            }
        }
        if (c.bRTL) {
            // Right-to-left, the text must end within 3 pixels of 15 before the right edge.
            EXPECT_NEAR(nRight, rc.right - 15, 3);
        } else {
            // Left-to-right, it must begin within 3 pixels of 32 + 25 = 57 from the left edge.
            EXPECT_NEAR(nLeft, rc.left + 32 + 25, 3);
        }
    }
    // The battery picture and the scheme icons, left of every text, are the same in both.
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    // The first 57 columns hold only the pictures, so they must match pixel for pixel.
    EXPECT_TRUE(pictures[0].copy(0, 0, 57, pictures[0].height()) ==
                pictures[1].copy(0, 0, 57, pictures[1].height()));
}

TEST_F(TrayMenuTest, DrawingAsksTheServiceWithoutRunningANestedEventLoop) {
    RecordingMenu menu;
    ASSERT_EQ(BuildTrayMenu(menu), 1);
    int nTicks = 0;
    int nTicksWhileDrawing = 0;
    // An interval of 0 fires on every pass of the event loop. A nested loop inside DrawItem would
    // let it fire while m_bDrawing is true.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++nTicks;
        if (menu.m_bDrawing)
            ++nTicksWhileDrawing;
    });
    ticker.start(0);
    MenuOwner owner;
    // Only the first show pumps and dismisses, so a second call of the observer does nothing.
    int nShown = 0;
    ui::SetMenuShownObserver([&](HMENU) {
        // The menu paints while the ticker runs; each scheme item asks the service as it is
        // drawn.
        if (++nShown == 1) {
            (void)ui::PumpMessagesUntil([&] { return nTicks > 50 && !menu.m_drawn.empty(); },
                                        std::chrono::seconds(5));
            // The wait's result is not checked here; the assertions after TrackPopupMenu returns
            // check ticks and drawings.
            ui::DismissTrackedMenu();
        }
    });
    EXPECT_TRUE(menu.TrackPopupMenu(0, 200, 150, &owner));
    ui::SetMenuShownObserver(nullptr);
    // Stopped before the locals its slot captures go out of scope.
    ticker.stop();
    EXPECT_GT(nTicks, 0);
    EXPECT_FALSE(menu.m_drawn.empty());
    EXPECT_EQ(nTicksWhileDrawing, 0);
}

}  // namespace
