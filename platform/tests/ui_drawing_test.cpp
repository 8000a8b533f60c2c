// Drawing and the desktop around the windows: the colour-key copy, fonts by Windows' faces, text,
// the work area, resources by id, the notification area without a tray, the locale and opening
// documents.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QFontInfo>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "drawing_internal.h"
#include "platform/accounts.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/drawing.h"
#include "platform/ui/locale.h"
#include "platform/ui/resource_abi.h"
#include "platform/ui/resources.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/shell.h"
#include "platform/ui/system.h"
#include "platform/ui/ui.h"
#include "platform/ui/window.h"
#include "platform/ui/window_functions.h"
#include "temp_machine.h"
#include "test_accounts.h"
#include "test_labels.h"
#include "ui_images.h"

// Tests the drawing layer and desktop services through their Win32-style entry points. These cover
// colour-keyed, plain and blended copies between one-row canvases, font creation and metrics, and
// text measuring and alignment. They also cover the work area, resources served by id from a
// module registered with a symbol lookup, notification icons kept without a tray, and window
// pictures saved as PNG. On a temporary machine signed in as a limited account, they test locale
// settings, document opening and shortened timers. Drawn output is read back through
// detail::SourceImage or a saved image, and red ink is found by a colour threshold.
PAVREL_SUITE_LABELS(UiDrawingTest, unit);
PAVREL_SUITE_LABELS(UiMachineTest, unit);
PAVREL_SUITE_LABELS(UiNotifyIconTest, unit);
PAVREL_SUITE_LABELS(UiResourcesTest, unit);
PAVREL_SUITE_LABELS(UiWindowImageTest, unit);

