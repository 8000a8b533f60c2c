// Popup menus: building them, tracking one until an item is picked, and owner-drawn items that
// the owner window measures and draws, highlight included.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/ui/drawing.h"
#include "platform/ui/menus.h"
#include "platform/ui/ui.h"
#include "platform/ui/window.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"

// All tests in this suite are unit tests, and the test that tracks a menu from a second thread is
// also labelled threads.
PAVREL_SUITE_LABELS(UiMenusTest, unit);
PAVREL_TEST_LABELS(UiMenusTest, AMenuCanBeTrackedFromAnotherThread, unit, threads);

namespace platform::ui {
namespace {

using namespace std::chrono_literals;

// These are the two fills PaintedMenu uses. The owner-draw test reads them back from a saved image
// as QColor(0, 160, 0) and QColor(200, 0, 0).
constexpr COLORREF kPlain = RGB(0, 160, 0);
constexpr COLORREF kSelected = RGB(200, 0, 0);

// A menu whose owner-drawn items are 100 x (30 + 10 * index) and filled green, or red while
// selected; it records what it was asked.
class PaintedMenu : public Menu {
  public:
    // The request is copied before it is answered, so the test sees what was asked. itemData is
    // the value passed in AppendMenu's string argument: 0 gives a height of 30, and 1 gives 40.
    void MeasureItem(MEASUREITEMSTRUCT* measure) override {
        measured.push_back(*measure);
        measure->itemWidth = 100;
        measure->itemHeight = 30 + 10 * static_cast<UINT>(measure->itemData);
    }
    // The struct is copied for the test, and ODS_SELECTED picks the fill. A brush is made and
    // deleted on each call.
    void DrawItem(DRAWITEMSTRUCT* draw) override {
        drawn.push_back(*draw);
        const bool selected = (draw->itemState & ODS_SELECTED) != 0;
        HBRUSH brush = CreateSolidBrush(selected ? kSelected : kPlain);
        FillRect(draw->hDC, &draw->rcItem, brush);
        DeleteObject(brush);
    }
    std::vector<MEASUREITEMSTRUCT> measured;
    std::vector<DRAWITEMSTRUCT> drawn;
};

// The hidden window that shows the menus and records the commands posted to it.
class Owner : public Window {
  public:
    // The owner is created hidden. A failed CreateEx is reported but does not stop the test from
    // going on.
    Owner() {
        EXPECT_TRUE(
            CreateEx(0, L"MenuOwner", L"Menu owner", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
    }
    // The command id is the low word of wParam. Returning TRUE marks the command as handled.
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        commands.push_back(LOWORD(wParam));
        return TRUE;
    }
    std::vector<UINT> commands;
};

class UiMenusTest : public ::testing::Test {
  protected:
    // Clearing the observer here also covers the test that sets one directly without TrackWith, so
    // it cannot run during a later test.
    void TearDown() override { SetMenuShownObserver(nullptr); }

    // Tracks the menu; while it shows, act(menu) plays the user.
    BOOL TrackWith(HMENU menu, UINT flags, const std::function<void(HMENU)>& act) {
        // The observer is set before tracking so act runs once the menu shows. It is cleared
        // afterwards so later tracking does not run it again. The menu opens at (50, 40) with the
        // fixture's owner as the window commands go to.
        SetMenuShownObserver(act);
        const BOOL result = TrackPopupMenu(menu, flags, 50, 40, 0, owner.GetSafeHwnd(), nullptr);
        SetMenuShownObserver(nullptr);
        return result;
    }
    // Handles what was posted, so that posted commands arrive.
    void Drain() {
        (void)PumpMessagesUntil([] { return false; }, 50ms);
    }

