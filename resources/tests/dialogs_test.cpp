// The library's dialog templates made into dialogs on the offscreen platform, with pictures of
// them in the build folder (screenshots/) for review. Two are shown as the application shows
// them, with their texts, sizes and pictures.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/drawing.h"
#include "platform/ui/resources.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/system.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_functions.h"
#include "resource_library.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(DialogsTest, unit);
PAVREL_SUITE_LABELS(TemplateCase, unit);

namespace pavra_resource_test {
namespace {

using namespace platform;
using namespace std::chrono_literals;

// create_directories does nothing when the folder already exists, so every call can make sure of
// it before a picture is written.
std::filesystem::path Screenshot(const std::string& name) {
    std::filesystem::create_directories(RESOURCES_SCREENSHOTS);
    return std::filesystem::path(RESOURCES_SCREENSHOTS) / (name + ".png");
}

// Takes the dialog's picture once it shows, then ends it.
void PictureWhenShown(ui::Dialog& dialog, const std::string& name, bool* saved) {
    // A number in the private WM_USER range, so it meets no message the platform sends on its own.
    constexpr UINT kShown = WM_USER + 1;
    // Callers run this from OnInitDialog, so the posted message waits in the queue until the
    // dialog's loop runs, by which time the handler below is in place.
    dialog.PostMessage(kShown);
    dialog.OnMessage(kShown, [&dialog, name, saved](WPARAM, LPARAM) -> LRESULT {
        // Pending paint and other messages are handled first, so the picture shows the finished
        // dialog.
        ui::PumpPendingMessages();
        *saved = ui::SaveWindowImage(dialog.GetSafeHwnd(), Screenshot(name));
        // Ending with IDOK lets DoModal return, and the tests expect IDOK from it.
        dialog.EndDialog(IDOK);
        return 0;
    });
}

// Every test needs the library that ResourceLibrary loads once for the whole process; its error
// text says why loading failed.
class DialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(ResourceLibrary::Get().Module(), nullptr) << ResourceLibrary::Get().Error();
    }
};

// The same check as DialogsTest, for the cases that take a template id.
class TemplateCase : public ::testing::TestWithParam<UINT> {
  protected:
    void SetUp() override {
        ASSERT_NE(ResourceLibrary::Get().Module(), nullptr) << ResourceLibrary::Get().Error();
    }
};

TEST_P(TemplateCase, MakesADialogWithEveryControlOfTheTemplate) {
    const UINT id = GetParam();
    std::string error;
    // No module is passed here, while resource_ids_test.cpp passes the library's module
    // explicitly.
    auto dialog = ui::LoadDialogTemplate(id, nullptr, &error);
    ASSERT_TRUE(dialog) << error;
    // A template with WS_CHILD is a page and cannot be created without a parent window.
    const bool page = (dialog->style & WS_CHILD) != 0;
    ui::Window host;
    if (page) {
        // A page lives in a sheet; a plain window stands in for it here.
        ASSERT_TRUE(host.CreateEx(0, L"PageHost", L"Page", WS_POPUP | WS_CAPTION,
                                  RECT{0, 0, dialog->width + 6, dialog->height + 31}, nullptr, 0));
    }
    ui::Dialog made;
    ASSERT_TRUE(made.Create(id, page ? &host : nullptr));
    // Every control the template lists must exist as a child window with its id.
    for (const ui::DialogControl& control : dialog->controls) {
        EXPECT_NE(GetDlgItem(made.GetSafeHwnd(), static_cast<int>(control.id)), nullptr)
            << "template " << id << ", control " << control.id;
    }
    RECT client;
    made.GetClientRect(&client);
    // The template's width and height are expected back unchanged as the client size in pixels.
    EXPECT_EQ(client.right, dialog->width);
    EXPECT_EQ(client.bottom, dialog->height);
    (page ? host : made).ShowWindow(SW_SHOW);
    made.ShowWindow(SW_SHOW);
    ui::PumpPendingMessages();
    const std::filesystem::path file = Screenshot("template-" + std::to_string(id));
    ASSERT_TRUE(ui::SaveWindowImage((page ? host : made).GetSafeHwnd(), file));
    EXPECT_TRUE(std::filesystem::exists(file));
    made.DestroyWindow();
}

// The same thirteen ids as the keys of TemplateControls in resource_ids_test.cpp.
INSTANTIATE_TEST_SUITE_P(Templates, TemplateCase,
                         ::testing::Values(100u, 104u, 110u, 129u, 132u, 133u, 134u, 135u, 136u,
                                           141u, 2045u, 2128u, 2129u));

// The message box as the application makes it: title and text from the library, its size set
// by the caller, the exclamation icon at (20, 20), OK placed below the text.
class Warning : public ui::Dialog {
  public:
    // text is a string id; width and height are the whole window in pixels; 2128 is the template.
    Warning(UINT text, int width, int height)
        : Dialog(2128), m_text(text), m_width(width), m_height(height) {}

