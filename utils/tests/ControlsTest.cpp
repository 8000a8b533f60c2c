// The owner-drawn controls on a small window: what each draws, how each answers the mouse, and
// what each tells its parent.

#include <gmock/gmock.h>

#include <QApplication>
#include <QFontDialog>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <cwchar>

#include "PavraControls.h"
#include "TrayDialogSupport.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/system.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(ControlsTest, unit);
PAVREL_SUITE_LABELS(IconListTest, unit);
PAVREL_SUITE_LABELS(ProgressTest, unit);

namespace {

using namespace platform;
using pavra_test::PixelAt;
using pavra_test::TakePicture;
using pavra_test::TrayWindowTest;
using ::testing::HasSubstr;

// These ids match the template's static 10, static 11 and button 2007, which DoDataExchange binds
// to the members.
constexpr int IDC_LABEL = 10;
constexpr int IDC_LINK = 11;
constexpr int IDC_BUTTON = 2007;

// A window for the controls, with a label, a link and a bitmap button from its template.
class CControlsHost : public ui::Dialog {
  public:
    // ParseDialogTemplate reports its problem in sError when it fails. The message and command
    // handlers are registered before CreateIndirect, so they are in place once the window exists.
    CControlsHost() {
        std::string sError;
        auto dialog = ui::ParseDialogTemplate(R"(dialog 901
    title "Controls"
    size 420 300
    font "Tahoma" 13
    style caption sysmenu visible
    static 10 "" 10 10 200 20
    static 11 "" 220 10 180 20
    button 2007 "" 10 40 24 24
end
)",
                                              &sError);
        EXPECT_TRUE(dialog) << sError;
        // Every hyperlink notification is recorded as its wParam and lParam pair. The link test
        // expects the link's id and 0.
        OnMessage(WM_HYPERLINK_CLICKED, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
            m_links.emplace_back(wParam, lParam);
            return 0;
        });
        // Counts the commands that arrive with the button's id, whatever their notification code.
        OnCommandId(IDC_BUTTON, [this] { ++m_nButtonCommands; });
        EXPECT_TRUE(CreateIndirect(*dialog));
    }

    // The members stay unbound until DoDataExchange attaches them to the template's windows.
    CPavraStatic m_label;
    CHyperLink m_link;
    CIconButton m_button;
    std::vector<std::pair<WPARAM, LPARAM>> m_links;
    int m_nButtonCommands = 0;

  protected:
    // Each DDX_Control call ties a member object to the template control with the matching id.
    void DoDataExchange(ui::DataExchange* pDX) override {
        ui::DDX_Control(pDX, IDC_LABEL, m_label);
        ui::DDX_Control(pDX, IDC_LINK, m_link);
        ui::DDX_Control(pDX, IDC_BUTTON, m_button);
    }
};

class ControlsTest : public TrayWindowTest {
  protected:
    // Setup stops early after a fatal base failure, so no window is built on a broken fixture.
    // Pumping the pending messages lets the creation messages be handled before any test inspects
    // the controls.
    void SetUp() override {
        TrayWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_host = std::make_unique<CControlsHost>();
        ui::PumpPendingMessages();
    }
    // The host window is destroyed before the base teardown runs.
    void TearDown() override {
        m_host.reset();
        TrayWindowTest::TearDown();
    }
    std::unique_ptr<CControlsHost> m_host;
};

// --- labels -----------------------------------------------------------------------------------

TEST_F(ControlsTest, ALabelShowsItsBackgroundOnlyOnceItHasOne) {
    // Before a background colour is set, the label paints nothing of its own: its pixel at 190,15
    // equals the host's pixel there. After SetBkColor, that pixel is the label's green.
    CPavraStatic& label = m_host->m_label;
    label.SetText(L"Battery");
    const COLORREF crDialog =
        PixelAt(TakePicture(m_host->GetSafeHwnd(), "label-transparent"), 190, 15);
    EXPECT_EQ(PixelAt(TakePicture(label.GetSafeHwnd(), "label-transparent-only"), 190, 15),
              crDialog);
    label.SetBkColor(0x00FF00);
    label.SetTextColor(0xFF0000);
    label.SetText(L"Battery");
    const QImage picture = TakePicture(m_host->GetSafeHwnd(), "label-background");
    EXPECT_EQ(PixelAt(picture, 190, 15), 0x00FF00u);
}