    // Each test gets its own owner window, created in the fixture's constructor.
    Owner owner;
};

TEST_F(UiMenusTest, ItemsKeepTheirKindsAndCheckMarks) {
    HMENU menu = CreatePopupMenu();
    ASSERT_NE(menu, nullptr);
    // For MF_OWNERDRAW the string argument is not read as text: its pointer value is passed on as
    // the item's data.
    ASSERT_TRUE(AppendMenuW(menu, MF_OWNERDRAW, 0x8007, reinterpret_cast<LPCWSTR>(L"Test")));
    ASSERT_TRUE(AppendMenuW(menu, MF_SEPARATOR | MF_BITMAP, 0, nullptr));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 0x8020, L"Class"));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING | MF_CHECKED, 0x8021, L"Max"));
    // MF_POPUP needs a submenu handle in place of the id. With 0, AppendMenuW fails and the count
    // stays 4.
    EXPECT_FALSE(AppendMenuW(menu, MF_POPUP, 0, L"sub"));
    EXPECT_EQ(GetMenuItemCount(menu), 4);
    // The separator at position 1 reports an id of -1 as a UINT, while the string at position 2
    // reports its own id.
    EXPECT_EQ(GetMenuItemID(menu, 1), 0xFFFFFFFFu);
    EXPECT_EQ(GetMenuItemID(menu, 2), 0x8020u);
    EXPECT_NE(GetMenuState(menu, 0x8007, MF_BYCOMMAND) & MF_OWNERDRAW, 0u);
    EXPECT_NE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_SEPARATOR, 0u);

    // Each case holds the item and the flags for CheckMenuItem, the state CheckMenuItem must
    // return (0xFFFFFFFF for a missing item), and the MF_CHECKED bit read afterwards. Checking
    // 0x8020 returns 0 the first time and MF_CHECKED the second. Unchecking position 3, the item
    // created checked, returns MF_CHECKED and leaves 0.
    struct Case {
        UINT item;
        UINT check;
        DWORD previous;
        UINT stateAfter;
    };
    // clang-format off
    const Case cases[] = {
        {0x8020, MF_BYCOMMAND | MF_CHECKED,    0,          MF_CHECKED},
        {0x8020, MF_BYCOMMAND | MF_CHECKED,    MF_CHECKED, MF_CHECKED},
        {3,      MF_BYPOSITION | MF_UNCHECKED, MF_CHECKED, 0},
        {0x9999, MF_BYCOMMAND | MF_CHECKED,    0xFFFFFFFF, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(CheckMenuItem(menu, c.item, c.check), c.previous);
        if (c.previous != 0xFFFFFFFF) {
            // c.check carries MF_BYCOMMAND or MF_BYPOSITION, which tells GetMenuState how to read
            // c.item. A missing item has no state to read, so its case skips this check.
            EXPECT_EQ(GetMenuState(menu, c.item, c.check) & MF_CHECKED, c.stateAfter);
        }
    }
    // After DestroyMenu the handle is no longer a menu. A second DestroyMenu fails with
    // ERROR_INVALID_MENU_HANDLE.
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(menu));
    EXPECT_FALSE(DestroyMenu(menu));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
}

// A pick of 0 means the menu is dismissed. Without TPM_RETURNCMD, TrackPopupMenu returns TRUE and
// posts the pick to the owner; with it, the id is returned and nothing is posted. A grayed item
// cannot be chosen, so that case is dismissed and returns 0.
TEST_F(UiMenusTest, APickedItemIsPostedToTheOwnerOrReturned) {
    Menu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 0x8004, L"Power schemes");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, 0x8005, L"Exit");
    menu.AppendMenu(MF_STRING | MF_GRAYED, 0x8006, L"Grayed");

    struct Case {
        const char* name;
        UINT flags;
        UINT pick;  // 0: dismiss
        BOOL result;
        std::vector<UINT> posted;
    };
    const Case cases[] = {
        {"posted", 0, 0x8005, TRUE, {0x8005}},
        {"returned", TPM_RETURNCMD, 0x8004, 0x8004, {}},
        {"dismissed", 0, 0, TRUE, {}},
        {"dismissed, returned", TPM_RETURNCMD, 0, 0, {}},
        {"grayed item cannot be picked", TPM_RETURNCMD, 0x8006, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is cleared per case, so each case checks only its own commands.
        owner.commands.clear();
        const BOOL result = TrackWith(menu, c.flags, [&](HMENU shown) {
            EXPECT_EQ(shown, menu.GetSafeHmenu());
            EXPECT_EQ(TrackedPopupMenu(), menu.GetSafeHmenu());
            // Every case saves to the same file, overwriting the last one.
            EXPECT_TRUE(
                SaveTrackedMenuImage(std::filesystem::path(UI_SCREENSHOTS) / "menu-plain.png"));
            // If ChooseTrackedMenuItem refuses, as it does for the grayed item, the menu is
            // dismissed so that tracking still ends.
            if (c.pick == 0 || !ChooseTrackedMenuItem(c.pick)) {
                DismissTrackedMenu();
            }
        });
        EXPECT_EQ(result, c.result);
        // Once TrackPopupMenu has returned, no menu is tracked any longer.
        EXPECT_EQ(TrackedPopupMenu(), nullptr);
        // A posted command arrives only when the queue is handled, so Drain runs before the
        // comparison.
        Drain();
        EXPECT_EQ(owner.commands, c.posted);
    }
}