namespace platform::ui {
namespace {

using namespace std::chrono_literals;

// A bitmap of the given pixels (one row) selected into a memory context.
struct Canvas {
    // Builds a one-pixel-high ARGB image from the given colours, turns it into a bitmap and
    // selects it into a fresh memory context, so copies can use dc as source or target. The
    // previously selected object is kept so the destructor can put it back before deleting.
    explicit Canvas(const std::vector<QRgb>& pixels) {
        QImage image(static_cast<int>(pixels.size()), 1, QImage::Format_ARGB32);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            image.setPixel(static_cast<int>(i), 0, pixels[i]);
        }
        bitmap = detail::MakeBitmap(image);
        dc = CreateCompatibleDC(nullptr);
        previous = SelectObject(dc, bitmap);
    }
    // Reselects the original object first so the bitmap is no longer selected when the context and
    // then the bitmap are deleted.
    ~Canvas() {
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Reads the pixel from the image behind the context's selected bitmap and forces the alpha
    // byte to opaque, so results compare equal to the opaque colour constants whatever alpha a
    // copy leaves.
    QRgb At(int x) const { return detail::SourceImage(dc)->pixel(x, 0) | 0xFF000000; }

    HBITMAP bitmap;
    HDC dc;
    HGDIOBJ previous;
};

// Opaque magenta, the same colour as RGB(255, 0, 255) used as the colour key below.
constexpr QRgb kMagenta = 0xFFFF00FF;
using ::platform::testing::kBlue;
using ::platform::testing::kRed;
using ::platform::testing::kWhite;
// One step below the key in red (0xFE instead of 0xFF), so a copy that matches the key exactly
// must still copy it.
constexpr QRgb kNearMagenta = 0xFFFE00FF;

// Pixel 0 matches the key RGB(255, 0, 255) and keeps the target's white, while pixel 2, differing
// only by one red step, is copied like any other colour.
TEST(UiDrawingTest, TheColourKeyCopyLeavesOutExactlyTheKeyColour) {
    Canvas source({kMagenta, kRed, kNearMagenta, kBlue});
    Canvas target({kWhite, kWhite, kWhite, kWhite});
    ASSERT_TRUE(TransparentBlt(target.dc, 0, 0, 4, 1, source.dc, 0, 0, 4, 1, RGB(255, 0, 255)));
    EXPECT_EQ(target.At(0), kWhite);
    EXPECT_EQ(target.At(1), kRed);
    EXPECT_EQ(target.At(2), kNearMagenta);
    EXPECT_EQ(target.At(3), kBlue);
}

// BitBlt has no key, so the magenta pixel lands in the target unchanged.
TEST(UiDrawingTest, APlainCopyCopiesTheKeyColourToo) {
    Canvas source({kMagenta, kRed});
    Canvas target({kWhite, kWhite});
    ASSERT_TRUE(BitBlt(target.dc, 0, 0, 2, 1, source.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(target.At(0), kMagenta);
    EXPECT_EQ(target.At(1), kRed);
}

// With SourceConstantAlpha 128 of 255, the result is about half source and half target. Red 255
// blended over blue 255 gives about 255 * 128 / 255 = 128 red and 255 * 127 / 255 = 127 blue,
// within a tolerance of 3 for rounding.
TEST(UiDrawingTest, ABlendWithConstantAlphaMixesTheColours) {
    Canvas source({kRed});
    Canvas target({kBlue});
    BLENDFUNCTION half;
    half.SourceConstantAlpha = 128;
    ASSERT_TRUE(AlphaBlend(target.dc, 0, 0, 1, 1, source.dc, 0, 0, 1, 1, half));
    const QColor mixed(target.At(0));
    EXPECT_NEAR(mixed.red(), 128, 3);
    EXPECT_NEAR(mixed.blue(), 127, 3);
}

// The screen context from GetDC(nullptr) has no bitmap to read from, so a copy out of it is
// expected to return FALSE.
TEST(UiDrawingTest, CopiesFromAContextWithoutAPictureFail) {
    Canvas target({kWhite});
    HDC screen = GetDC(nullptr);
    EXPECT_FALSE(BitBlt(target.dc, 0, 0, 1, 1, screen, 0, 0, SRCCOPY));
    ReleaseDC(nullptr, screen);
}

// Makes a font from a face name, height, weight and optional width. The face is copied with at
// most LF_FACESIZE - 1 characters, leaving room for the terminator in the fixed-size field.
HFONT Font(const wchar_t* face, LONG height, LONG weight = FW_NORMAL, LONG width = 0) {
    LOGFONTW font;
    font.lfHeight = height;
    font.lfWidth = width;
    font.lfWeight = weight;
    std::wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectW(&font);
}

// Each requested face, including one that does not exist, must resolve to a family whose name
// starts with one of the three accepted prefixes. A failure prints the requested face and the
// family it became.
TEST(UiDrawingTest, WindowsFacesAreDrawnWithInstalledFaces) {
    for (const wchar_t* face :
         {L"Tahoma", L"Verdana", L"Arial", L"MS Shell Dlg", L"Batang", L"No Such Face"}) {
        HFONT font = Font(face, 13);
        const QFontInfo info(detail::QFontOf(font));
        EXPECT_TRUE(info.family().startsWith(QStringLiteral("DejaVu")) ||
                    info.family().startsWith(QStringLiteral("Liberation")) ||
                    info.family().startsWith(QStringLiteral("Noto")))
            << QString::fromWCharArray(face).toStdString() << " -> " << info.family().toStdString();
        DeleteObject(font);
    }
}

// As in Win32, a positive height asks for a cell of that size, so ascent plus descent is about 15.
// A negative height asks for a character of 15, so the cell comes out taller.
TEST(UiDrawingTest, APositiveHeightIsTheCellAndANegativeOneTheCharacter) {
    HDC screen = GetDC(nullptr);
    HFONT cell = Font(L"Tahoma", 15);
    HFONT character = Font(L"Tahoma", -15);
    TEXTMETRICW metrics;
    SelectObject(screen, cell);
    ASSERT_TRUE(GetTextMetricsW(screen, &metrics));
    EXPECT_NEAR(metrics.tmAscent + metrics.tmDescent, 15, 1);
    SelectObject(screen, character);
    ASSERT_TRUE(GetTextMetricsW(screen, &metrics));
    EXPECT_GT(metrics.tmAscent + metrics.tmDescent, 15);
    // GetObjectW hands back the LOGFONTW the font was made from, with the requested weight and
    // face unchanged.
    HFONT bold = Font(L"Verdana", 15, FW_BOLD);
    LOGFONTW back;
    ASSERT_EQ(GetObjectW(bold, sizeof(back), &back), static_cast<int>(sizeof(back)));
    EXPECT_EQ(back.lfWeight, FW_BOLD);
    EXPECT_STREQ(back.lfFaceName, L"Verdana");
    ReleaseDC(nullptr, screen);
    DeleteObject(cell);
    DeleteObject(character);
    DeleteObject(bold);
}

// DT_CALCRECT grows the 1x1 rectangle to fit the text without drawing. The returned height must
// equal the rectangle's new height, and its width must equal the extent GetTextExtentPoint32W
// gives for the same string.
TEST(UiDrawingTest, MeasuringTextWidensTheRectangleAndCentringPlacesTheText) {
    HDC screen = GetDC(nullptr);
    HFONT font = Font(L"Tahoma", 13);
    SelectObject(screen, font);
    RECT measured{10, 10, 11, 11};
    const int height =
        DrawTextW(screen, L"Battery life", -1, &measured, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_GT(measured.right - measured.left, 40);
    EXPECT_EQ(measured.bottom - measured.top, height);
    SIZE extent;
    ASSERT_TRUE(GetTextExtentPoint32W(screen, L"Battery life", -1, &extent));
    EXPECT_EQ(extent.cx, measured.right - measured.left);
    ReleaseDC(nullptr, screen);

    // Second half: draws "Hi" in red, centred in an 80x30 white bitmap, then scans for red ink to
    // check where it landed.
    QImage tall(80, 30, QImage::Format_ARGB32);
    tall.fill(kWhite);
    HBITMAP canvas = detail::MakeBitmap(tall);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, canvas);
    SelectObject(dc, font);
    // A transparent background leaves the white around the glyphs untouched, so only the glyph
    // pixels turn red.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 0, 0));
    RECT box{0, 0, 80, 30};
    DrawTextW(dc, L"Hi", -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    const QImage* drawn = detail::SourceImage(dc);
    // The bounds start inverted (top beyond the bottom row, right before the first column), so if
    // no pixel qualifies, right stays below left and the assertion below fails.
    int top = 30;
    int bottom = -1;
    int left = 80;
    int right = -1;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 80; ++x) {
            const QColor c(drawn->pixel(x, y));
            // Anti-aliased edges mix red with white and gain green, so only pixels with strong red
            // and little green count as ink.
            if (c.red() > 200 && c.green() < 120) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, left) << "no red text was drawn";
    // The ink's centre must lie within 3 pixels of the box centre (40, 15).
    EXPECT_NEAR((left + right) / 2.0, 40, 3);
    EXPECT_NEAR((top + bottom) / 2.0, 15, 3);
    DeleteDC(dc);
    DeleteObject(canvas);
    DeleteObject(font);
}

// The red text's leftmost and rightmost columns in an 80-pixel-wide line, drawn with format.
std::pair<int, int> RedColumns(UINT format) {
    QImage line(80, 20, QImage::Format_ARGB32);
    line.fill(kWhite);
    HBITMAP canvas = detail::MakeBitmap(line);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, canvas);
    HFONT font = Font(L"Tahoma", 13);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 0, 0));
    RECT box{0, 0, 80, 20};
    DrawTextW(dc, L"Hi", -1, &box, format);
    const QImage* drawn = detail::SourceImage(dc);
    int left = 80;
    int right = -1;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 80; ++x) {
            const QColor c(drawn->pixel(x, y));
            if (c.red() > 200 && c.green() < 120) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    DeleteDC(dc);
    DeleteObject(canvas);
    DeleteObject(font);
    return {left, right};
}

// Each case gives a name for the trace, a DrawTextW format and whether the text should sit at the
// right side. DT_RTLREADING must not swap which side DT_RIGHT or its absence picks.
TEST(UiDrawingTest, LeftAndRightAreTheRectanglesSidesAlsoForRightToLeftReading) {
    // clang-format off
    const struct { const char* szName; UINT format; bool bRight; } cases[] = {
        {"left",                DT_SINGLELINE,                           false},
        {"right",               DT_SINGLELINE | DT_RIGHT,                true},
        {"right-to-left, left", DT_SINGLELINE | DT_RTLREADING,           false},
        {"right-to-left right", DT_SINGLELINE | DT_RTLREADING | DT_RIGHT, true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const auto [left, right] = RedColumns(c.format);
        ASSERT_GE(right, left) << "no red text was drawn";
        // In the 80-pixel line, right-aligned "Hi" must start past column 50, and left-aligned
        // "Hi" must end before column 30.
        if (c.bRight) {
            EXPECT_GT(left, 50);
        } else {
            EXPECT_LT(right, 30);
        }
    }
}

// The work area must be a non-empty rectangle, and an action code the implementation does not
// handle returns FALSE.
TEST(UiDrawingTest, TheWorkAreaIsThePrimaryScreen) {
    RECT area{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_GT(area.right - area.left, 0);
    EXPECT_GT(area.bottom - area.top, 0);
    EXPECT_FALSE(SystemParametersInfoW(0x1234, 0, &area, 0));
}

// --- resources from a module of this test ---------------------------------------------------

const unsigned char* TestPng(std::size_t* size) {
    // Encodes a 7x5 red image as PNG once. The static array keeps the bytes alive for the process,
    // so the pointer returned to Bitmap and Icon callers stays valid after each call.
    static const QByteArray png = [] {
        QImage image(7, 5, QImage::Format_ARGB32);
        image.fill(kRed);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    *size = static_cast<std::size_t>(png.size());
    return reinterpret_cast<const unsigned char*>(png.constData());
}

// Reports the ABI version from the same header the loader is built against.
unsigned Version() {
    return PLATFORM_RESOURCE_ABI_VERSION;
}
// Serves only string id 5. Any other id returns nullptr, which the string tests expect to show up
// as ERROR_RESOURCE_NAME_NOT_FOUND.
const wchar_t* String(unsigned id) {
    return id == 5 ? L"five" : nullptr;
}
// Returns 1 and the PNG bytes for bitmap id 7 only; every other id returns 0 without touching the
// outputs.
int Bitmap(unsigned id, const unsigned char** png, size_t* size) {
    if (id != 7) {
        return 0;
    }
    *png = TestPng(size);
    return 1;
}
// Icon id 9 has images at indexes 0 and 1, so the loaded icon is expected to hold exactly two
// images. Any other id or index returns 0.
int Icon(unsigned id, unsigned index, const unsigned char** png, size_t* size) {
    if (id != 9 || index > 1) {
        return 0;
    }
    *png = TestPng(size);
    return 1;
}
// Template 3 is complete. Template 4 stops before "end", which must make LoadDialogTemplate fail
// with an error mentioning "no 'end'". Other ids return nullptr.
const char* Template(unsigned id) {
    return id == 3 ? "dialog 3\n size 10 10\nend\n" : (id == 4 ? "dialog 4\n" : nullptr);
}

// Resolves the resource ABI's symbol names to the callbacks above for RegisterResourceModule. An
// unknown name yields nullptr.
void* Lookup(void*, const char* name) {
    static const std::map<std::string, void*> symbols = {
        {PLATFORM_RESOURCE_VERSION_SYMBOL, reinterpret_cast<void*>(&Version)},
        {PLATFORM_RESOURCE_STRING_SYMBOL, reinterpret_cast<void*>(&String)},
        {PLATFORM_RESOURCE_BITMAP_SYMBOL, reinterpret_cast<void*>(&Bitmap)},
        {PLATFORM_RESOURCE_ICON_SYMBOL, reinterpret_cast<void*>(&Icon)},
        {PLATFORM_RESOURCE_DIALOG_SYMBOL, reinterpret_cast<void*>(&Template)},
    };
    auto it = symbols.find(name);
    return it == symbols.end() ? nullptr : it->second;
}

HINSTANCE TestModule() {
    // Registers the module the first time any test asks for it. Later calls return the same handle
    // without registering it again, so the resource tests can run in any order.
    static const HINSTANCE module = [] {
        auto handle = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x7E57));
        EXPECT_TRUE(RegisterResourceModule(handle, &Lookup, nullptr));
        return handle;
    }();
    return module;
}

// LoadStringW with a buffer of 3 copies two characters plus the terminator: "five" becomes "fi"
// and the call returns 2. LoadResourceString returns the whole string.
TEST(UiResourcesTest, StringsBitmapsIconsAndTemplatesComeFromTheModuleById) {
    const HINSTANCE module = TestModule();
    wchar_t text[3];
    EXPECT_EQ(LoadStringW(module, 5, text, 3), 2);
    EXPECT_STREQ(text, L"fi");
    EXPECT_EQ(LoadResourceString(5, module), L"five");
    EXPECT_EQ(LoadStringW(module, 6, text, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

    // The bitmap decoded from the PNG keeps the source size, 7x5. A missing id yields nullptr and
    // ERROR_RESOURCE_NAME_NOT_FOUND; SetLastError(0) first ensures that code comes from this call.
    HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(7));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info;
    ASSERT_EQ(GetObjectW(bitmap, sizeof(info), &info), static_cast<int>(sizeof(info)));
    EXPECT_EQ(info.bmWidth, 7);
    EXPECT_EQ(info.bmHeight, 5);
    EXPECT_TRUE(DeleteObject(bitmap));
    SetLastError(0);
    EXPECT_EQ(LoadBitmapW(module, MAKEINTRESOURCEW(8)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

    // LoadIconW returns the same shared handle on each call, while LoadImageW with 16x16 makes a
    // separate icon with 16-pixel-wide images. That one can be destroyed once; a second
    // DestroyIcon on it fails.
    HICON shared = LoadIconW(module, MAKEINTRESOURCEW(9));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(9)), shared);
    EXPECT_EQ(detail::FindIcon(shared)->images.size(), 2u);
    HICON sized =
        static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(9), IMAGE_ICON, 16, 16, 0));
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(detail::FindIcon(sized)->images.front().width(), 16);
    EXPECT_TRUE(DestroyIcon(sized));
    EXPECT_FALSE(DestroyIcon(sized));

    std::string error;
    ASSERT_TRUE(LoadDialogTemplate(3, module, &error)) << error;
    EXPECT_FALSE(LoadDialogTemplate(4, module, &error));
    EXPECT_NE(error.find("no 'end'"), std::string::npos);
    EXPECT_FALSE(LoadDialogTemplate(99, module, &error));
}

// With the current resource handle set, calls that give no module, or a null module, are served
// from that module. The previous handle is put back afterwards so other tests see the state they
// started with.
TEST(UiResourcesTest, TheCurrentResourceModuleServesCallsWithoutAModule) {
    const HINSTANCE before = AfxGetResourceHandle();
    AfxSetResourceHandle(TestModule());
    EXPECT_EQ(LoadResourceString(5), L"five");
    EXPECT_NE(LoadImageW(nullptr, MAKEINTRESOURCEW(7), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION),
              nullptr);
    AfxSetResourceHandle(before);
}

// Registration with a lookup that finds no symbols fails. Loading from that handle then reports
// ERROR_RESOURCE_DATA_NOT_FOUND rather than a missing name.
TEST(UiResourcesTest, AModuleThatIsNoResourceLibraryServesNothing) {
    auto notOne = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0xBAD0));
    EXPECT_FALSE(RegisterResourceModule(
        notOne, [](void*, const char*) -> void* { return nullptr; }, nullptr));
    wchar_t text[4];
    EXPECT_EQ(LoadStringW(notOne, 5, text, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
}

// Stock icons and cursors load with a null module.
TEST(UiResourcesTest, SystemIconsAreThere) {
    EXPECT_NE(LoadIconW(nullptr, IDI_EXCLAMATION), nullptr);
    EXPECT_NE(LoadCursorW(nullptr, IDC_HAND), nullptr);
}

// --- the notification area without a tray ----------------------------------------------------

constexpr UINT WM_TRAY = WM_USER;

// A hidden popup window that records every callback message as a pair of (wParam, lParam), which
// here are the icon id and the mouse message.
class TrayOwner : public Window {
  public:
    TrayOwner() {
        EXPECT_TRUE(
            CreateEx(0, L"TestTray", L"Tray owner", WS_POPUP, RECT{0, 0, 1, 1}, nullptr, 0));
        OnMessage(WM_TRAY, [this](WPARAM w, LPARAM l) -> LRESULT {
            notes.emplace_back(static_cast<UINT>(w), static_cast<UINT>(l));
            return 0;
        });
    }
    std::vector<std::pair<UINT, UINT>> notes;
};

// Fills the fields the notification calls read, with WM_TRAY always set as the callback message;
// whether it is used depends on NIF_MESSAGE in flags.
NOTIFYICONDATAW IconData(HWND hwnd, UINT id, UINT flags, HICON icon) {
    NOTIFYICONDATAW data;
    data.hWnd = hwnd;
    data.uID = id;
    data.uFlags = flags;
    data.uCallbackMessage = WM_TRAY;
    data.hIcon = icon;
    return data;
}

// A second add with the same window and id fails. With no tray present, the icon is still listed
// with its tip and icon, but inTray is false.
TEST(UiNotifyIconTest, IconsAreAddedChangedAndRemovedByWindowAndId) {
    TrayOwner owner;
    HICON icon = LoadIconW(nullptr, IDI_EXCLAMATION);
    NOTIFYICONDATAW data = IconData(owner.GetSafeHwnd(), 1, NIF_MESSAGE | NIF_ICON | NIF_TIP, icon);
    std::wcsncpy(data.szTip, L"Battery", 127);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
    std::vector<NotifyIconInfo> icons = NotifyIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, L"Battery");
    EXPECT_EQ(icons[0].icon, icon);
    EXPECT_FALSE(icons[0].inTray);

    // Icons are found by window and id, so id 2 is unknown and gives ERROR_NOT_FOUND. A modify
    // with only NIF_ICON replaces the icon and keeps the tip.
    NOTIFYICONDATAW other = IconData(owner.GetSafeHwnd(), 2, NIF_ICON, icon);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &other));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    NOTIFYICONDATAW change = IconData(owner.GetSafeHwnd(), 1, NIF_ICON, nullptr);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &change));
    EXPECT_EQ(NotifyIcons()[0].icon, nullptr);
    EXPECT_EQ(NotifyIcons()[0].tip, L"Battery");
    RECT where;
    NOTIFYICONIDENTIFIER identifier;
    identifier.hWnd = owner.GetSafeHwnd();
    identifier.uID = 1;
    // Without a tray there is no place on screen, so asking for the icon's rectangle returns
    // E_FAIL.
    EXPECT_EQ(Shell_NotifyIconGetRect(&identifier, &where), E_FAIL);

    // After a delete the icon is gone, so a second delete fails. An add for a handle that names no
    // window fails with ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_TRUE(NotifyIcons().empty());
    NOTIFYICONDATAW nowhere = IconData(reinterpret_cast<HWND>(0x4444), 1, NIF_ICON, icon);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nowhere));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// Each delivered mouse notice reaches the owner as the callback message, in the order sent, after