// SetLogFont and GetLogFont each return 1, and the height, weight and face name come back as
// given.
TEST_F(ControlsTest, ALabelKeepsTheFontItIsGiven) {
    LOGFONTW lf;
    lf.lfHeight = 22;
    lf.lfWeight = FW_BOLD;
    std::wcsncpy(lf.lfFaceName, L"Verdana", LF_FACESIZE - 1);
    EXPECT_EQ(m_host->m_label.SetLogFont(&lf), 1);
    LOGFONTW back;
    EXPECT_EQ(m_host->m_label.GetLogFont(&back), 1);
    EXPECT_EQ(back.lfHeight, 22);
    EXPECT_EQ(back.lfWeight, FW_BOLD);
    EXPECT_STREQ(back.lfFaceName, L"Verdana");
}

TEST_F(ControlsTest, TheFontDialogChangesTheLabelsFontOnlyOnOk) {
    CPavraStatic& label = m_host->m_label;
    label.SetText(L"Font");
    // The answer lambda only schedules the reply. The reply must be queued before ChooseFont,
    // because ChooseFont does not return until the dialog closes. Fifty milliseconds later the
    // timer looks for a visible dialog titled "Font", sets a 20-point monospace font if that
    // dialog is a QFontDialog, then accepts or rejects it.
    const auto answer = [](bool bOk) {
        QTimer::singleShot(50, [bOk] {
            for (QWidget* pWidget : QApplication::topLevelWidgets()) {
                if (auto* pDialog = qobject_cast<QDialog*>(pWidget);
                    pDialog != nullptr && pDialog->isVisible() &&
                    pDialog->windowTitle() == QStringLiteral("Font")) {
                    if (auto* pFonts = qobject_cast<QFontDialog*>(pDialog))
                        pFonts->setCurrentFont(QFont(QStringLiteral("DejaVu Sans Mono"), 20));
                    bOk ? pDialog->accept() : pDialog->reject();
                }
            }
        });
    };
    answer(false);
    // When the dialog is cancelled, ChooseFont returns FALSE and the label keeps the template's
    // Tahoma.
    EXPECT_EQ(label.ChooseFont(), FALSE);
    LOGFONTW lf;
    label.GetLogFont(&lf);
    EXPECT_STREQ(lf.lfFaceName, L"Tahoma");
    answer(true);
    EXPECT_EQ(label.ChooseFont(), TRUE);
    label.GetLogFont(&lf);
    EXPECT_STREQ(lf.lfFaceName, L"DejaVu Sans Mono");
    // After OK, the face name is the chosen one and the height is stored as a negative value.
    EXPECT_LT(lf.lfHeight, 0);
}

// --- the link ---------------------------------------------------------------------------------

TEST_F(ControlsTest, TheLinkTellsItsParentOfEveryClickAndStaysVisited) {
    CHyperLink& link = m_host->m_link;
    link.SetText(L"Details");
    // The link must carry SS_NOTIFY and use the hand cursor.
    EXPECT_EQ(link.GetStyle() & SS_NOTIFY, SS_NOTIFY);
    EXPECT_EQ(link.LinkCursor(), LoadCursorW(nullptr, IDC_HAND));
    EXPECT_FALSE(link.IsVisited());
    // Two button releases must give two notifications to the parent, not one. The link reports
    // visited after the first.
    for (int i = 0; i < 2; ++i)
        link.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    ASSERT_EQ(m_host->m_links.size(), 2u);
    EXPECT_EQ(m_host->m_links[0].first, static_cast<WPARAM>(IDC_LINK));
    EXPECT_EQ(m_host->m_links[0].second, 0);
    EXPECT_TRUE(link.IsVisited());
    TakePicture(m_host->GetSafeHwnd(), "link-visited");
}

