// Image lists, the list control's icon view over them, GetPixel, and the font dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDialog>
#include <QImage>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <cwchar>
#include <vector>

#include "drawing_internal.h"
#include "image_list_internal.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/drawing.h"
#include "platform/ui/image_list.h"
#include "platform/ui/ui.h"
#include "platform/ui/window.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"
#include "ui_images.h"
#include "window_table.h"

// Each of the three suites in this file is labelled as a unit suite.
PAVREL_SUITE_LABELS(IconViewTest, unit);
PAVREL_SUITE_LABELS(ImageListTest, unit);
PAVREL_SUITE_LABELS(UiFontDialogTest, unit);

namespace platform::ui {
namespace {

// kKey is the opaque form of the colour key RGB(255, 0, 255) that the tests pass to
// ImageList_AddMasked. In a list made with ILC_MASK, pixels of this value are the ones left out.
constexpr QRgb kKey = 0xFFFF00FF;
using ::platform::testing::kBlue;
using ::platform::testing::kRed;
using ::platform::testing::kWhite;
// In a mask bitmap a black pixel keeps the picture's pixel and a white one leaves it out, as
// AMaskBitmapLeavesOutItsWhitePixels checks.
constexpr QRgb kBlack = 0xFF000000;

// A bitmap of one row of pixels, kept as wide as the pixels given.
HBITMAP Strip(const std::vector<QRgb>& pixels) {
    // Format_ARGB32 stores each QRgb with the alpha given, so the opaque test colours go in
    // unchanged.
    QImage image(static_cast<int>(pixels.size()), 1, QImage::Format_ARGB32);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        image.setPixel(static_cast<int>(i), 0, pixels[i]);
    // Each test releases the returned bitmap with DeleteObject once it has added it to a list.
    return detail::MakeBitmap(image);
}

// The list's pictures as rows of pixels (alpha 0 for a left-out pixel).
std::vector<std::vector<QRgb>> Pictures(HIMAGELIST list) {
    std::vector<std::vector<QRgb>> rows;
    // Only row 0 is read, since every list passed here is one pixel high.
    for (const QImage& picture : detail::ImageListPictures(list)) {
        std::vector<QRgb> row;
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, 0);
            // Any pixel with alpha 0 is reported as 0 whatever its colour bits, so the
            // expectations need not know what RGB a left-out pixel keeps.
            row.push_back(qAlpha(pixel) == 0 ? 0 : pixel);
        }
        rows.push_back(row);
    }
    return rows;
}

using Rows = std::vector<std::vector<QRgb>>;

// Each test gets a fresh empty masked list of 2 x 1 pictures that grows by 4 at a time. TearDown
// destroys only this list; a list a test makes itself, it destroys itself.
class ImageListTest : public ::testing::Test {
  protected:
    void TearDown() override { ImageList_Destroy(m_list); }
    HIMAGELIST m_list = ImageList_Create(2, 1, ILC_COLOR32 | ILC_MASK, 0, 4);
};

// The 4 x 1 strip splits at the 2-pixel picture width into {kRed, kKey} and {kKey, kBlue}. The key
// pixels drop out, giving {kRed, 0} and {0, kBlue}. AddMasked returns the number of the first
// picture it added: 0 here, and 2 for the second strip.
TEST_F(ImageListTest, AColourKeyLeavesItsPixelsOutAndAStripBecomesSeveralPictures) {
    const HBITMAP strip = Strip({kRed, kKey, kKey, kBlue});
    EXPECT_EQ(ImageList_AddMasked(m_list, strip, RGB(255, 0, 255)), 0);
    EXPECT_EQ(ImageList_GetImageCount(m_list), 2);
    EXPECT_EQ(Pictures(m_list), (Rows{{kRed, 0}, {0, kBlue}}));
    // The next picture gets the next number.
    EXPECT_EQ(ImageList_AddMasked(m_list, strip, RGB(255, 0, 255)), 2);
    DeleteObject(strip);
}

// The mask {white, black} leaves out the red pixel and keeps the blue one, so picture 0 is {0,
// kBlue}. Picture 1 was added with no mask and keeps both pixels.
TEST_F(ImageListTest, AMaskBitmapLeavesOutItsWhitePixels) {
    const HBITMAP picture = Strip({kRed, kBlue});
    const HBITMAP mask = Strip({kWhite, kBlack});
    EXPECT_EQ(ImageList_Add(m_list, picture, mask), 0);
    EXPECT_EQ(ImageList_Add(m_list, picture, nullptr), 1);
    EXPECT_EQ(Pictures(m_list), (Rows{{0, kBlue}, {kRed, kBlue}}));
    DeleteObject(picture);
    DeleteObject(mask);
}