// the message loop runs. A notice for an id that was never added returns FALSE.
TEST(UiNotifyIconTest, TheShellsMouseNoticesArriveAsTheCallbackMessage) {
    TrayOwner owner;
    NOTIFYICONDATAW data = IconData(owner.GetSafeHwnd(), 1, NIF_MESSAGE | NIF_ICON,
                                    LoadIconW(nullptr, IDI_EXCLAMATION));
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    for (UINT mouse : {WM_MOUSEMOVE, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP}) {
        EXPECT_TRUE(DeliverNotifyIconMouse(owner.GetSafeHwnd(), 1, mouse));
    }
    ASSERT_TRUE(PumpMessagesUntil([&] { return owner.notes.size() == 4; }, 10s));
    EXPECT_EQ(owner.notes[0], std::make_pair(1u, WM_MOUSEMOVE));
    EXPECT_EQ(owner.notes[3], std::make_pair(1u, WM_RBUTTONUP));
    EXPECT_FALSE(DeliverNotifyIconMouse(owner.GetSafeHwnd(), 2, WM_LBUTTONUP));
}

// Destroying the owner window removes the icons it added, with no NIM_DELETE needed.
TEST(UiNotifyIconTest, AWindowsIconsGoWithTheWindow) {
    auto owner = std::make_unique<TrayOwner>();
    NOTIFYICONDATAW data =
        IconData(owner->GetSafeHwnd(), 5, NIF_ICON, LoadIconW(nullptr, IDI_EXCLAMATION));
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    owner.reset();
    EXPECT_TRUE(NotifyIcons().empty());
}