// A move inside the link starts hovering and captures the mouse, and a second move inside keeps
// both. A move to x 500, beyond the link's 180-unit width, ends hovering and releases capture.
TEST_F(ControlsTest, TheLinkCapturesThePointerWhileItIsOverIt) {
    CHyperLink& link = m_host->m_link;
    link.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(link.IsHovering());
    EXPECT_EQ(GetCapture(), link.GetSafeHwnd());
    link.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(6, 6));
    EXPECT_TRUE(link.IsHovering());
    link.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(500, 5));
    EXPECT_FALSE(link.IsHovering());
    EXPECT_EQ(GetCapture(), nullptr);
}

// --- the bitmap button ---------------------------------------------------------------------------

TEST_F(ControlsTest, TheButtonsPictureFollowsThePointerAndTheButton) {
    CIconButton& button = m_host->m_button;
    // These are the library bitmap ids for the normal, pressed and hover pictures.
    button.m_nBmpNormal = 2134;
    button.m_nBmpPressed = 2136;
    button.m_nBmpHover = 2135;
    EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    // clang-format off
    const struct { const char* szEvent; UINT nMessage; int nState; } steps[] = {
        {"enter",          WM_MOUSEMOVE,   2},
        {"press",          WM_LBUTTONDOWN, 1},
        {"release",        WM_LBUTTONUP,   2},
        {"press again",    WM_LBUTTONDOWN, 1},
        {"leave, pressed", WM_MOUSELEAVE,  0},
        {"release outside", WM_LBUTTONUP,  0},
    };
    // clang-format on
    for (const auto& step : steps) {
        SCOPED_TRACE(step.szEvent);
        button.SendMessage(step.nMessage, 0, MAKELPARAM(5, 5));
        // Across the table, state 2 is hover, 1 is pressed and 0 is normal. Leaving while pressed
        // drops to 0, and a release outside stays 0.
        EXPECT_EQ(button.State(), step.nState);
    }
    // The steps leave the button in state 0. A move followed by a press then gives the pressed
    // picture, which must differ at pixel 12,3.
    const COLORREF crNormal = PixelAt(TakePicture(button.GetSafeHwnd(), "button-normal"), 12, 3);
    button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    button.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
    const COLORREF crPressed = PixelAt(TakePicture(button.GetSafeHwnd(), "button-pressed"), 12, 3);
    EXPECT_NE(crNormal, crPressed);
}

TEST_F(ControlsTest, AClickOnTheButtonReachesTheParentAsAPlainCommand) {
    // BM_CLICK must reach the host as exactly one command with the button's id.
    SendMessageW(m_host->m_button.GetSafeHwnd(), BM_CLICK, 0, 0);
    EXPECT_EQ(m_host->m_nButtonCommands, 1);
}

// --- the bar ----------------------------------------------------------------------------------

class ProgressTest : public ControlsTest {
  protected:
    // The bar's filled width in the picture: where row 5 last shows the bar, which starts at
    // x 1, rather than the white ground or the inner frame.
    static int FilledWidth(const QImage& picture) {
        // The scan covers x from 1 to width minus 2 along row 5. It keeps the last x whose pixel
        // is neither the white ground nor the 0xD5D5D5 inner frame, so the result is the bar's
        // rightmost column, or 0 when no bar is drawn.
        int nWidth = 0;
        for (int x = 1; x < picture.width() - 1; ++x) {
            const COLORREF crPixel = PixelAt(picture, x, 5);
            if (crPixel != 0xFFFFFFu && crPixel != 0xD5D5D5u)
                nWidth = x;
        }
        return nWidth;
    }
};

