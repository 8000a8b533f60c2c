// What the pictures and texts of the library must be for the places the application puts them:
// sizes, the colour key only where the application draws with it, texts that are joined to others
// with their blanks, the library's interface itself.

#include "resource_library.h"

#include <gtest/gtest.h>

#include <QImage>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/modules.h"
#include "platform/ui/drawing.h"
#include "platform/ui/resource_abi.h"
#include "platform/ui/resources.h"
#include "test_labels.h"
#include "ui_images.h"

PAVREL_SUITE_LABELS(ResourceLibraryTest, unit);

namespace pavra_resource_test {
namespace {

using namespace platform;

class ResourceLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(ResourceLibrary::Get().Module(), nullptr) << ResourceLibrary::Get().Error();
    }
    HINSTANCE Module() const { return ResourceLibrary::Get().Module(); }

    QImage Bitmap(UINT id) const {
        HBITMAP bitmap = LoadBitmapW(Module(), MAKEINTRESOURCEW(id));
        if (bitmap == nullptr) {
            return QImage();
        }
        QImage image = platform::testing::BitmapImage(bitmap);
        DeleteObject(bitmap);
        return image;
    }

    static int KeyPixels(const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                count += (image.pixel(x, y) & 0x00FFFFFF) == 0x00FF00FF ? 1 : 0;
            }
        }
        return count;
    }
};

struct Size {
    UINT id;
    int width;
    int height;
};

TEST_F(ResourceLibraryTest, BitmapsHaveTheSizesTheirPlacesTake) {
    // clang-format off
    const std::vector<Size> sizes = {
        {2143, 48, 48},
        {2156, 48, 48},
        {2228, 48, 48},
        {2241, 48, 48},
        {2134, 24, 24},
        {2142, 24, 24},
        {2157, 500, 60},
        {2159, 500, 55},
        {2161, 500, 55},
        {2162, 48, 48},
        {2172, 48, 48},
        {2173, 20, 20},
        {2174, 300, 92},
        {2242, 300, 92},
        {2177, 16, 16},
        {2178, 48, 48},
        {2223, 48, 48},
        {2227, 48, 48},
        {2243, 350, 230},
    };
    // clang-format on
    for (const Size& size : sizes) {
        const QImage image = Bitmap(size.id);
        EXPECT_EQ(image.width(), size.width) << "bitmap " << size.id;
        EXPECT_EQ(image.height(), size.height) << "bitmap " << size.id;
    }
    // The wide caption band covers the widest framed dialog (566 pixels).
    EXPECT_GE(Bitmap(2158).width(), 566);
    EXPECT_EQ(Bitmap(2158).height(), 60);
    // The bar is stretched into a band 10 pixels high below a frame line.
    EXPECT_GE(Bitmap(2175).height(), 10);
}

TEST_F(ResourceLibraryTest, TheColourKeyIsOnlyInPicturesThatAreDrawnWithIt) {
    // Drawn with the key: the notice's icons and marks, the menu's battery pictures, the
    // dialog's column marks.
    std::vector<UINT> keyed = {2172, 2173, 2177, 2178, 2189, 2190, 2223, 2224, 2225, 2226, 2227};
    for (UINT id = 2162; id <= 2171; ++id) {
        keyed.push_back(id);
    }
    for (UINT id : keyed) {
        const QImage image = Bitmap(id);
        const int key = KeyPixels(image);
        EXPECT_GT(key, 0) << "bitmap " << id;
        EXPECT_LT(key, image.width() * image.height()) << "bitmap " << id;
    }
    // Copied as they are: a key pixel would show as magenta.
    std::vector<UINT> plain = {2157, 2158, 2159, 2160, 2161, 2174, 2175, 2193, 2242, 2243};
    for (UINT id = 2134; id <= 2156; ++id) {
        plain.push_back(id);
    }
    for (UINT id = 2228; id <= 2241; ++id) {
        plain.push_back(id);
    }
    for (UINT id : plain) {
        EXPECT_EQ(KeyPixels(Bitmap(id)), 0) << "bitmap " << id;
    }
}

TEST_F(ResourceLibraryTest, TrayIconsComeInTheTraysSizesWithTransparency) {
    for (UINT id : {130u, 2127u, 2182u, 2184u, 2185u, 2186u}) {
        HICON icon = LoadIconW(Module(), MAKEINTRESOURCEW(id));
        ASSERT_NE(icon, nullptr) << id;
        std::set<int> sides;
        for (const QImage& image : platform::testing::IconImages(icon)) {
            sides.insert(image.width());
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "icon " << id << " at " << image.width();
        }
        for (int side : {16, 22, 24, 32}) {
            EXPECT_EQ(sides.count(side), 1u) << "icon " << id << " lacks " << side;
        }
    }
}