// The meter window registers one icon with a fixed id and callback message. The test removes the
// icon before destroying the window so the shared icon list is empty again for later tests.
TEST(UiNotifyIconTest, TheDesktopsPowerMeterIsAnIconOfItsOwn) {
    const HWND meter = CreateSystemPowerMeter();
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(FindWindowW(L"SystemTray_Main", L"Power Meter"), meter);
    std::vector<NotifyIconInfo> icons = NotifyIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].id, 1225u);
    EXPECT_EQ(icons[0].callbackMessage, 1041u);
    NOTIFYICONDATAW remove;
    remove.hWnd = meter;
    remove.uID = 1225;
    remove.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    remove.uCallbackMessage = 1041;
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &remove));
    EXPECT_TRUE(DestroyWindow(meter));
}

// --- windows on the screen ----------------------------------------------------------------------

TEST(UiWindowImageTest, APictureOfAWindowHasItsFrame) {
    // A captioned popup created 200x100 has a 3-pixel frame on each side. The client area is 200 -
    // 6 = 194 wide and 100 - 6 - SM_CYCAPTION tall, while the saved picture covers the whole
    // 200x100 window, frame included.
    Window window;
    ASSERT_TRUE(window.CreateEx(0, L"TestPicture", L"Picture", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                RECT{10, 10, 210, 110}, nullptr, 0));
    RECT client;
    window.GetClientRect(&client);
    EXPECT_EQ(client.right, 200 - 6);
    EXPECT_EQ(client.bottom, 100 - 3 - 3 - GetSystemMetrics(SM_CYCAPTION));
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("ui-window-" + std::to_string(getpid()) + ".png");
    ASSERT_TRUE(SaveWindowImage(window.GetSafeHwnd(), file));
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(file.string())));
    EXPECT_EQ(image.width(), 200);
    EXPECT_EQ(image.height(), 100);
    std::filesystem::remove(file);
}