// Without ILC_MASK the colour key given to AddMasked has no effect, so the kKey pixel stays in the
// picture as it is.
TEST_F(ImageListTest, WithoutAMaskEveryPictureStaysWhole) {
    HIMAGELIST whole = ImageList_Create(2, 1, ILC_COLOR32, 0, 4);
    const HBITMAP picture = Strip({kRed, kKey});
    EXPECT_EQ(ImageList_AddMasked(whole, picture, RGB(255, 0, 255)), 0);
    EXPECT_EQ(Pictures(whole), (Rows{{kRed, kKey}}));
    ImageList_Destroy(whole);
    DeleteObject(picture);
}

// Two red pictures start the list: Replace makes picture 1 blue, and ILCF_SWAP exchanges pictures
// 0 and 1.
TEST_F(ImageListTest, PicturesAreReplacedCopiedSwappedAndRemovedByNumber) {
    const HBITMAP red = Strip({kRed, kRed});
    const HBITMAP blue = Strip({kBlue, kBlue});
    ImageList_Add(m_list, red, nullptr);
    ImageList_Add(m_list, red, nullptr);
    EXPECT_TRUE(ImageList_Replace(m_list, 1, blue, nullptr));
    EXPECT_EQ(Pictures(m_list), (Rows{{kRed, kRed}, {kBlue, kBlue}}));
    EXPECT_TRUE(ImageList_Copy(m_list, 0, m_list, 1, ILCF_SWAP));
    EXPECT_EQ(Pictures(m_list), (Rows{{kBlue, kBlue}, {kRed, kRed}}));
    // The destination number comes first, so picture 0 (blue) is copied over picture 1. The list
    // keeps two pictures, both blue.
    EXPECT_TRUE(ImageList_Copy(m_list, 1, m_list, 0, ILCF_MOVE));
    EXPECT_EQ(Pictures(m_list), (Rows{{kBlue, kBlue}, {kBlue, kBlue}}));
    EXPECT_TRUE(ImageList_Remove(m_list, 0));
    EXPECT_EQ(ImageList_GetImageCount(m_list), 1);
    // A number of -1 removes every remaining picture, taking the count from 1 to 0.
    EXPECT_TRUE(ImageList_Remove(m_list, -1));
    EXPECT_EQ(ImageList_GetImageCount(m_list), 0);
    DeleteObject(red);
    DeleteObject(blue);
}

// On the empty list no number is valid. Replace of 0, Remove of 3 and a Copy that reads picture 1
// all return FALSE, and Add of a null bitmap returns -1.
TEST_F(ImageListTest, BadNumbersAndHandlesAreRefused) {
    const HBITMAP red = Strip({kRed, kRed});
    EXPECT_FALSE(ImageList_Replace(m_list, 0, red, nullptr));
    EXPECT_FALSE(ImageList_Remove(m_list, 3));
    EXPECT_FALSE(ImageList_Copy(m_list, 0, m_list, 1, ILCF_MOVE));
    EXPECT_EQ(ImageList_Add(m_list, nullptr, nullptr), -1);
    // The handle was never returned by ImageList_Create. Add and GetImageCount answer -1 for it,
    // and Destroy answers FALSE.
    const HIMAGELIST made_up = reinterpret_cast<HIMAGELIST>(0x1234);
    EXPECT_EQ(ImageList_Add(made_up, red, nullptr), -1);
    EXPECT_EQ(ImageList_GetImageCount(made_up), -1);
    EXPECT_FALSE(ImageList_Destroy(made_up));
    // A zero width is refused and Create returns null.
    EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR32, 0, 4), nullptr);
    int cx = 0;
    int cy = 0;
    // GetIconSize reports the 2 x 1 size the fixture created its list with.
    EXPECT_TRUE(ImageList_GetIconSize(m_list, &cx, &cy));
    EXPECT_EQ(cx, 2);
    EXPECT_EQ(cy, 1);
    DeleteObject(red);
}

// Picture 0 is {kRed, left out}. Drawn at (1, 1) on a 4 x 2 ground, (1, 1) turns red and (2, 1)
// keeps the ground, which the test reads as black. (4, 1) lies past the 4-pixel width, so GetPixel
// gives CLR_INVALID.
TEST_F(ImageListTest, APictureIsDrawnWithItsLeftOutPixelsShowingTheGround) {
    const HBITMAP picture = Strip({kRed, kKey});
    ImageList_AddMasked(m_list, picture, RGB(255, 0, 255));
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP ground = CreateCompatibleBitmap(nullptr, 4, 2);
    // The object selected before is kept so it can be selected back before the ground bitmap and
    // the DC are deleted.
    HGDIOBJ previous = SelectObject(dc, ground);
    EXPECT_TRUE(ImageList_Draw(m_list, 0, dc, 1, 1, ILD_NORMAL));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 4, 1), CLR_INVALID);
    // Picture 5 is not in the one-picture list, so Draw fails.
    EXPECT_FALSE(ImageList_Draw(m_list, 5, dc, 0, 0, ILD_NORMAL));
    SelectObject(dc, previous);
    DeleteObject(ground);
    DeleteDC(dc);
    DeleteObject(picture);
}