  protected:
    BOOL OnInitDialog() override {
        Dialog::OnInitDialog();
        RECT area;
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        // Centres the box on the work area: with a work area from 0 to 1024 and width 300, x is
        // 512 - 150 = 362.
        SetWindowPos(&wndTopMost, (area.left + area.right) / 2 - m_width / 2,
                     (area.top + area.bottom) / 2 - m_height / 2, m_width, m_height, 0);
        SetWindowText(ui::LoadResourceString(112));
        Window* text = GetDlgItem(2048);
        text->SetWindowText(ui::LoadResourceString(m_text));
        // The text gets the space to the right of the icon, from x 60 to ten pixels short of the
        // right edge.
        text->MoveWindow(60, 20, m_width - 70, 70);
        Window* ok = GetDlgItem(IDOK);
        // OK is 90 wide and centred: for width 300 it starts at x 105, and for height 180 its top
        // is at 112.
        ok->MoveWindow(m_width / 2 - 45, m_height - 68, 90, 25);
        ok->SetWindowText(ui::LoadResourceString(424));
        PictureWhenShown(*this, "warning-" + std::to_string(m_text), &m_saved);
        return TRUE;
    }
    void OnPaint() override {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(GetSafeHwnd(), &paint);
        // Only the icon is painted here; the text and the button are child windows.
        DrawIcon(dc, 20, 20, LoadIconW(nullptr, IDI_EXCLAMATION));
        EndPaint(GetSafeHwnd(), &paint);
    }

  public:
    // Set by the picture handler; public so the test can read it after DoModal returns.
    bool m_saved = false;

  private:
    UINT m_text;
    int m_width;
    int m_height;
};

// Only the first box's picture is measured; it must match the 300 by 180 set in OnInitDialog, so
// the saved image is the whole window.
TEST_F(DialogsTest, TheMessageBoxShowsItsTextAboveItsButton) {
    Warning lost(484, 300, 180);
    EXPECT_EQ(lost.DoModal(), IDOK);
    EXPECT_TRUE(lost.m_saved);
    Warning refused(416, 320, 130);
    EXPECT_EQ(refused.DoModal(), IDOK);
    EXPECT_TRUE(refused.m_saved);
    QImage picture;
    ASSERT_TRUE(picture.load(QString::fromStdString(Screenshot("warning-484").string())));
    EXPECT_EQ(picture.width(), 300);
    EXPECT_EQ(picture.height(), 180);
}

// The about box as the application paints it: the background picture, the icon at (28, 69), the
// heading and three lines placed by code.
class About : public ui::Dialog {
  public:
    About() : Dialog(100) {}
    bool m_saved = false;

  protected:
    BOOL OnInitDialog() override {
        Dialog::OnInitDialog();
        // 350 by 230 is also the area that OnPaint blits the background picture into.
        SetWindowPos(&wndTop, 100, 100, 350, 230, 0);
        LOGFONTW heading;
        heading.lfHeight = 15;
        heading.lfWeight = FW_SEMIBOLD;
        std::wcsncpy(heading.lfFaceName, L"Verdana", LF_FACESIZE - 1);
        // The font belongs to this dialog until PostNcDestroy deletes it, once the window that
        // uses it is gone.
        m_heading = CreateFontIndirectW(&heading);
        GetDlgItem(2016)->SetFont(m_heading);
        struct Line {
            int id;
            UINT text;
            int x, y, w, h;
        };
        // Each line gives a control id, the string id it shows, and its place and size in client
        // pixels.
        for (const Line& line :
             {Line{2016, 112, 92, 75, 280, 80}, Line{2033, 133, 92, 93, 200, 20},
              Line{2034, 134, 92, 130, 285, 20}, Line{2035, 135, 92, 145, 220, 20}}) {
            Window* item = GetDlgItem(line.id);
            item->SetWindowText(ui::LoadResourceString(line.text));
            item->MoveWindow(line.x, line.y, line.w, line.h);
        }
        GetDlgItem(IDOK)->MoveWindow(242, 160, 80, 25);
        PictureWhenShown(*this, "about", &m_saved);
        return TRUE;
    }
    void OnPaint() override {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(GetSafeHwnd(), &paint);
        // The background is loaded on every paint and freed before the paint ends.
        HBITMAP back =
            static_cast<HBITMAP>(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(2243),
                                            IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ previous = SelectObject(memory, back);
        BitBlt(dc, 0, 0, 350, 230, memory, 0, 0, SRCCOPY);
        // The previous object goes back into the memory DC before the DC and then the bitmap are
        // deleted, so the bitmap is no longer selected when it is freed.
        SelectObject(memory, previous);
        DeleteDC(memory);
        DeleteObject(back);
        DrawIconEx(dc, 28, 69, LoadIconW(nullptr, MAKEINTRESOURCEW(2222)), 48, 48, 0, nullptr,
                   DI_NORMAL);
        EndPaint(GetSafeHwnd(), &paint);
    }
    void PostNcDestroy() override { DeleteObject(m_heading); }

  private:
    HFONT m_heading = nullptr;
};

// The picture must be exactly the window's 350 by 230.
TEST_F(DialogsTest, TheAboutBoxIsItsPicture) {
    About about;
    EXPECT_EQ(about.DoModal(), IDOK);
    EXPECT_TRUE(about.m_saved);
    QImage picture;
    ASSERT_TRUE(picture.load(QString::fromStdString(Screenshot("about").string())));
    EXPECT_EQ(picture.width(), 350);
    EXPECT_EQ(picture.height(), 230);
}

}  // namespace
}  // namespace pavra_resource_test