// The rounded region (corners of radius 20 in a 100x50 window) cuts off pixel (0, 0), which must
// come out fully transparent, while the centre (50, 25) stays opaque.
TEST(UiWindowImageTest, APictureOfAShapedWindowShowsNothingOutsideItsRegion) {
    Window window;
    ASSERT_TRUE(
        window.CreateEx(0, L"TestShape", L"Shape", WS_POPUP, RECT{10, 10, 110, 60}, nullptr, 0));
    ASSERT_EQ(window.SetWindowRgn(CreateRoundRectRgn(0, 0, 101, 51, 20, 20), TRUE), 1);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("ui-shape-" + std::to_string(getpid()) + ".png");
    ASSERT_TRUE(SaveWindowImage(window.GetSafeHwnd(), file, false));
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(file.string())));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corner lies outside the rounded region";
    EXPECT_EQ(qAlpha(image.pixel(50, 25)), 255);
    std::filesystem::remove(file);
}

// A window's own painting and an owner-drawn button, seen in a picture of the window.
class PaintedLabel : public Static {
  protected:
    // Fills the whole client area with RGB(0, 160, 0), the exact colour the owner-draw test looks
    // for in the left half of the picture.
    void OnPaint() override {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(GetSafeHwnd(), &paint);
        RECT client;
        GetClientRect(&client);
        HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
        FillRect(dc, &client, green);
        DeleteObject(green);
        EndPaint(GetSafeHwnd(), &paint);
    }
};