// --- the icon view --------------------------------------------------------------------------

class IconViewParent : public Window {
  public:
    // The handler records the item number of each NM_CLICK from control id 30, the id the fixture
    // gives its list.
    IconViewParent() {
        OnNotifyCode(30, NM_CLICK, [this](NMHDR* header) -> LRESULT {
            // The header is the start of an NMLISTVIEW, which is where iItem, the clicked item, is
            // read from.
            m_clicks.push_back(reinterpret_cast<NMLISTVIEW*>(header)->iItem);
            return 0;
        });
        // The parent is created visible and as large as the list, so a simulated click can reach
        // the list's items.
        CreateEx(0, L"IconViewParent", L"Icons", WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 200},
                 nullptr, 0);
    }
    std::vector<int> m_clicks;
};

class IconViewTest : public ::testing::Test {
  protected:
    // SetUp creates list control 30 inside the parent and builds an image list of three red 16 x
    // 16 pictures. It attaches that list as the normal one, sets 40 x 40 spacing, inserts three
    // items using images 0 to 2, then handles pending messages.
    void SetUp() override {
        ASSERT_TRUE(m_list.Create(WS_VISIBLE | LVS_ICON | LVS_SINGLESEL, RECT{0, 0, 300, 200},
                                  &m_parent, 30));
        m_images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 4);
        QImage image(16 * 3, 16, QImage::Format_ARGB32);
        image.fill(kRed);
        const HBITMAP strip = detail::MakeBitmap(image);
        // A 48-pixel-wide image against 16-pixel pictures gives three pictures, and Add returns
        // the first number, 0.
        ASSERT_EQ(ImageList_Add(m_images, strip, nullptr), 0);
        DeleteObject(strip);
        // SetImageList returns the list attached before, which is null on a new control.
        EXPECT_EQ(m_list.SetImageList(m_images, LVSIL_NORMAL), nullptr);
        EXPECT_EQ(m_list.GetImageList(LVSIL_NORMAL), m_images);
        m_list.SetIconSpacing(40, 40);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(m_list.InsertItem(i, L"", i), i);
        // Handling what is pending lets the control lay out its items before the tests measure or
        // click them.
        PumpPendingMessages();
    }
    void TearDown() override {
        // The list window is destroyed first, while the image list it shows still exists.
        m_list.DestroyWindow();
        ImageList_Destroy(m_images);
    }
    // This fixture's list, by its handle: the window of an earlier test, with the same title, may
    // still be on its way out.
    QListWidget* Widget() const {
        // The lookup goes by this fixture's handle rather than by title. It returns null when the
        // handle has no record or the widget is not a QListWidget.
        detail::RecordPtr record = detail::WindowTable::Get().FindLocal(m_list.GetSafeHwnd());
        return record ? qobject_cast<QListWidget*>(record->widget) : nullptr;
    }

    // m_parent is declared before m_list, so it is constructed first and exists when SetUp creates
    // the list in it; members are destroyed in reverse order.
    IconViewParent m_parent;
    ListCtrl m_list;
    HIMAGELIST m_images = nullptr;
};

// With spacing 40, the second item's bounds start 40 to the right of the first, on the same row.
// The icon part is 16 wide, the picture width. Item 3 does not exist, so GetItemRect fails.
// SetIconSpacing returns the old spacing, 40 x 40.
TEST_F(IconViewTest, ItemsSitOnTheGridOfTheIconSpacing) {
    EXPECT_EQ(m_list.GetItemCount(), 3);
    RECT first;
    RECT second;
    ASSERT_TRUE(m_list.GetItemRect(0, &first, LVIR_BOUNDS));
    ASSERT_TRUE(m_list.GetItemRect(1, &second, LVIR_BOUNDS));
    EXPECT_EQ(second.left - first.left, 40);
    EXPECT_EQ(second.top, first.top);
    RECT icon;
    ASSERT_TRUE(m_list.GetItemRect(0, &icon, LVIR_ICON));
    EXPECT_EQ(icon.right - icon.left, 16);
    EXPECT_FALSE(m_list.GetItemRect(3, &icon, LVIR_BOUNDS));
    const SIZE previous = m_list.SetIconSpacing(50, 60);
    EXPECT_EQ(previous.cx, 40);
    EXPECT_EQ(previous.cy, 40);
}

