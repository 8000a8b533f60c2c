// Tool tips: when a tip shows and with which text, and the mirrored layout of right-to-left
// windows: children's places, coordinates and painting.

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <filesystem>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/drawing.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/tool_tip.h"
#include "platform/ui/window.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"
#include "window_table.h"

PAVREL_SUITE_LABELS(UiLayoutRtlTest, unit);
PAVREL_SUITE_LABELS(UiToolTipTest, unit);

namespace platform::ui {
namespace {

// A window whose tools ask it for their texts.
class TipOwner : public Window {
  public:
    // The text handed to the tip when fillBuffer is false; only its data pointer is passed, so it
    // must still hold the text when the tip reads it.
    std::wstring text;
    // When true, the owner writes into the request's own fixed buffer instead of pointing at text.
    bool fillBuffer = false;
    // Counts the TTN_NEEDTEXTW requests, so a test can see how often the tip asked for its text.
    int asked = 0;

  protected:
    // Any other notification answers FALSE, so it goes on to the default handling.
    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override {
        auto* request = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        if (request->hdr.code != TTN_NEEDTEXTW)
            return FALSE;
        ++asked;
        if (fillBuffer) {
            // Every character of the buffer used, no NUL left.
            std::fill(std::begin(request->szText), std::end(request->szText), L'w');
        } else {
            request->lpszText = text.data();
        }
        *result = 0;
        return TRUE;
    }
};

// Packs the point into lParam with x as the low word and y as the high word; each is cut to 16
// bits, so -1 would become 0xFFFF.
MSG Mouse(HWND hwnd, UINT message, int x, int y) {
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.lParam = MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
    return msg;
}

class UiToolTipTest : public ::testing::Test {
  protected:
    // The owner is created first because the button and the tip are its children; each test starts
    // with exactly one tool, the button.
    void SetUp() override {
        ASSERT_TRUE(
            owner.CreateEx(0, L"TipOwner", L"Tips", WS_POPUP, RECT{0, 0, 200, 100}, nullptr, 0));
        ASSERT_TRUE(button.Create(L"", WS_VISIBLE, RECT{10, 10, 60, 40}, &owner, 7));
        ASSERT_TRUE(tip.Create(&owner));
        ASSERT_TRUE(tip.AddTool(&button));
    }
    // Hands a made-up mouse message to the tip as if the message loop had seen it; no real pointer
    // moves.
    void Relay(HWND hwnd, UINT message, int x, int y) {
        MSG msg = Mouse(hwnd, message, x, y);
        tip.RelayEvent(&msg);
    }

    TipOwner owner;
    Button button;
    ToolTipCtrl tip;
};

TEST_F(UiToolTipTest, ATipShowsOverItsToolWithTheTextItsOwnerGives) {
    EXPECT_EQ(tip.GetToolCount(), 1);
    owner.text = L"Help";
    // Switched off, nothing shows.
    Relay(button, WM_MOUSEMOVE, 3, 3);
    EXPECT_FALSE(tip.IsWindowVisible());
    // Until the tip is activated, relayed moves show nothing, as the check above shows.
    tip.Activate(TRUE);
    // clang-format off
    const struct { HWND hwnd; UINT message; bool shown; } steps[] = {
        {button, WM_MOUSEMOVE,   true},
        {button, WM_MOUSEMOVE,   true},   // still over the tool: not asked again
        {owner,  WM_MOUSEMOVE,   false},  // the pointer left the tool
        {button, WM_MOUSEMOVE,   true},
        {button, WM_LBUTTONDOWN, false},  // a click ends the tip
    };
    // clang-format on
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        // Labels a failure with the index of the step that broke.
        SCOPED_TRACE(i);
        Relay(steps[i].hwnd, steps[i].message, 3, 3);
        EXPECT_EQ(tip.IsWindowVisible() != FALSE, steps[i].shown);
    }
    // Two asks: one for each entry into the button (steps 0 and 3); the repeated move in step 1
    // asks nothing.
    EXPECT_EQ(owner.asked, 2);
    EXPECT_EQ(tip.GetWindowText(), L"Help");
    Relay(button, WM_MOUSEMOVE, 4, 4);
    // Deactivating hides the tip even right after a move over the tool.
    tip.Activate(FALSE);
    EXPECT_FALSE(tip.IsWindowVisible());
}

// szText holds 80 wide characters; filled to the end with no NUL, the tip still takes exactly 80
// of them.
TEST_F(UiToolTipTest, ABufferFilledToTheEndGivesItsEightyCharacters) {
    owner.fillBuffer = true;
    tip.Activate(TRUE);
    Relay(button, WM_MOUSEMOVE, 3, 3);
    EXPECT_EQ(tip.GetWindowText(), std::wstring(80, L'w'));
}

TEST_F(UiToolTipTest, AToolWithoutTextShowsNothing) {
    // An empty text leaves the tip nothing to show, so it stays hidden even over its tool.
    owner.text = L"";
    tip.Activate(TRUE);
    Relay(button, WM_MOUSEMOVE, 3, 3);
    EXPECT_FALSE(tip.IsWindowVisible());
}

// --- right-to-left layout
// -------------------------------------------------------------------------

// Paints a red block at the left of its client area, and a word.
class LeftBlock : public Window {
  protected:
    // Paints white over the whole client area, then red over x 0 to 19, then the word from x 30;
    // under WS_EX_LAYOUTRTL these same logical places land at the right.
    void OnPaint() override {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(GetSafeHwnd(), &paint);
        RECT client;
        GetClientRect(&client);
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(dc, &client, white);
        DeleteObject(white);
        // In the 200-wide window the red block covers columns 0 to 19, so column 5 is red
        // unmirrored and column 195 is red mirrored.
        const RECT block{0, 0, 20, client.bottom};
        HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
        FillRect(dc, &block, red);
        DeleteObject(red);
        RECT text{30, 0, 150, client.bottom};
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, L"Scheme", -1, &text, DT_SINGLELINE | DT_VCENTER);
        EndPaint(GetSafeHwnd(), &paint);
    }
};