class RedButton : public Button {
  public:
    int draws = 0;
    UINT state = 0;
    // Counts its calls and keeps the last item state for the test, then fills the item rectangle
    // with RGB(200, 0, 0).
    void DrawItem(DRAWITEMSTRUCT* draw) override {
        ++draws;
        state = draw->itemState;
        HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
        FillRect(draw->hDC, &draw->rcItem, red);
        DeleteObject(red);
    }
};

// A label that paints a text in a font of its own, over its window's font.
class TextLabel : public Static {
  public:
    HFONT font = nullptr;
    std::wstring text;

  protected:
    // Paints in its own font rather than the window's font set by SetFont. The previous font is
    // selected back before EndPaint.
    void OnPaint() override {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(GetSafeHwnd(), &paint);
        RECT client;
        GetClientRect(&client);
        HGDIOBJ old = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 0, 0));
        DrawTextW(dc, text.c_str(), -1, &client, DT_NOPREFIX);
        SelectObject(dc, old);
        EndPaint(GetSafeHwnd(), &paint);
    }
};

// For each font, the extent measured with the label's own font selected must match where the
// painted text's red ink ends. The window font is set to a different, narrower font to show that
// measuring and painting both use the label's font. The second case sets a nonzero width to
// compress the face.
TEST(UiWindowImageTest, AWindowMeasuresTextAsItsPaintingDrawsIt) {
    Window parent;
    ASSERT_TRUE(
        parent.CreateEx(0, L"TestMeasure", L"Measure", WS_POPUP, RECT{0, 0, 400, 50}, nullptr, 0));
    // The window's own font is narrower than the faces at their natural width.
    HFONT dialogFont = Font(L"Tahoma", 13);
    // clang-format off
    const struct { const wchar_t* face; LONG height; LONG weight; LONG width; } fonts[] = {
        {L"Verdana", 25, FW_SEMIBOLD, 0},
        {L"Verdana", 30, FW_SEMIBOLD, 12},
        {L"Tahoma",  13, FW_NORMAL,   0},
    };
    // clang-format on
    for (const auto& f : fonts) {
        // The trace shows the font height, which tells apart the three cases.
        SCOPED_TRACE(f.height);
        TextLabel label;
        label.font = Font(f.face, f.height, f.weight, f.width);
        label.text = L"Tavrin   Power Manager";
        ASSERT_TRUE(label.Create(L"", WS_VISIBLE, RECT{0, 0, 400, 50}, &parent, 1));
        label.SetFont(dialogFont);
        HDC dc = GetDC(label.GetSafeHwnd());
        HGDIOBJ old = SelectObject(dc, label.font);
        SIZE extent{};
        ASSERT_TRUE(GetTextExtentPoint32W(dc, label.text.c_str(), -1, &extent));
        SelectObject(dc, old);
        ReleaseDC(label.GetSafeHwnd(), dc);
        const std::filesystem::path file = std::filesystem::path(UI_SCREENSHOTS) / "measured.png";
        ASSERT_TRUE(SaveWindowImage(parent.GetSafeHwnd(), file));
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString(file.string())));
        int right = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c(image.pixel(x, y));
                // Keeps the rightmost column of red ink anywhere in the picture; stays -1 when no
                // text was painted.
                if (c.red() > 200 && c.green() < 120)
                    right = std::max(right, x);
            }
        }
        // The last letter's ink ends at the measured advance, give or take its side bearing.
        EXPECT_NEAR(right + 1, extent.cx, 3);
        // Destroys the label before its font is deleted, so its painting never uses a deleted
        // font.
        label.DestroyWindow();
        DeleteObject(label.font);
    }
    DeleteObject(dialogFont);
}