// A click at the centre of item 2 sends the parent one NM_CLICK with iItem 2, and leaves item 2 as
// the only selected item, holding the focus. GetNextItem(-1, …) searches from the start.
// GetNextItem(2, …) searches after item 2, so it finds no other focused item.
TEST_F(IconViewTest, AClickSelectsAndFocusesTheItemAndTellsTheParent) {
    QListWidget* widget = Widget();
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier,
                      widget->visualItemRect(widget->item(2)).center());
    PumpPendingMessages();
    ASSERT_EQ(m_parent.m_clicks.size(), 1u);
    EXPECT_EQ(m_parent.m_clicks[0], 2);
    EXPECT_EQ(m_list.GetSelectedCount(), 1u);
    EXPECT_EQ(m_list.GetNextItem(-1, LVNI_FOCUSED), 2);
    EXPECT_EQ(m_list.GetNextItem(2, LVNI_FOCUSED), -1);
    EXPECT_EQ(m_list.GetNextItem(-1, LVNI_SELECTED), 2);
    EXPECT_EQ(m_list.GetItemState(2, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
}

TEST_F(IconViewTest, TheProgramSetsTheSelectionAndTheItemsGo) {
    // The state mask names both bits, so both are set on item 1. Deleting item 0 leaves 2 items,
    // and DeleteAllItems leaves none.
    EXPECT_TRUE(m_list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(m_list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_TRUE(m_list.DeleteItem(0));
    EXPECT_EQ(m_list.GetItemCount(), 2);
    EXPECT_TRUE(m_list.DeleteAllItems());
    EXPECT_EQ(m_list.GetItemCount(), 0);
}

// --- the font dialog --------------------------------------------------------------------------

// Answers the font dialog that is about to open: OK with the given font, or Cancel.
void AnswerFontDialog(bool ok, QFont font = QFont()) {
    // The single-shot timer fires after 50 ms on the Qt event loop, which keeps running while
    // ChooseFontW waits on its modal dialog. It then answers every visible QFontDialog among the
    // top-level widgets.
    QTimer::singleShot(50, [ok, font] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFontDialog*>(top);
            if (dialog == nullptr || !dialog->isVisible())
                continue;
            // The font is set before a Cancel too. ChooseFontW must still leave the LOGFONT as it
            // was.
            dialog->setCurrentFont(font);
            ok ? dialog->accept() : dialog->reject();
        }
    });
}

TEST(UiFontDialogTest, OkGivesTheChosenFontAndCancelKeepsTheOldOne) {
    Window owner;
    ASSERT_TRUE(owner.CreateEx(0, L"FontOwner", L"Owner", WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50},
                               nullptr, 0));
    LOGFONTW font;
    font.lfHeight = -13;
    font.lfWeight = FW_NORMAL;
    std::wcsncpy(font.lfFaceName, L"Tahoma", LF_FACESIZE - 1);
    CHOOSEFONTW choose;
    choose.hwndOwner = owner.GetSafeHwnd();
    choose.lpLogFont = &font;
    // CF_INITTOLOGFONTSTRUCT makes the dialog start from the face and height already in the
    // LOGFONT.
    choose.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT;

    // Cancel makes ChooseFontW return FALSE with the face still Tahoma. The owner is enabled again
    // once the modal dialog ends.
    AnswerFontDialog(false);
    EXPECT_FALSE(ChooseFontW(&choose));
    EXPECT_STREQ(font.lfFaceName, L"Tahoma");
    EXPECT_TRUE(owner.IsWindowEnabled());

    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPixelSize(20);
    chosen.setBold(true);
    chosen.setUnderline(true);
    AnswerFontDialog(true, chosen);
    EXPECT_TRUE(ChooseFontW(&choose));
    EXPECT_STREQ(font.lfFaceName, L"DejaVu Serif");
    // The chosen 20-pixel size comes back as lfHeight -20, a character height. iPointSize counts
    // tenths of a point: 150 is 15 points, which is 20 × 72 / 96.
    EXPECT_EQ(font.lfHeight, -20);
    EXPECT_EQ(font.lfWeight, FW_BOLD);
    EXPECT_EQ(font.lfUnderline, 1);
    EXPECT_EQ(choose.iPointSize, 150);
    EXPECT_TRUE(owner.IsWindowEnabled());
}

// No answer is scheduled here, so a dialog that did open would block the test. ChooseFontW must
// return FALSE in three cases: a request without a LOGFONT, an lStructSize of 12, and a null
// pointer.
TEST(UiFontDialogTest, AnUnusableRequestOpensNothing) {
    CHOOSEFONTW choose;
    EXPECT_FALSE(ChooseFontW(&choose));
    LOGFONTW font;
    choose.lpLogFont = &font;
    choose.lStructSize = 12;
    EXPECT_FALSE(ChooseFontW(&choose));
    EXPECT_FALSE(ChooseFontW(nullptr));
}

}  // namespace
}  // namespace platform::ui