// The bar window is 140 wide, from 10 to 150, with a one-pixel 0x8E9F8E border, so a full bar is
// 138. Fifty percent gives 69, which is 138/2. 150 is capped at 138 and -5 at 0.
TEST_F(ProgressTest, TheBarFillsItsPercentOfTheWidthAndNeverMore) {
    // clang-format off
    const struct { int nPercent; int nFilled; } cases[] = {
        {0, 0}, {50, 69}, {100, 138}, {150, 138}, {-5, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nPercent);
        CMyProgress bar;
        ASSERT_TRUE(bar.Create(L"", WS_VISIBLE, RECT{10, 80, 150, 98}, m_host.get(), 3200));
        bar.m_nPercent = c.nPercent;
        bar.Invalidate();
        const QImage picture =
            TakePicture(bar.GetSafeHwnd(), "progress-" + std::to_string(c.nPercent));
        EXPECT_EQ(PixelAt(picture, 0, 0), 0x8E9F8Eu);
        EXPECT_EQ(PixelAt(picture, 139, 11), 0x8E9F8Eu);
        // The inner frame shows where no bar covers it.
        if (c.nFilled < 138) {
            // Column 138 shows the inner frame whenever the bar stops short of it.
            EXPECT_EQ(PixelAt(picture, 138, 5), 0xD5D5D5u);
        }
        // The bar's picture is 12 pixels high; below it the parent shows.
        EXPECT_NE(PixelAt(picture, 0, 14), 0x8E9F8Eu);
        EXPECT_EQ(FilledWidth(picture), c.nFilled);
    }
}

// SetText switches the bar to text mode, so m_bShowBar becomes 0. The window is then painted in
// m_crBack as far down as row 17, and the border colour is absent at 0,0.
TEST_F(ProgressTest, InTextModeTheBarShowsItsTextOnItsBackground) {
    CMyProgress bar;
    ASSERT_TRUE(bar.Create(L"", WS_VISIBLE, RECT{10, 80, 150, 98}, m_host.get(), 3400));
    bar.m_crBack = 0xEDF5F4;
    bar.m_nPercent = 80;
    bar.SetText(L"Unlimited when plugged in");
    EXPECT_EQ(bar.m_bShowBar, 0);
    bar.Invalidate();
    const QImage picture = TakePicture(bar.GetSafeHwnd(), "progress-text");
    EXPECT_EQ(PixelAt(picture, 139, 17), 0xEDF5F4u);
    EXPECT_NE(PixelAt(picture, 0, 0), 0x8E9F8Eu);
}

// --- the picture list -------------------------------------------------------------------------

class IconListTest : public ControlsTest {
  protected:
    // InitIcons(8, 1) fills the list with 8 pictures and chooses picture 1, as the first list test
    // checks. The messages are pumped so the list is drawn before the tests look at it.
    void SetUp() override {
        ControlsTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(
            m_list.Create(WS_VISIBLE | WS_BORDER | LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                          RECT{10, 80, 400, 290}, m_host.get(), 2030));
        m_list.SetExtendedStyle(m_list.GetExtendedStyle() | 0x0A);
        m_list.InitIcons(8, 1);
        m_list.SetBkColor(0xFFFFFF);
        ui::PumpPendingMessages();
    }

    // This finds the list's Qt widget inside the visible top-level window titled "Controls". It
    // returns nullptr when there is no such window.
    QListWidget* Widget() const {
        for (QWidget* pWidget : QApplication::topLevelWidgets()) {
            if (pWidget->isVisible() && pWidget->windowTitle() == QStringLiteral("Controls"))
                return pWidget->findChild<QListWidget*>();
        }
        return nullptr;
    }