// The label's own painting must show green in the left half, and the button must be drawn by
// RedButton::DrawItem in the right half. The button was drawn at least once and not in the
// selected state.
TEST(UiWindowImageTest, WindowsPaintThemselvesAndOwnerDrawnButtonsAreDrawnByTheirObject) {
    Window parent;
    ASSERT_TRUE(
        parent.CreateEx(0, L"TestPaint", L"Paint", WS_POPUP, RECT{0, 0, 100, 40}, nullptr, 0));
    PaintedLabel label;
    ASSERT_TRUE(label.Create(L"", WS_VISIBLE, RECT{0, 0, 50, 40}, &parent, 1));
    RedButton button;
    ASSERT_TRUE(button.Create(L"", WS_VISIBLE | BS_PUSHBUTTON, RECT{50, 0, 100, 40}, &parent, 2));
    // As a picture button does when it takes over its control.
    button.ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW, SWP_FRAMECHANGED);
    const std::filesystem::path file = std::filesystem::path(UI_SCREENSHOTS) / "owner-draw.png";
    ASSERT_TRUE(SaveWindowImage(parent.GetSafeHwnd(), file));
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(file.string())));
    EXPECT_EQ(QColor(image.pixel(25, 20)), QColor(0, 160, 0));
    EXPECT_EQ(QColor(image.pixel(75, 20)), QColor(200, 0, 0));
    EXPECT_GE(button.draws, 1);
    EXPECT_EQ(button.state & ODS_SELECTED, 0u);
}

// --- the locale and opening documents, on a machine ------------------------------------------

class UiMachineTest : public ::testing::Test {
  protected:
    // Creates the temporary machine first, then uses the service account to add a limited test
    // account mapped to this process's user id, and finally runs as that account. HasFailure
    // catches any EXPECT failure inside AddTestAccount, which would otherwise not stop SetUp.
    void SetUp() override {
        m_machine = std::make_unique<testing::TempMachine>();
        ASSERT_TRUE(RunAsServiceAccount());
        testing::AddTestAccount(L"anna", AccountKind::Limited, static_cast<unsigned>(getuid()));
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(RunAsAccount(L"anna"));
    }

    // Writes a string value under the current user's international settings. Any failing step
    // aborts the calling test through ASSERT.
    void SetInternational(const wchar_t* name, const wchar_t* value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\International", 0, nullptr, 0,
                                  KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD size = static_cast<DWORD>((std::wcslen(value) + 1) * 2);
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Reads a locale value into a 16-character buffer. The value is returned even if the call
    // fails, and the failure is recorded through EXPECT.
    std::wstring Info(LCTYPE type) {
        wchar_t value[16] = {};
        EXPECT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, type, value, 16), 0);
        return value;
    }

    std::unique_ptr<testing::TempMachine> m_machine;
};