// While a menu is tracked, a second TrackPopupMenu fails with ERROR_POPUP_ALREADY_ACTIVE. The
// callback then dismisses the first menu so tracking ends.
TEST_F(UiMenusTest, OnlyOneMenuIsTrackedAndBadHandlesAreRefused) {
    Menu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 0x8005, L"Exit");
    BOOL nested = TRUE;
    DWORD nestedError = 0;
    TrackWith(menu, 0, [&](HMENU shown) {
        nested = TrackPopupMenu(shown, 0, 0, 0, 0, owner.GetSafeHwnd(), nullptr);
        // The error is read straight after the refused call, before DismissTrackedMenu runs.
        nestedError = GetLastError();
        DismissTrackedMenu();
    });
    EXPECT_FALSE(nested);
    EXPECT_EQ(nestedError, ERROR_POPUP_ALREADY_ACTIVE);

    // A null menu fails with ERROR_INVALID_MENU_HANDLE, and a made-up owner handle fails with
    // ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_FALSE(TrackPopupMenu(nullptr, 0, 0, 0, 0, owner.GetSafeHwnd(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
    EXPECT_FALSE(TrackPopupMenu(menu, 0, 0, 0, 0, reinterpret_cast<HWND>(0x777), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// The owner's requests go to the menu object; its measures make the layout, and it draws each
// item, also in its highlight when the mouse is over it.
TEST_F(UiMenusTest, OwnerDrawnItemsAreMeasuredAndDrawnByTheMenuObjectWithTheirHighlight) {
    PaintedMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    // Item data 0 and 1 travel in the string argument, so the two items measure 30 and 40 high.
    menu.AppendMenu(MF_OWNERDRAW, 0x8020, reinterpret_cast<LPCWSTR>(std::uintptr_t{0}));
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_OWNERDRAW | MF_CHECKED, 0x8021,
                    reinterpret_cast<LPCWSTR>(std::uintptr_t{1}));
    QImage plain;
    QImage hovered;
    const std::filesystem::path shot =
        std::filesystem::path(UI_SCREENSHOTS) / "menu-owner-draw.png";
    TrackWith(menu, 0, [&](HMENU) {
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        // The popup's width is the measured 100 plus 3 pixels of frame on each side. Its height is
        // 30 + 8 (the separator) + 40, plus the same 6 of frame.
        EXPECT_EQ(popup->size(), QSize(100 + 6, 30 + 8 + 40 + 6));
        ASSERT_TRUE(SaveTrackedMenuImage(shot));
        plain.load(QString::fromStdString(shot.string()));
        // The mouse over the second item (below the border, the first item and the separator).
        QTest::mouseMove(popup, QPoint(50, 3 + 30 + 8 + 20));
        ASSERT_TRUE(SaveTrackedMenuImage(shot));
        hovered.load(QString::fromStdString(shot.string()));
        // The click comes after the hover image is saved, and it posts the second item's id to the
        // owner.
        QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(50, 3 + 30 + 8 + 20));
    });
    Drain();
    EXPECT_EQ(owner.commands, std::vector<UINT>{0x8021});

    // Only the two owner-drawn items are measured; the separator is not.
    ASSERT_EQ(menu.measured.size(), 2u);
    EXPECT_EQ(menu.measured[0].CtlType, ODT_MENU);
    EXPECT_EQ(menu.measured[1].itemID, 0x8021u);
    EXPECT_EQ(menu.measured[1].itemData, 1u);
    ASSERT_FALSE(menu.drawn.empty());
    // This is a draw of the second item: hwndItem carries the menu handle, and its MF_CHECKED
    // becomes ODS_CHECKED. The item sits at left 3 and top 41, and is 100 x 40.
    const DRAWITEMSTRUCT& second = menu.drawn[1];
    EXPECT_EQ(second.hwndItem, reinterpret_cast<HWND>(menu.GetSafeHmenu()));
    EXPECT_EQ(second.itemID, 0x8021u);
    EXPECT_NE(second.itemState & ODS_CHECKED, 0u);
    EXPECT_EQ(second.rcItem.left, 3);
    EXPECT_EQ(second.rcItem.top, 3 + 30 + 8);
    EXPECT_EQ(second.rcItem.right - second.rcItem.left, 100);
    EXPECT_EQ(second.rcItem.bottom - second.rcItem.top, 40);

    ASSERT_FALSE(plain.isNull());
    ASSERT_FALSE(hovered.isNull());
    const QPoint inside(50, 3 + 30 + 8 + 20);
    // At the same point the plain image shows the green fill and the hovered image shows red. (50,
    // 10) lies in the first item, which stays green.
    EXPECT_EQ(plain.pixelColor(inside), QColor(0, 160, 0));
    EXPECT_EQ(hovered.pixelColor(inside), QColor(200, 0, 0));
    EXPECT_EQ(hovered.pixelColor(QPoint(50, 10)), QColor(0, 160, 0));
}

TEST_F(UiMenusTest, AMenuCanBeTrackedFromAnotherThread) {
    Menu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 0x8007, L"Battery");
    // The observer picks the item as soon as the menu shows, so no user action is needed.
    SetMenuShownObserver([](HMENU) { ChooseTrackedMenuItem(0x8007); });
    // The atomics are written on the other thread while this thread reads them through the pump's
    // condition.
    std::atomic<BOOL> result{FALSE};
    std::atomic<bool> done{false};
    std::thread other([&] {
        result = TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, owner.GetSafeHwnd(), nullptr);
        done = true;
    });
    // This thread handles messages until the other thread's TrackPopupMenu has returned, for at
    // most 5 s. With TPM_RETURNCMD the result is the picked id.
    EXPECT_TRUE(PumpMessagesUntil([&] { return done.load(); }, 5s));
    other.join();
    EXPECT_EQ(result.load(), 0x8007);
}

}  // namespace
}  // namespace platform::ui