TEST_F(ResourceLibraryTest, AnIconLoadedByManyThreadsAtOnceHasOneHandle) {
    // The tray's poll thread and its window load the same tray icon, and compare it by handle.
    std::vector<HICON> icons(8);
    {
        std::vector<std::jthread> threads;
        for (HICON& icon : icons)
            threads.emplace_back([&] { icon = LoadIconW(Module(), MAKEINTRESOURCEW(2185)); });
    }
    ASSERT_NE(icons[0], nullptr);
    for (HICON icon : icons)
        EXPECT_EQ(icon, icons[0]);
}

TEST_F(ResourceLibraryTest, TextsThatAreJoinedToOthersKeepTheirBlanks) {
    auto text = [&](UINT id) { return ui::LoadResourceString(id, Module()); };
    // "On battery: 57%", "Charging: 45%", "1:05 remaining", "Turn on Wireless network",
    // "Battery 1", "Time until full: 1:05".
    EXPECT_EQ(text(431).back(), L' ');
    EXPECT_EQ(text(429).back(), L' ');
    EXPECT_EQ(text(430).front(), L' ');
    EXPECT_EQ(text(435).back(), L' ');
    EXPECT_EQ(text(464).back(), L' ');
    EXPECT_EQ(text(480).back(), L' ');
    EXPECT_EQ(text(481).back(), L' ');
    // The caption text that gets the trademark ring.
    EXPECT_EQ(text(112), L"Tavrin Power Manager");
}

TEST_F(ResourceLibraryTest, TheBuiltInSchemeNamesFitTheSchemeRecord) {
    for (UINT id : {413u, 414u, 415u}) {
        const std::wstring name = ui::LoadResourceString(id, Module());
        EXPECT_LE(name.size(), 31u) << id;
        for (wchar_t c : name) {
            EXPECT_LT(static_cast<unsigned>(c), 0x80u)
                << "string " << id << " must convert to any ANSI page";
        }
    }
}

TEST_F(ResourceLibraryTest, NoTextMarksAShortcutByMistake) {
    const unsigned* ids = nullptr;
    auto list = reinterpret_cast<PlatformResourceIdsFn>(
        GetProcAddress(Module(), PLATFORM_RESOURCE_IDS_SYMBOL));
    ASSERT_NE(list, nullptr);
    const std::size_t count = list(PLATFORM_RESOURCE_STRING, &ids);
    ASSERT_GT(count, 100u);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(ui::LoadResourceString(ids[i], Module()).find(L'&'), std::wstring::npos)
            << "string " << ids[i];
        if (i > 0) {
            EXPECT_LT(ids[i - 1], ids[i]);
        }
    }
}

TEST_F(ResourceLibraryTest, TheInterfaceAnswersNothingForWhatIsNotThere) {
    auto string = reinterpret_cast<PlatformResourceStringFn>(
        GetProcAddress(Module(), PLATFORM_RESOURCE_STRING_SYMBOL));
    auto icon = reinterpret_cast<PlatformResourceIconFn>(
        GetProcAddress(Module(), PLATFORM_RESOURCE_ICON_SYMBOL));
    auto bitmap = reinterpret_cast<PlatformResourceBitmapFn>(
        GetProcAddress(Module(), PLATFORM_RESOURCE_BITMAP_SYMBOL));
    auto ids = reinterpret_cast<PlatformResourceIdsFn>(
        GetProcAddress(Module(), PLATFORM_RESOURCE_IDS_SYMBOL));
    ASSERT_TRUE(string && icon && bitmap && ids);
    EXPECT_EQ(string(1), nullptr);
    const unsigned char* png = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(bitmap(1, &png, &size), 0);
    EXPECT_EQ(bitmap(2143, nullptr, nullptr), 0);
    EXPECT_EQ(icon(2222, 99, &png, &size), 0);
    EXPECT_EQ(icon(2222, 0, &png, &size), 1);
    EXPECT_EQ(ids(77, nullptr), 0u);
    // Only the interface is exported.
    EXPECT_EQ(GetProcAddress(Module(), "_ZN14pavra_resource8kStringsE"), nullptr);
}

}  // namespace
}  // namespace pavra_resource_test