// With nothing written, values come from the default locale. Setting "Locale" switches the
// language id and the locale's own values, and explicit sDecimal and sTime then override those.
TEST_F(UiMachineTest, TheLocaleComesFromTheUsersSettingsAndElseFromTheLocale) {
    EXPECT_EQ(Info(LOCALE_STIME), L":");
    EXPECT_EQ(Info(LOCALE_ITLZERO), L"0");
    EXPECT_EQ(Info(LOCALE_SDECIMAL), L".");
    EXPECT_EQ(GetUserDefaultLangID(), 0x0409);
    SetInternational(L"Locale", L"00000407");
    EXPECT_EQ(GetUserDefaultLangID(), 0x0407);
    EXPECT_EQ(Info(LOCALE_SDECIMAL), L",");
    EXPECT_EQ(Info(LOCALE_ITLZERO), L"1");
    SetInternational(L"sDecimal", L"'");
    SetInternational(L"sTime", L".");
    EXPECT_EQ(Info(LOCALE_SDECIMAL), L"'");
    EXPECT_EQ(Info(LOCALE_STIME), L".");
    // A null buffer of size 0 asks for the needed length: "." plus its terminator is 2. A
    // 1-character buffer is too small, so the call returns 0 with ERROR_INSUFFICIENT_BUFFER; an
    // unknown type also returns 0.
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, nullptr, 0), 2);
    wchar_t small[1];
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, small, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x7777, small, 1), 0);
}

// The document is created in the machine's drive folder that the C: path in the calls names. The
// environment variable turns on recording, so a successful open writes a log line instead of
// launching a viewer.
TEST_F(UiMachineTest, OpeningADocumentIsRecordedWhenTestsAskForIt) {
    const std::filesystem::path folder = m_machine->Drive("Program Files/Tavrin/Pavra");
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Tavrin_Pavrel_help.pdf") << "%PDF-1.4\n";
    const std::filesystem::path log = m_machine->Folder() / "shell.log";
    setenv("PAVREL_SHELL_LOG", log.c_str(), 1);
    const auto answer = reinterpret_cast<std::intptr_t>(
        ShellExecuteW(nullptr, L"open", L"Tavrin_Pavrel_help.pdf", nullptr,
                      L"C:\\Program Files\\Tavrin\\Pavra", SW_SHOWMAXIMIZED));
    // As in Win32, a result above 32 means success. The log line starts with the verb and a tab,
    // names the document, and carries the show command after a tab (SW_SHOWMAXIMIZED is 3).
    EXPECT_GT(answer, 32);
    std::ifstream in(log);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line.rfind("open\t", 0), 0u);
    EXPECT_NE(line.find("Tavrin_Pavrel_help.pdf"), std::string::npos);
    EXPECT_NE(line.find("\t3"), std::string::npos);

    // A missing file in an existing folder gives SE_ERR_FNF, and a folder that does not exist
    // gives SE_ERR_PNF. A verb with no handler, here "print", gives SE_ERR_NOASSOC.
    auto code = [](HINSTANCE h) { return reinterpret_cast<std::intptr_t>(h); };
    EXPECT_EQ(code(ShellExecuteW(nullptr, L"open", L"missing.pdf", nullptr,
                                 L"C:\\Program Files\\Tavrin\\Pavra", SW_SHOW)),
              SE_ERR_FNF);
    EXPECT_EQ(code(ShellExecuteW(nullptr, L"open", L"x.pdf", nullptr, L"C:\\No\\Such", SW_SHOW)),
              SE_ERR_PNF);
    EXPECT_EQ(code(ShellExecuteW(nullptr, L"print", L"Tavrin_Pavrel_help.pdf", nullptr,
                                 L"C:\\Program Files\\Tavrin\\Pavra", SW_SHOW)),
              SE_ERR_NOASSOC);
    // Clears the variable so later tests do not write to a log inside a deleted machine folder.
    unsetenv("PAVREL_SHELL_LOG");
}

class TimerCounter : public Window {
  public:
    void OnTimer(UINT_PTR) override { ++ticks; }
    int ticks = 0;
};

// A sleep percentage of 1 shortens a 60 000 ms period to 600 ms, so the first tick arrives well
// within the 10-second wait.
TEST_F(UiMachineTest, AMachineThatShortensTheSystemsWaitsShortensTimerPeriodsToo) {
    ASSERT_TRUE(m_machine->Get().SetSetting(kSleepPercentSetting, L"1"));
    TimerCounter window;
    ASSERT_TRUE(
        window.CreateEx(0, L"TestTimer", L"Timer", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
    // A minute's period, a hundredth of it here: well within the limit.
    ASSERT_EQ(window.SetTimer(1, 60 * 1000), 1u);
    EXPECT_TRUE(PumpMessagesUntil([&] { return window.ticks > 0; }, 10s));
}

}  // namespace
}  // namespace platform::ui