// Only left and top are filled: the child's screen top-left, turned into the parent's client
// coordinates.
RECT ClientPlace(const Window& parent, const Window& child) {
    RECT rc;
    child.GetWindowRect(&rc);
    POINT topLeft{rc.left, rc.top};
    parent.ScreenToClient(&topLeft);
    return RECT{topLeft.x, topLeft.y, 0, 0};
}

TEST(UiLayoutRtlTest, AMirroredWindowPlacesItsChildrenFromItsRightEdge) {
    Window parent;
    ASSERT_TRUE(
        parent.CreateEx(0, L"Mirror", L"Mirror", WS_POPUP, RECT{0, 0, 200, 100}, nullptr, 0));
    Static before;
    ASSERT_TRUE(before.Create(L"", WS_VISIBLE, RECT{10, 10, 60, 30}, &parent, 1));
    // The style is turned on after before exists, so only after, made inside the mirrored parent,
    // takes WS_EX_LAYOUTRTL itself.
    parent.ModifyStyleEx(0, WS_EX_LAYOUTRTL);
    Static after;
    ASSERT_TRUE(after.Create(L"", WS_VISIBLE, RECT{20, 40, 50, 60}, &parent, 2));
    // clang-format off
    const struct { Window* child; LONG x; LONG physicalX; bool mirrored; } cases[] = {
        {&before, 10, 200 - 60, false},  // made before: placed anew, not mirrored itself
        {&after,  20, 200 - 50, true},   // made inside: mirrored too
    };
    // clang-format on
    RECT parentRect;
    parent.GetWindowRect(&parentRect);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        RECT rc;
        c.child->GetWindowRect(&rc);
        // physicalX is 200 minus the child's right edge: 200 - 60 = 140 for before, 200 - 50 = 150
        // for after.
        EXPECT_EQ(rc.left - parentRect.left, c.physicalX);
        // The program sees the place it gave, from the right edge: its right corner.
        POINT corner{rc.right, rc.top};
        // A mirrored parent measures client x from its right edge, so the child's right screen
        // corner maps back to the left x it was given.
        parent.ScreenToClient(&corner);
        EXPECT_EQ(corner.x, c.x);
        EXPECT_EQ((c.child->GetExStyle() & WS_EX_LAYOUTRTL) != 0, c.mirrored);
    }
    // Turned off again, the children go back to their places from the left.
    parent.ModifyStyleEx(WS_EX_LAYOUTRTL, 0);
    RECT rc;
    before.GetWindowRect(&rc);
    EXPECT_EQ(rc.left - parentRect.left, 10);
    // With mirroring off, the top-left corner maps back to x 10 again.
    EXPECT_EQ(ClientPlace(parent, before).left, 10);
}

TEST(UiLayoutRtlTest, AMirroredWindowPaintsMirroredButItsTextStillReads) {
    // clang-format off
    const struct { DWORD exStyle; int redX; int whiteX; } cases[] = {
        {0,               5,   195},
        {WS_EX_LAYOUTRTL, 195, 5},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exStyle);
        LeftBlock window;
        ASSERT_TRUE(window.CreateEx(c.exStyle, L"Block", L"Block", WS_POPUP, RECT{0, 0, 200, 30},
                                    nullptr, 0));
        // Each case has its own file name, so both images are kept.
        const std::string name = c.exStyle ? "layout-rtl" : "layout-ltr";
        const std::filesystem::path file = std::filesystem::path(UI_SCREENSHOTS) / (name + ".png");
        ASSERT_TRUE(SaveWindowImage(window.GetSafeHwnd(), file));
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString(file.string())));
        // y 15 is the middle row of the 30-high window.
        EXPECT_EQ(QColor(image.pixel(c.redX, 15)), QColor(200, 0, 0));
        EXPECT_EQ(QColor(image.pixel(c.whiteX, 15)), QColor(255, 255, 255));
    }
}

// A plain window that keeps where the mouse last moved.
class LastMoveWatcher : public Window {
  public:
    // Starts at -1, -1, so a move that never arrives shows in the checks.
    POINT last{-1, -1};

  protected:
    void OnMouseMove(UINT, POINT point) override { last = point; }
};

TEST(UiLayoutRtlTest, AMirroredWindowGetsThePointersXFromItsRightEdge) {
    // clang-format off
    const struct { DWORD exStyle; LONG x; } cases[] = {
        {0,               10},
        {WS_EX_LAYOUTRTL, 200 - 1 - 10},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exStyle);
        LastMoveWatcher window;
        ASSERT_TRUE(window.CreateEx(c.exStyle, L"Watch", L"Watch", WS_POPUP, RECT{0, 0, 200, 30},
                                    nullptr, 0));
        // Finds the Qt widget behind the window and sends it a Qt mouse move at local point (10,
        // 5), without going through the window system.
        QWidget* widget = detail::WindowTable::Get().FindLocal(window.GetSafeHwnd())->widget;
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 5), widget->mapToGlobal(QPointF(10, 5)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
        EXPECT_EQ(window.last.x, c.x);
        // Only x is mirrored; y stays 5 in both cases.
        EXPECT_EQ(window.last.y, 5);
    }
}

}  // namespace
}  // namespace platform::ui
