// The message box, the question and the about box, run modally as their callers run them.

#include <gmock/gmock.h>

#include <QApplication>
#include <QTest>

#include "MessageDlgs.h"
#include "TrayDialogSupport.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(MessageDlgsTest, unit);

namespace {

using namespace platform;
using pavra_test::ClickButton;
using pavra_test::PixelAt;
using pavra_test::TakePicture;
using pavra_test::TopLevelTitled;
using pavra_test::TrayWindowTest;
using pavra_test::WhenShown;
using ::testing::HasSubstr;
using ::testing::Not;

const wchar_t kProduct[] = L"Tavrin Power Manager";

// A control's rectangle in its dialog's client area.
RECT PlaceOf(HWND hDialog, int nId) {
    RECT rc;
    GetWindowRect(GetDlgItem(hDialog, nId), &rc);
    POINT topLeft{rc.left, rc.top};
    POINT bottomRight{rc.right, rc.bottom};
    // Both corners are converted separately, since ScreenToClient maps one point at a time.
    ScreenToClient(hDialog, &topLeft);
    ScreenToClient(hDialog, &bottomRight);
    return RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// The outer size of the window, frame included.
SIZE SizeOf(HWND hWnd) {
    RECT rc;
    GetWindowRect(hWnd, &rc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

class MessageDlgsTest : public TrayWindowTest {};

// --- the message box --------------------------------------------------------------------------

TEST_F(MessageDlgsTest, AMessageIsSizedAsItsCallerAsksAndCentredOnTheWorkArea) {
    CWarningDlg dialog;
    // Passes the title, the text and the outer size in pixels.
    dialog.SetContent(kProduct, LoadResString(484), 300, 180);
    WhenShown shown(kProduct, [&](HWND hWnd) {
        const SIZE size = SizeOf(hWnd);
        EXPECT_EQ(size.cx, 300);
        EXPECT_EQ(size.cy, 180);
        RECT rcWindow;
        GetWindowRect(hWnd, &rcWindow);
        const RECT rcWork = GetWorkAreaOrZero();
        // The window is centred on the work area: its left edge is half the width, 150, left of
        // the centre, and its top is half the height, 90, above it.
        EXPECT_EQ(rcWindow.left, (rcWork.left + rcWork.right) / 2 - 150);
        EXPECT_EQ(rcWindow.top, (rcWork.top + rcWork.bottom) / 2 - 90);
        EXPECT_TRUE(GetWindowLongW(hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
        const RECT rcText = PlaceOf(hWnd, 2048);
        EXPECT_EQ(rcText.left, 60);
        EXPECT_EQ(rcText.top, 20);
        EXPECT_EQ(rcText.right - rcText.left, 230);
        const RECT rcOk = PlaceOf(hWnd, IDOK);
        // The OK button is centred: (300 - 90) / 2 = 105.
        EXPECT_EQ(rcOk.left, 105);
        EXPECT_EQ(rcOk.top, 112);
        EXPECT_EQ(rcOk.right - rcOk.left, 90);
        EXPECT_EQ(dialog.GetDlgItemText(IDOK), L"OK");
        EXPECT_EQ(dialog.m_stcText.GetText(), LoadResString(484));
        TakePicture(hWnd, "warning-300");
        ClickButton(hWnd, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(shown.Acted());
}

TEST_F(MessageDlgsTest, AMessageWithoutContentOpensAt380By130) {
    CWarningDlg dialog;
    // Without SetContent the title is empty, so the window is found by an empty title and opens at
    // 380 by 130.
    WhenShown shown(L"", [&](HWND hWnd) {
        const SIZE size = SizeOf(hWnd);
        EXPECT_EQ(size.cx, 380);
        EXPECT_EQ(size.cy, 130);
        EXPECT_EQ(dialog.GetWindowText(), L"");
        EXPECT_EQ(dialog.m_stcText.GetText(), L"");
        // (380 - 90) / 2 = 145, the same centring as above.
        EXPECT_EQ(PlaceOf(hWnd, IDOK).left, 145);
        TakePicture(hWnd, "warning-empty");
        ClickButton(hWnd, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(shown.Acted());
}

TEST_F(MessageDlgsTest, EscapeClosesAMessageWithCancel) {
    CWarningDlg dialog;
    dialog.SetContent(kProduct, L"Escape", 300, 130);
    WhenShown shown(kProduct, [&](HWND) {
        // The key goes to the Qt widget behind the window, found by its title.
        QWidget* pWidget = TopLevelTitled(kProduct);
        ASSERT_NE(pWidget, nullptr);
        QTest::keyClick(pWidget, Qt::Key_Escape);
    });
    // Escape ends the dialog with IDCANCEL, not IDOK.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(shown.Acted());
}

// --- the question -----------------------------------------------------------------------------

struct AnswerCase {
    // A name for the trace, the action taken on the shown question, and whether Ask should then
    // return true.
    const char* szName;
    std::function<void(HWND)> answer;
    bool bYes;
};

TEST_F(MessageDlgsTest, OnlyOkAnswersAQuestionWithYes) {
    // The widget is looked up each time an action runs, since every case opens a new window.
    const auto widget = [] { return TopLevelTitled(kProduct); };
    // clang-format off
    const AnswerCase cases[] = {
        {"OK",        [](HWND h) { ClickButton(h, IDOK); },                            true},
        {"Cancel",    [](HWND h) { ClickButton(h, IDCANCEL); },                        false},
        {"Escape",    [&](HWND) { QTest::keyClick(widget(), Qt::Key_Escape); },        false},
        {"close box", [&](HWND) { widget()->close(); },                                false},
        {"Enter",     [&](HWND) { QTest::keyClick(widget(), Qt::Key_Return); },        true},
    };
    // clang-format on
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.szName);
        CConfirmDlg dialog;
        dialog.SetContent(kProduct, LoadResString(419));
        // The question has a fixed 330 by 130 size, with OK at 75 and Cancel at 175. Its text
        // keeps the message box's 230-pixel width.
        WhenShown shown(kProduct, [&](HWND hWnd) {
            const SIZE size = SizeOf(hWnd);
            EXPECT_EQ(size.cx, 330);
            EXPECT_EQ(size.cy, 130);
            EXPECT_EQ(PlaceOf(hWnd, IDOK).left, 75);
            EXPECT_EQ(PlaceOf(hWnd, IDCANCEL).left, 175);
            EXPECT_EQ(dialog.GetDlgItemText(IDCANCEL), L"Cancel");
            const RECT rcText = PlaceOf(hWnd, 2048);
            EXPECT_EQ(rcText.right - rcText.left, 230);
            c.answer(hWnd);
        });
        // Only OK and Enter make Ask return true; Cancel, Escape and the close box all return
        // false.
        EXPECT_EQ(dialog.Ask(), c.bYes);
        EXPECT_TRUE(shown.Acted());
    }
}

TEST_F(MessageDlgsTest, AQuestionThatCannotOpenIsNoYes) {
    // With no resource handle the dialog cannot be created, and Ask returns false.
    AfxSetResourceHandle(nullptr);
    CConfirmDlg dialog;
    dialog.SetContent(kProduct, L"Delete?");
    EXPECT_FALSE(dialog.Ask());
}

TEST_F(MessageDlgsTest, TheQuestionLooksAsItShould) {
    CConfirmDlg dialog;
    dialog.SetContent(kProduct, LoadResString(419));
    WhenShown shown(kProduct, [&](HWND hWnd) {
        TakePicture(hWnd, "confirm");
        ClickButton(hWnd, IDCANCEL);
    });
    EXPECT_FALSE(dialog.Ask());
}

// --- the about box ------------------------------------------------------------------------------

TEST_F(MessageDlgsTest, TheAboutBoxShowsItsIconOnlyInTheStandardEdition) {
    // Keeps one pixel from each edition so the two can be compared after both runs.
    COLORREF crIcon[2] = {};
    for (int bRTL : {0, 1}) {
        SCOPED_TRACE(bRTL ? "right-to-left" : "standard");
        // The edition flag is set before the dialog is built.
        g_bRTLEdition = bRTL;
        CAboutDlg dialog;
        WhenShown shown(LoadResString(132), [&](HWND hWnd) {
            const SIZE size = SizeOf(hWnd);
            EXPECT_EQ(size.cx, 350);
            EXPECT_EQ(size.cy, 230);
            EXPECT_EQ(PlaceOf(hWnd, IDOK).left, 242);
            EXPECT_EQ(PlaceOf(hWnd, IDOK).top, 160);
            EXPECT_EQ(PlaceOf(hWnd, 2034).top, 130);
            EXPECT_EQ(dialog.m_stcHeading.GetText(), LoadResString(112));
            EXPECT_EQ(dialog.m_stcLine3.GetText(), LoadResString(135));
            const QImage picture = TakePicture(hWnd, bRTL ? "about-rtl" : "about");
            // This pixel lies where the icon is drawn, so it must differ between the editions.
            crIcon[bRTL] = PixelAt(picture, 52, 93);
            ClickButton(hWnd, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_TRUE(shown.Acted());
    }
    EXPECT_NE(crIcon[0], crIcon[1]);
    // The difference does not come from a failed load, since no icon-load failure is logged.
    EXPECT_THAT(ReadLog(), Not(HasSubstr("About dialog load icon failed")));
}

}  // namespace