    // The click lands on the centre of item n. Messages are then pumped so the click notification
    // reaches the control before the caller checks it.
    void ClickIcon(int n) {
        QListWidget* pList = Widget();
        ASSERT_NE(pList, nullptr);
        const QPoint at = pList->visualItemRect(pList->item(n)).center();
        QTest::mouseClick(pList->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        ui::PumpPendingMessages();
    }

    // Whether the list's picture n is bitmap nBitmap of the library, pixel for pixel.
    bool PictureIs(int n, UINT nBitmap) const {
        // Image n is drawn into a 48 by 48 bitmap and compared pixel by pixel with the library
        // bitmap. The result is false if the bitmap fails to load. The old objects are selected
        // back in before anything is deleted.
        HDC hList = CreateCompatibleDC(nullptr);
        HBITMAP hDrawn = CreateCompatibleBitmap(nullptr, 48, 48);
        HGDIOBJ hOldList = SelectObject(hList, hDrawn);
        ImageList_Draw(m_list.m_imageList, n, hList, 0, 0, ILD_NORMAL);
        HDC hLibrary = CreateCompatibleDC(nullptr);
        HBITMAP hBitmap = LoadResBitmap(nBitmap);
        HGDIOBJ hOldLibrary = SelectObject(hLibrary, hBitmap);
        bool bSame = hBitmap != nullptr;
        for (int y = 0; y < 48 && bSame; ++y) {
            for (int x = 0; x < 48 && bSame; ++x)
                bSame = GetPixel(hList, x, y) == GetPixel(hLibrary, x, y);
        }
        SelectObject(hLibrary, hOldLibrary);
        SelectObject(hList, hOldList);
        DeleteObject(hBitmap);
        DeleteObject(hDrawn);
        DeleteDC(hLibrary);
        DeleteDC(hList);
        return bSame;
    }
    // Icon n shows its chosen picture 2228 + n, or its normal one 2143 + n.
    bool ShowsChosen(int n) const { return PictureIs(n, 2228 + static_cast<UINT>(n)); }
    bool ShowsNormal(int n) const { return PictureIs(n, 2143 + static_cast<UINT>(n)); }

    CPavraListCtrl m_list;
};

// The list holds 8 items and 8 images, with 1 chosen. Only icon 1 shows its chosen picture, and
// every other icon shows its normal one.
TEST_F(IconListTest, ShowsEveryPictureWithTheChosenOneHighlighted) {
    EXPECT_EQ(m_list.GetItemCount(), 8);
    EXPECT_EQ(m_list.m_nIconCount, 8);
    EXPECT_EQ(m_list.m_nSelected, 1);
    EXPECT_EQ(ImageList_GetImageCount(m_list.m_imageList), 8);
    TakePicture(m_list.GetSafeHwnd(), "icon-list");
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ShowsChosen(n), n == 1);
        EXPECT_EQ(ShowsNormal(n), n != 1);
    }
}

// Each click moves the chosen picture to the clicked icon and puts the previous one back to
// normal. The image count stays at 8, so pictures are swapped in place rather than added.
TEST_F(IconListTest, ClickingAnIconMovesTheHighlightToIt) {
    ClickIcon(2);
    EXPECT_EQ(m_list.m_nSelected, 2);
    TakePicture(m_list.GetSafeHwnd(), "icon-list-clicked-2");
    EXPECT_TRUE(ShowsChosen(2));
    EXPECT_TRUE(ShowsNormal(1));
    ClickIcon(4);
    EXPECT_EQ(m_list.m_nSelected, 4);
    TakePicture(m_list.GetSafeHwnd(), "icon-list-clicked-4");
    EXPECT_TRUE(ShowsChosen(4));
    EXPECT_TRUE(ShowsNormal(2));
    EXPECT_EQ(ImageList_GetImageCount(m_list.m_imageList), 8);
    EXPECT_THAT(ReadLog(), HasSubstr("CPavraListCtrl::OnNMClick\r\n"));
}

TEST_F(IconListTest, ClickingOutsideEveryIconChangesNothing) {
    ClickIcon(3);
    QListWidget* pList = Widget();
    ASSERT_NE(pList, nullptr);
    // The click lands 5 pixels inside the viewport's bottom-right corner, a point expected to hold
    // no icon.
    QTest::mouseClick(pList->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(pList->viewport()->width() - 5, pList->viewport()->height() - 5));
    ui::PumpPendingMessages();
    EXPECT_EQ(m_list.m_nSelected, 3);
    TakePicture(m_list.GetSafeHwnd(), "icon-list-outside");
    EXPECT_TRUE(ShowsChosen(3));
}

}  // namespace
